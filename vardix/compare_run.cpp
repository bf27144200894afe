#include "vardix/compare_run.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/cp932.h"
#include "common/ini_file.h"
#include "common/line_reader.h"
#include "vardix/entry_name.h"
#include "vardix/name_matcher.h"

namespace vardix {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kLinesBetweenChecks = 4096;

// A kept first-list line, by its place in the raw file.
struct Entry {
  size_t line_begin;
  size_t line_size;
  size_t name_begin;  // in the names arena
  size_t name_size;
};

rp::Failure CutFailure(const std::string& path) {
  rp::Failure f;
  f.kind = rp::FailureKind::Other;
  f.description = "エントリ行から名前を切り出せません";
  f.path = path;
  return f;
}

std::string OutputText(Mode mode, const std::string& first, const std::vector<Entry>& entries,
                       const NameMatcher& matcher) {
  const std::string rule(40, '/');
  const std::string stars = rp::EncodeCp932("★☆★☆★☆★☆★☆★☆★☆★☆★☆★☆");
  const std::string title = rp::EncodeCp932(mode == Mode::BothLists ? "テキスト1,2両方にあるファイル名を抽出"
                                                                     : "テキスト1にのみあるファイル");
  std::string out;
  out.reserve(first.size() + 256);
  for (std::string_view part : {std::string_view(rule), kCrLf, std::string_view(title), kCrLf,
                                std::string_view(rule), kCrLf, kCrLf})
    out.append(part);
  const bool keep_found = mode == Mode::BothLists;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (matcher.Found(i) != keep_found) continue;
    out.append(first, entries[i].line_begin, entries[i].line_size);
    out.append(kCrLf);
  }
  const std::string footer = rp::EncodeCp932("このリストはVardixによって作成されました");
  for (std::string_view part : {kCrLf, kCrLf, std::string_view(stars), kCrLf, std::string_view(footer), kCrLf,
                                std::string_view(stars), kCrLf})
    out.append(part);
  return out;
}

class Run {
 public:
  Run(const CompareInput& input, const rp::RunControl& control) : input_(input), control_(control) {}

  CompareResult Go() {
    CompareResult result;
    if (!input_.settings_file.empty())
      result.settings_saved = rp::WriteIniString("TestSection", "filena", input_.output_file_name,
                                                 input_.settings_file) == "1";
    try {
      result.failure = Compare(result);
    } catch (const std::bad_alloc&) {
      result.failure = rp::MakeFailure(ENOMEM, input_.first_list);
    } catch (const std::length_error&) {
      result.failure = rp::MakeFailure(ENOMEM, input_.first_list);
    }
    if (result.failure) result.warning = WarningFor(result.failure, result.line_number);
    return result;
  }

 private:
  bool Tick(size_t line, uint64_t done) {
    if (line % kLinesBetweenChecks != 0) return false;
    control_.Report(done, total_);
    return control_.Cancelled();
  }

  rp::Failure Compare(CompareResult& result) {
    std::string second;
    if (rp::Failure f = rp::ReadWholeFile(input_.second_list, second)) return f;
    std::string first;
    if (rp::Failure f = rp::ReadWholeFile(input_.first_list, first)) return f;
    total_ = 2 * first.size() + second.size();

    std::vector<Entry> entries;
    std::string arena;
    arena.reserve(first.size() / 2);
    rp::LineReader lines(first);
    while (lines.Next()) {
      if (Tick(lines.LineNumber(), lines.Bytes().data() - first.data())) return Cancelled(result);
      const std::string_view bytes = lines.Bytes();
      // ":" is one byte in code page 932 and never a trail byte.
      if (bytes.empty() || bytes[0] != ':') continue;
      const EntryName cut = CutEntryName(lines.Text());
      if (cut.status == CutStatus::NoMarker) continue;
      if (cut.status == CutStatus::NegativeLength) {
        result.line_number = lines.LineNumber();
        return CutFailure(input_.first_list);
      }
      entries.push_back({static_cast<size_t>(bytes.data() - first.data()), bytes.size(), arena.size(),
                         cut.name.size()});
      arena.append(cut.name);
    }
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const Entry& e : entries) names.emplace_back(arena.data() + e.name_begin, e.name_size);
    NameMatcher matcher(names);
    std::vector<std::string_view>().swap(names);
    std::string().swap(arena);

    // The second-list text is its decoded lines, each followed by CR LF.
    rp::LineReader second_lines(second);
    while (second_lines.Next()) {
      const uint64_t at = first.size() + static_cast<uint64_t>(second_lines.Bytes().data() - second.data());
      if (Tick(second_lines.LineNumber(), at)) return Cancelled(result);
      matcher.Feed(second_lines.Text());
      matcher.Feed(kCrLf);
    }
    std::string().swap(second);

    const std::string out = OutputText(input_.mode, first, entries, matcher);
    if (control_.Cancelled()) return Cancelled(result);
    return rp::ReplaceFileAtomically(input_.output_folder + input_.output_file_name, out);
  }

  rp::Failure Cancelled(CompareResult& result) {
    result.cancelled = true;
    return {};
  }

  const CompareInput& input_;
  const rp::RunControl& control_;
  uint64_t total_ = 0;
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
  return Run(input, control).Go();
}

}  // namespace vardix
