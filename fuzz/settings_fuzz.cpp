// Fuzz target: one key read from and written into any settings file. A write
// must read back as written and leave every other key as it was.
#include <cstdint>
#include <string>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/text.h"
#include "fuzz/fuzz_input.h"

namespace {

// Section and key names of a few letters, so that reads of other names hit
// the names the file itself holds now and then.
std::string Name(rp::fuzz::FuzzInput& in, size_t longest) {
  static const char kLetters[] = "abkyAKY_ 1";
  std::string name;
  const size_t length = 1 + in.Number(longest - 1);
  for (size_t i = 0; i < length; ++i) name.push_back(kLetters[in.Byte() % (sizeof kLetters - 1)]);
  // Spaces around a name are not part of it.
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  return name.empty() ? "k" : name;
}

// A value that reads back unchanged: no blanks at its ends, no quotes around
// it, no NUL or line break, characters the code page holds.
std::string Value(std::string_view bytes) {
  std::string value = rp::DecodeCp932(bytes);
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '_';
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // U+FFFD has no code in the code page: keep only what round-trips.
    if (value.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      i += 2;
      continue;
    }
    out.push_back(value[i]);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  while (!out.empty() && (out.front() == ' ' || out.front() == '\t')) out.erase(0, 1);
  if (out.size() >= 2 && (out.front() == '"' || out.front() == '\'')) out.insert(0, 1, '_');
  return rp::DecodeCp932(rp::EncodeCp932(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rp::fuzz::FuzzInput in(data, size);
  const std::string section = in.Flag() ? "TestSection" : Name(in, 6);
  const std::string key = Name(in, 6);
  const std::string other_key = Name(in, 6);
  const std::string other_section = Name(in, 6);
  const std::string value = Value(in.Until('\0'));
  const std::string path = rp::fuzz::ScratchFile("MyData.ini", in.Rest());

  const std::string other_before = rp::ReadIniString(section, other_key, path);
  const std::string elsewhere_before = rp::ReadIniString(other_section, key, path);
  for (const std::string& v : {other_before, elsewhere_before})
    FUZZ_CHECK(v.find('\0') == std::string::npos, "a value read holds no NUL");

  FUZZ_CHECK(rp::WriteIniString(section, key, value, path) == "1", "a writable file takes the key");
  FUZZ_CHECK(rp::ReadIniString(section, key, path) == value, section + "/" + key + " reads back as \"" + value + "\"");
  if (!rp::EqualIgnoringCase(other_key, key))
    FUZZ_CHECK(rp::ReadIniString(section, other_key, path) == other_before, "another key of the section stays");
  if (!rp::EqualIgnoringCase(other_section, section))
    FUZZ_CHECK(rp::ReadIniString(other_section, key, path) == elsewhere_before, "the key of another section stays");

  // Written again with the same value, the file does not change.
  const std::string written = rp::fuzz::ReadFile(path);
  FUZZ_CHECK(rp::WriteIniString(section, key, value, path) == "1", "the file takes the key again");
  FUZZ_CHECK(rp::fuzz::ReadFile(path) == written, "a second write of the same value changes nothing");
  return 0;
}
