#include "vardix/engine/compare_run.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "common/atomic_file.h"
#include "common/list_tool_settings.h"
#include "vardix/engine/list_selection.h"

namespace vardix {
namespace {

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// Room for the whole file before it is read, so that reading never moves what
// it has read so far (that would copy a big list twice over). A file that
// claims half the memory or more is left to the reader's own checks.
void RoomFor(const std::string& path, std::string& contents) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto size = static_cast<uint64_t>(st.st_size);
  if (pages <= 0 || page <= 0 || size >= static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2) return;
  try {
    contents.reserve(static_cast<size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    return;  // the reader finds its own room, or says why there is none
  }
  // In large pages where the system has them: fewer faults while it is read,
  // fewer misses of the address cache when its lines are looked up at random.
  const auto begin = reinterpret_cast<uintptr_t>(contents.data());
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + contents.capacity()) & ~(kLargePage - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The name of such a line would need a negative length: the argument error
// the original's string functions raise, told the way the system tells it.
rp::Failure CutFailure(const std::string& path) { return {rp::FailureKind::Other, std::strerror(EINVAL), path}; }

class Run {
 public:
  Run(const CompareInput& input, const rp::RunControl& control) : input_(input), control_(control) {}

  CompareResult Go() {
    CompareResult result;
    if (!input_.settings_file.empty()) {
      rp::Failure f;
      if (!rp::SaveListToolSetting(input_.settings_file, rp::kListToolOutputFileNameKey, input_.output_file_name, &f)) {
        result.unsaved_keys.emplace_back(rp::kListToolOutputFileNameKey.name);
        result.settings_failure = f;
        control_.SettingNotSaved(f);
      }
    }
    try {
      result.failure = Compare(result);
    } catch (...) {
      result.failure = rp::FailureFromException(std::current_exception(), input_.first_list);
    }
    if (result.failure) {
      result.status = rp::RunStatus::Failed;
      result.warning = WarningFor(result.failure, result.line_number);
    } else if (!result.cancelled()) {
      result.output_path = input_.output_folder + input_.output_file_name;
    }
    return result;
  }

 private:
  rp::Failure Compare(CompareResult& result) {
    // The two lists are read side by side; the second list's failure comes
    // first, as it is the one read first.
    std::string first, second;
    rp::Failure first_failure, second_failure;
    {
      auto read_second = [&] {
        RoomFor(input_.second_list, second);
        second_failure = rp::ReadWholeFile(input_.second_list, second);
      };
      std::jthread reader;
      try {
        reader = std::jthread(read_second);
      } catch (const std::system_error&) {
        read_second();
      }
      RoomFor(input_.first_list, first);
      first_failure = rp::ReadWholeFile(input_.first_list, first);
    }
    if (second_failure) return second_failure;
    if (first_failure) return first_failure;
    if (control_.Cancelled()) return Cancelled(result);

    // Lists converted to UTF-8 are read as such; the output follows the first.
    const rp::SniffedText first_text = rp::SniffEncoding(first);
    const rp::SniffedText second_text = rp::SniffEncoding(second);
    second.erase(0, second_text.bom);
    const ListEncodings encodings{first_text.encoding, second_text.encoding, first_text.bom > 0};
    // Opened once the selection is made, so that a failure of the lists comes first.
    rp::AtomicFile output;
    auto write = [&](std::string_view bytes) {
      if (output.method() == rp::AtomicFile::Method::None) {
        if (rp::Failure f = output.Open(input_.output_folder + input_.output_file_name)) return f;
      }
      return output.Write(bytes);
    };
    const Selection selection = SelectLines(input_.mode, std::string_view(first).substr(first_text.bom), second,
                                            control_, write, {}, encodings);
    if (selection.bad_line) {
      result.line_number = selection.bad_line;
      return CutFailure(input_.first_list);
    }
    if (selection.failure) return selection.failure;
    if (selection.cancelled) return Cancelled(result);
    return output.Commit();
  }

  rp::Failure Cancelled(CompareResult& result) {
    result.status = rp::RunStatus::Cancelled;
    return {};
  }

  const CompareInput& input_;
  const rp::RunControl& control_;
};

}  // namespace

std::string WarningFor(const rp::Failure& failure, size_t line_number) {
  switch (failure.kind) {
    case rp::FailureKind::None:
      return {};
    case rp::FailureKind::FileNotFound:
    case rp::FailureKind::PathNotFound:
    case rp::FailureKind::AccessError:
      return "テキストが指定されていません";
    case rp::FailureKind::Other:
      break;
  }
  std::string text = failure.description;
  text.append("\n").append(failure.path);
  if (line_number > 0) text.append("\n").append(std::to_string(line_number)).append("行目");
  return text;
}

CompareResult CompareLists(const CompareInput& input, const rp::RunControl& control) {
  return rp::GuardRun(input.first_list, [&] { return Run(input, control).Go(); },
                      [](const rp::Failure& f) { return WarningFor(f, 0); });
}

}  // namespace vardix
