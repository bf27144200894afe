// The steps of a run in the order the window's run takes them; everything is
// kept in memory until the one write at the end.
#include "pelmak/engine/list_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "common/atomic_file.h"
#include "common/program_folder.h"
#include "pelmak/engine/blocks_below.h"
#include "pelmak/engine/display_name.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/engine/exclude_patterns.h"
#include "pelmak/engine/external_text.h"
#include "pelmak/engine/folder_walk.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/main_settings.h"
#include "pelmak/engine/work_pool.h"

namespace pelmak {
namespace {

constexpr int kSeenTries = 10;  // bound of the wait for the written file

bool IsExtensionCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> OutputFileName(const std::string& name, bool csv) {
  const size_t n = name.size();
  const bool three_letter_extension =
      n >= 4 && name[n - 4] == '.' && IsExtensionCharacter(name[n - 3]) && IsExtensionCharacter(name[n - 2]) &&
      IsExtensionCharacter(name[n - 1]);
  const std::string base = csv && three_letter_extension ? name.substr(0, n - 4) : name;
  if (base.empty()) return std::nullopt;
  return csv ? base + ".csv" : base;
}

namespace {

}  // namespace

const char* const kNoOutputFileNameMessage = "出力ファイル名が指定されていません";

std::string FailureMessage(const rp::Failure& failure) {
  switch (failure.kind) {
    case rp::FailureKind::None:
      return {};
    case rp::FailureKind::FileNotFound:
      return "存在しない外部テキストが指定されています";
    case rp::FailureKind::PathNotFound:
      return "出力対象フォルダに存在しないフォルダが登録されています";
    default:
      return failure.description + "\n" + failure.path;
  }
}

namespace {

// Creating the list in a folder that exists can fail with ENOENT on Linux (in
// /proc, say): that is no missing text of the user's, but the system's reason.
rp::Failure OutputFailure(rp::Failure f) {
  if (f.kind == rp::FailureKind::FileNotFound) f.kind = rp::FailureKind::Other;
  return f;
}

RunResult Run(const RunInput& in, const RunControl& control) {
  RunResult result;
  if (in.save_settings) {
    const std::string folder =
        in.program_folder.empty() ? rp::GetProgramFolder() : rp::WithTrailingSlash(in.program_folder);
    SaveRunSettings(in, MainSettingsPath(folder), control, result);
  }
  auto Failed = [&result](rp::Failure failure) {
    result.status = RunStatus::Failed;
    result.failure = std::move(failure);
    result.warning = FailureMessage(result.failure);
    return result;
  };
  auto CancelledResult = [&result] {
    result.status = RunStatus::Cancelled;
    return result;
  };

  LayoutOptions options;
  options.csv = in.form == OutputForm::Csv;
  options.show_date = in.check1;
  options.show_extension = in.check2;
  options.archive_counts = in.check5;

  const std::optional<std::string> name = in.output_file_name_exact
                                              ? std::optional<std::string>(in.output_file_name)
                                              : OutputFileName(in.output_file_name, in.form == OutputForm::Csv);
  // Workers only where there is a folder to walk.
  std::optional<WorkPool> pool;
  if (!in.target_folders.empty()) pool.emplace(control.threads);
  // The list goes into its file as it is made where that file is unnamed
  // until the end. A named temporary file could be met by the walk itself
  // (the output folder may lie beneath a target folder), and a file that
  // cannot be opened now must fail only where the list is written, after
  // the walk: in both cases the list is held and written in one piece then.
  rp::AtomicFile file;
  bool streaming = false;
  if (name && !file.Open(in.output_folder + *name)) {
    streaming = file.method() == rp::AtomicFile::Method::Unnamed;
    if (!streaming) file.Abandon();
  }
  std::string out;
  ListWriter writer(
      options,
      [&](std::string_view bytes) {
        if (streaming) return file.Write(bytes);
        out.append(bytes);
        return rp::Failure{};
      },
      pool ? &*pool : nullptr);
  ExternalText text_behind;
  const bool has_text_behind = !in.target_folders.empty() && in.check4 && !in.text_behind_path.empty();
  if (!in.target_folders.empty()) {
    // Opened before the first folder is entered: a missing text fails the
    // run there, and no text is read when there is no folder.
    if (in.check3 && !in.text_before_path.empty()) {
      ExternalText text_before;
      if (rp::Failure f = text_before.Open(in.text_before_path)) return Failed(std::move(f));
      if (rp::Failure f = text_before.CopyTo(writer)) return Failed(std::move(f));
      writer.EndOfTextBefore();
    }
    if (has_text_behind) {
      if (rp::Failure f = text_behind.Open(in.text_behind_path)) return Failed(std::move(f));
    }
    WalkCounters counters;
    WalkOptions walk;
    walk.dates = in.check1;
    walk.archive_counts = in.check5;
    walk.cancel = control.cancel;
    ExcludePatterns exclude;
    for (const std::string& pattern : in.exclude_patterns) exclude.Add(pattern);
    if (!in.exclude_file.empty()) {
      ExcludeFile file = ReadExcludeFile(in.exclude_file, true);
      if (file.failure) return Failed(std::move(file.failure));
      if (!file.problem.empty()) return Failed({rp::FailureKind::Other, file.problem, in.exclude_file});
      for (const std::string& pattern : file.patterns) exclude.Add(pattern);
    }
    if (in.exclude_litter) exclude.AddLitter();
    if (!exclude.empty()) walk.exclude = &exclude;
    walk.one_file_system = in.one_file_system;
    if (in.skip_unreadable) walk.skipped = &result.skipped;
    WalkDisk& disk = in.disk ? *in.disk : SystemDisk();
    RunProgress progress;
    progress.total = in.target_folders.size();
    std::function<void()> tick;
    if (control.progress) {
      tick = [&] {
        progress.entries = counters.entries.load(std::memory_order_relaxed);
        progress.folders = counters.folders.load(std::memory_order_relaxed);
        control.progress(progress);
      };
    }
    for (size_t i = 0; i < in.target_folders.size(); ++i) {
      if (control.Cancelled()) return CancelledResult();
      const std::string& path = in.target_folders[i];
      progress.done = i;
      progress.item = path;
      if (tick) tick();
      FolderListing listing;
      std::optional<BlocksBelow> below;
      if (in.depth != 1) below.emplace(in.depth, options);
      walk.below = below ? &*below : nullptr;
      rp::Failure f = ListFolder(path, walk, *pool, counters, listing, tick, disk);
      if (control.Cancelled()) return CancelledResult();
      if (f && in.skip_unreadable && f.kind != rp::FailureKind::PathNotFound) {
        result.skipped.push_back(std::move(f));
        continue;
      }
      if (f) return Failed(std::move(f));
      writer.FolderBlock(DisplayName(path, in.naming == FolderNaming::Path), listing);
      listing = FolderListing();
      if (below) below->Write(in.naming == FolderNaming::Path ? path : DisplayName(path, false), writer);
    }
    progress.done = in.target_folders.size();
    if (tick) tick();
    std::sort(result.skipped.begin(), result.skipped.end(),
              [](const rp::Failure& a, const rp::Failure& b) { return a.path < b.path; });
  }

  if (!name) {
    Failed({rp::FailureKind::Other, std::strerror(EINVAL), in.output_folder + in.output_file_name});
    result.warning = kNoOutputFileNameMessage;
    return result;
  }
  // A write that failed during the walk is reported here, where the list is
  // written, so a failure of the walk itself still comes first.
  if (has_text_behind) {
    if (rp::Failure f = text_behind.CopyTo(writer)) return Failed(std::move(f));
  }
  const rp::Failure written = writer.End({});

  if (control.Cancelled()) return CancelledResult();
  result.output_path = in.output_folder + *name;
  if (written) return Failed(OutputFailure(written));
  if (rp::Failure f = streaming ? file.Commit() : rp::ReplaceFileAtomically(result.output_path, out))
    return Failed(OutputFailure(std::move(f)));
  if (in.wait_until_seen) {
    for (int tries = 0; tries < kSeenTries; ++tries) {
      const bool seen = rp::PathExists(result.output_path);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      if (seen) break;
    }
  }
  return result;
}

}  // namespace

RunResult RunListCreation(const RunInput& in, const RunControl& control) {
  // The pool's threads and the buffers of a huge folder can fail to be had.
  return rp::GuardRun(in.output_folder + in.output_file_name, [&] { return Run(in, control); }, FailureMessage);
}

}  // namespace pelmak
