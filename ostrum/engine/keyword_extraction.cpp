#include "ostrum/engine/keyword_extraction.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "common/cp932.h"
#include "common/line_reader.h"

namespace ostrum {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kLinesBetweenChecks = 4096;

// Exactly 60 "/": "/" is never a byte of a two-byte character, so the bytes decide.
bool IsSeparatorLine(std::string_view bytes) {
  return bytes.size() == 60 && bytes.find_first_not_of('/') == std::string_view::npos;
}

// A character typed in its JIS form (〜 for ～) is looked for as the code page
// writes it, which is how it decodes from a list; anything else stays as typed.
std::string AsDecodedFromTheCodePage(const std::string& keyword) {
  std::string out;
  for (size_t i = 0; i < keyword.size();) {
    size_t len = 1;
    while (i + len < keyword.size() && (static_cast<unsigned char>(keyword[i + len]) & 0xC0) == 0x80) ++len;
    const std::string_view ch(keyword.data() + i, len);
    const std::string encoded = rp::EncodeCp932(ch);
    if (encoded == "?" && ch != "?")
      out.append(ch);
    else
      rp::AppendDecodedCp932(out, encoded);
    i += len;
  }
  return out;
}

rp::Failure Extract(const std::string& source_path, const std::string& keyword, const std::string& output_path,
                    const rp::RunControl& control, bool& cancelled) {
  // Thousandths: reading the source is the first half, the search the second.
  auto report = [&control](int half, uint64_t done, uint64_t total) {
    control.Report(500 * static_cast<uint64_t>(half) + (total ? 500 * done / total : 500), 1000);
  };
  std::string source;
  rp::Failure read = rp::ReadWholeFile(source_path, source, [&](uint64_t done, uint64_t total) {
    report(0, done, total);
    return !control.Cancelled();
  });
  if (read) return read;
  if (control.Cancelled()) {
    cancelled = true;
    return {};
  }
  const std::string wanted = AsDecodedFromTheCodePage(keyword);

  int phase = 0;
  std::string pending;
  bool written = false;
  std::string out;
  rp::LineReader lines(source);
  while (lines.Next()) {
    const std::string_view bytes = lines.Bytes();
    if (lines.LineNumber() % kLinesBetweenChecks == 0) {
      report(1, static_cast<uint64_t>(bytes.data() - source.data()), source.size());
      if (control.Cancelled()) {
        cancelled = true;
        return {};
      }
    }
    if (phase == 0 && IsSeparatorLine(bytes)) {
      // A header still pending belonged to a block without a match.
      pending.clear();
      if (written) pending.append(kCrLf);
      pending.append(bytes).append(kCrLf);
      phase = 1;
    } else if (phase != 0) {
      pending.append(bytes).append(kCrLf);
      phase = phase == 1 ? 2 : 0;
    } else if (!bytes.empty() && lines.Text().find(wanted) != std::string::npos) {
      // An empty keyword is found in every line but the empty ones.
      out.append(pending).append(bytes).append(kCrLf);
      pending.clear();
      written = true;
    }
  }
  std::string().swap(source);
  if (control.Cancelled()) {
    cancelled = true;
    return {};
  }
  out.append(kCrLf);
  return rp::ReplaceFileAtomically(output_path, out);
}

}  // namespace

std::string WarningFor(const rp::Failure& failure) {
  switch (failure.kind) {
    case rp::FailureKind::None:
      return {};
    case rp::FailureKind::FileNotFound:
      return "テキストが指定されていません";
    case rp::FailureKind::AccessError:
      return "抽出元LISTが指定されていません";
    case rp::FailureKind::PathNotFound:
      return "出力ファイル名が指定されていません";
    case rp::FailureKind::Other:
      break;
  }
  std::string text = failure.description;
  text.append("\n").append(failure.path);
  return text;
}

ExtractResult ExtractKeywordLines(const std::string& source_path, const std::string& keyword,
                                  const std::string& output_path, const rp::RunControl& control) {
  return rp::GuardRun(source_path, [&] {
    ExtractResult result;
    bool cancelled = false;
    result.failure = Extract(source_path, keyword, output_path, control, cancelled);
    if (result.failure) {
      result.status = rp::RunStatus::Failed;
      result.warning = WarningFor(result.failure);
    } else if (cancelled) {
      result.status = rp::RunStatus::Cancelled;
    } else {
      result.output_path = output_path;
    }
    return result;
  }, WarningFor);
}

}  // namespace ostrum
