// What every fuzz target shares: its input taken apart piece by piece, a
// scratch folder for the files the engines read and write, and a check that
// stops the program with its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rp::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // 0 once the input is used up.
  uint8_t Byte();
  bool Flag() { return (Byte() & 1) != 0; }
  // A number from 0 to `max`, from as few bytes as it needs.
  uint64_t Number(uint64_t max);
  // Up to `count` bytes.
  std::string_view Bytes(size_t count);
  // Bytes up to the next `end` byte (which is dropped), or the rest.
  std::string_view Until(char end);
  std::string_view Rest();
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A file of the scratch folder (made once per process, removed at exit)
// holding `contents`; returns its path.
std::string ScratchFile(std::string_view name, std::string_view contents);
// The path of a name in the scratch folder, nothing written.
std::string ScratchPath(std::string_view name);
std::string ReadFile(const std::string& path);

[[noreturn]] void CheckFailed(const char* file, int line, const char* condition, const std::string& detail);

}  // namespace rp::fuzz

// Stops the program when a property of the code under test does not hold.
#define FUZZ_CHECK(condition, detail)                                                         \
  do {                                                                                        \
    if (!(condition)) ::rp::fuzz::CheckFailed(__FILE__, __LINE__, #condition, (detail));     \
  } while (0)
