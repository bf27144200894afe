#include "vardix/compare_run.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/line_reader.h"
#include "vardix/entry_name.h"
#include "vardix/name_search.h"

namespace vardix {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kLinesBetweenChecks = 4096;

// An entry line of the first list, by its place in the raw file; its name
// follows the names before it in the arena.
struct Entry {
  uint64_t line_begin;
  uint32_t line_size;
  uint32_t name_size;
};

// The name of such a line would need a negative length: the argument error
// the original's string functions raise, told the way the system tells it.
rp::Failure CutFailure(const std::string& path) { return {rp::FailureKind::Other, std::strerror(EINVAL), path}; }

// Built in `out`, whose room (the second-list text's) is reused as it stands.
void OutputText(Mode mode, const std::string& first, const std::vector<Entry>& entries,
                const std::vector<uint8_t>& found, std::string& out) {
  const std::string rule(40, '/');
  const std::string stars = rp::EncodeCp932("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆");
  const std::string title = rp::EncodeCp932(mode == Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出"
                                                                     : "テキスト1にのみあるファイル");
  out.clear();
  for (std::string_view part : {std::string_view(rule), kCrLf, std::string_view(title), kCrLf,
                                std::string_view(rule), kCrLf, kCrLf})
    out.append(part);
  const bool keep_found = mode == Mode::BothLists;
  for (size_t i = 0; i < entries.size(); ++i) {
    if ((found[i] != 0) != keep_found) continue;
    out.append(first, entries[i].line_begin, entries[i].line_size);
    out.append(kCrLf);
  }
  const std::string footer = rp::EncodeCp932("このリストはVardixによって作成されました");
  for (std::string_view part : {kCrLf, kCrLf, std::string_view(stars), kCrLf, std::string_view(footer), kCrLf,
                                std::string_view(stars), kCrLf})
    out.append(part);
}

// The second list as step 2 reads it: its decoded lines each followed by
// CR LF, and the names of its own entry lines, which are known to occur in it.
struct SecondList {
  rp::Failure failure;
  bool cancelled = false;
  std::string text;
  std::vector<std::string_view> known;
};

void ReadSecondList(const std::string& path, const rp::RunControl& control, SecondList& out) {
  try {
    std::string raw;
    if ((out.failure = rp::ReadWholeFile(path, raw))) return;
    // Room for the most the text can take (three bytes for each byte, CR LF
    // for a last line without a break), so that the views into it stay valid.
    out.text.reserve(3 * raw.size() + 2);
    out.known.reserve(raw.size() / 16);  // room is only taken up as it is used
    rp::LineReader lines(raw);
    while (lines.Next()) {
      if (lines.LineNumber() % kLinesBetweenChecks == 0 && control.Cancelled()) {
        out.cancelled = true;
        return;
      }
      const std::string_view bytes = lines.Bytes();
      const size_t begin = out.text.size();
      rp::AppendDecodedCp932(out.text, bytes);
      if (!bytes.empty() && bytes[0] == ':') {
        const EntryName cut = CutEntryName(std::string_view(out.text).substr(begin));
        if (cut.status == CutStatus::Name) out.known.push_back(cut.name);
      }
      out.text.append(kCrLf);
    }
  } catch (const std::bad_alloc&) {
    out.failure = rp::MakeFailure(ENOMEM, path);
  }
}

class Run {
 public:
  Run(const CompareInput& input, const rp::RunControl& control) : input_(input), control_(control) {}

  CompareResult Go() {
    CompareResult result;
    if (!input_.settings_file.empty() &&
        rp::WriteIniString("TestSection", "filena", input_.output_file_name, input_.settings_file) != "1") {
      result.unsaved_keys.emplace_back("filena");
      control_.SettingNotSaved("filena");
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
    SecondList second;
    {
      std::jthread reader;
      try {
        reader = std::jthread([&] { ReadSecondList(input_.second_list, control_, second); });
      } catch (const std::system_error&) {
        ReadSecondList(input_.second_list, control_, second);
      }
      ReadFirstList(result);
    }
    if (second.failure) {
      result.line_number = 0;
      return second.failure;
    }
    if (first_failure_) return first_failure_;
    if (second.cancelled || cancelled_) return Cancelled(result);

    std::vector<std::string_view> names;
    names.reserve(entries_.size());
    size_t at = 0;
    for (const Entry& e : entries_) {
      names.emplace_back(arena_.data() + at, e.name_size);
      at += e.name_size;
    }
    rp::RunControl search_control;
    search_control.cancel = control_.cancel;
    if (control_.progress)
      search_control.progress = [&](const rp::RunProgress& p) { Progress(1, p.done, p.total); };
    const std::vector<uint8_t> found = FindNames(names, second.text, second.known, search_control);
    if (found.size() != names.size()) return Cancelled(result);
    std::vector<std::string_view>().swap(names);
    std::vector<std::string_view>().swap(second.known);

    std::string& out = second.text;
    OutputText(input_.mode, first_, entries_, found, out);
    if (control_.Cancelled()) return Cancelled(result);
    return rp::ReplaceFileAtomically(input_.output_folder + input_.output_file_name, out);
  }

  // Step 3 up to the search: the names of the first list's entry lines.
  void ReadFirstList(CompareResult& result) {
    if ((first_failure_ = rp::ReadWholeFile(input_.first_list, first_))) return;
    arena_.reserve(first_.size() / 2);
    entries_.reserve(first_.size() / 16);
    rp::LineReader lines(first_);
    while (lines.Next()) {
      const std::string_view bytes = lines.Bytes();
      if (lines.LineNumber() % kLinesBetweenChecks == 0) {
        Progress(0, static_cast<uint64_t>(bytes.data() - first_.data()), first_.size());
        if ((cancelled_ = control_.Cancelled())) return;
      }
      // ":" is one byte in code page 932 and never a trail byte.
      if (bytes.empty() || bytes[0] != ':') continue;
      const EntryName cut = CutEntryName(lines.Text());
      if (cut.status == CutStatus::NoMarker) continue;
      if (cut.status == CutStatus::NegativeLength) {
        result.line_number = lines.LineNumber();
        first_failure_ = CutFailure(input_.first_list);
        return;
      }
      if (bytes.size() > UINT32_MAX) throw std::length_error("line too long");
      entries_.push_back({static_cast<uint64_t>(bytes.data() - first_.data()), static_cast<uint32_t>(bytes.size()),
                          static_cast<uint32_t>(cut.name.size())});
      arena_.append(cut.name);
    }
  }

  // Progress in thousandths: reading the first list is the first half, the
  // search through the second-list text the second.
  void Progress(int half, uint64_t done, uint64_t total) const {
    control_.Report(500 * static_cast<uint64_t>(half) + (total ? 500 * done / total : 500), 1000);
  }

  rp::Failure Cancelled(CompareResult& result) {
    result.status = rp::RunStatus::Cancelled;
    return {};
  }

  const CompareInput& input_;
  const rp::RunControl& control_;
  std::string first_;
  std::vector<Entry> entries_;
  std::string arena_;  // the names of entries_, one after another
  rp::Failure first_failure_;
  bool cancelled_ = false;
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
