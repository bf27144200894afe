// pelorin-cli list: one list creation run of Pelorin, from its settings and folder registry or from options given.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/list_options.h"
#include "common/file_failure.h"
#include "common/program_folder.h"
#include "pelmak/engine/archive_availability.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/engine/folder_registry.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/engine/main_settings.h"

namespace cli {

const char* const kListHelp =
    "  list [OPTION...] [FOLDER...]\n"
    "      Pelorin's list creation run, as pressing 作成 does, without a window.\n"
    "      Without options (--settings aside) or folders it reads MyData.ini\n"
    "      (the options, output folder and file name, external texts) and\n"
    "      Folders.txt (the target folders) of the settings folder (a portable\n"
    "      install's folder holding pelorin-cli where its user may write, else\n"
    "      ~/.config/pelorin-suite), and saves syutusaki, gaibutextmae,\n"
    "      gaibutextusiro and filena as the run does.\n"
    "      Given options or FOLDERs (the target folders, instead of Folders.txt)\n"
    "      it takes from the settings only what they leave out and saves nothing.\n"
    "      A missing key takes the window's first state: CSV form, folder name\n"
    "      only, every box unchecked, file name list.txt, output folder the\n"
    "      programs' own (the home folder for ~/.config/pelorin-suite).\n"
    "        --txt | --csv             the list's form\n"
    "        --path-form | --name-only a folder's header: its path, or its name\n"
    "        --dates | --no-dates      dates shown or not\n"
    "        --ext | --no-ext          extensions shown or not\n"
    "        --archives | --no-archives  entry counts of ZIP, RAR, LZH archives\n"
    "        --before FILE | --no-before  FILE's text in front of the list\n"
    "        --behind FILE | --no-behind  FILE's text behind the list\n"
    "                                  (a FILE in UTF-8 is written in code page 932)\n"
    "        -o, --output OUTPUT       the list file, or a folder (ending in / or\n"
    "                                  existing) for the settings' file name\n"
    "        --exclude PATTERN         leave out entries whose name matches the\n"
    "                                  shell pattern PATTERN, at every level; one\n"
    "                                  holding a / matches the path from the target\n"
    "                                  folder (--exclude '*.tmp', --exclude\n"
    "                                  'photos/cache'); repeatable\n"
    "        --exclude-from FILE       the patterns of FILE, one a line, # comments\n"
    "                                  (\\#recycle for a name that begins with #)\n"
    "        --exclude-litter          leave out what NAS systems, Windows and macOS\n"
    "                                  leave behind: @eaDir, #recycle, #snapshot,\n"
    "                                  .@__thumb, @Recycle, $RECYCLE.BIN, System\n"
    "                                  Volume Information, .Trash-*, .Trashes,\n"
    "                                  .Spotlight-V100, .fseventsd, .DS_Store, ._*,\n"
    "                                  Thumbs.db, desktop.ini (any case)\n"
    "        --one-file-system         do not enter subfolders on other file systems\n"
    "                                  (their lines stay, with figures 0), as du -x\n"
    "        --settings FOLDER         MyData.ini and Folders.txt of FOLDER\n"
    "        --no-settings             read no settings at all\n"
    "        --                        every argument after it is a FOLDER\n"
    "      An excluded entry is not listed and counted in no figure. Patterns\n"
    "      in Exclude.txt of the settings folder apply too, as in the window.\n"
    "      /proc, /sys and /dev are never entered below a target folder outside\n"
    "      them.\n"
    "      Prints the list file's path. Progress goes to stderr when stderr is a\n"
    "      terminal; Ctrl+C cancels and writes nothing.\n";

namespace {

std::atomic<bool> g_cancel{false};

void OnInterrupt(int) { g_cancel.store(true); }

void PrintFailure(const char* warning, const rp::Failure& failure) {
  std::fprintf(stderr, "pelorin-cli list: %s\n", warning);
  if (failure.kind == rp::FailureKind::FileNotFound || failure.kind == rp::FailureKind::PathNotFound)
    std::fprintf(stderr, "%s: %s\n", failure.path.c_str(), failure.description.c_str());
}

void PrintSettingNotSaved(const rp::Failure& failure) {
  std::fprintf(stderr, "pelorin-cli list: %s\n%s: %s\n", pelmak::kSettingNotSavedMessage, failure.path.c_str(),
               failure.description.c_str());
}

}  // namespace

int RunList(const Args& args) { return RunList(args, pelmak::ProbeArchiveReaders); }

int RunList(const Args& args, const std::function<pelmak::ArchiveReaders()>& probe) {
  std::string error;
  std::error_code cwd_error;
  const std::optional<ListOptions> options =
      ParseListOptions(args, std::filesystem::current_path(cwd_error).string(), error);
  if (!options) {
    std::fprintf(stderr, "pelorin-cli list: %s\n", error.c_str());
    return kUsage;
  }
  const bool named = options->settings_folder.has_value();
  const std::string program = named ? *options->settings_folder : rp::GetProgramFolder();
  // A folder named by --settings is a portable install's own folder.
  const std::string default_output = named ? program : rp::DefaultOutputFolder();
  const std::string ini = pelmak::MainSettingsPath(program);
  pelmak::MainSettings settings;
  std::vector<std::string> folders = options->target_folders;
  if (!options->no_settings) {
    if (!rp::IsFolder(program)) {
      std::fprintf(stderr, "pelorin-cli list: %s is not a folder\n", program.c_str());
      return kUsage;
    }
    settings = pelmak::ReadMainSettings(ini);
    if (folders.empty()) {
      if (rp::Failure f = pelmak::ReadFolderRegistryFile(pelmak::FolderRegistryPath(program), folders)) {
        std::fprintf(stderr, "pelorin-cli list: %s: %s\n", f.path.c_str(), f.description.c_str());
        return kFailed;
      }
    }
  }
  std::vector<std::string> exclude;
  if (!options->no_settings) {
    // The window's patterns, where the window would read them.
    const std::string path = pelmak::ExcludeFilePath(program);
    const pelmak::ExcludeFile file = pelmak::ReadExcludeFile(path, true);
    if (file.failure || !file.problem.empty()) {
      std::fprintf(stderr, "pelorin-cli list: %s: %s\n", path.c_str(),
                   file.failure ? file.failure.description.c_str() : file.problem.c_str());
      return kUsage;
    }
    exclude = file.patterns;
  }
  ApplyListOptions(*options, settings);
  pelmak::RunInput in = pelmak::RunInputFromSettings(settings, program, default_output, std::move(folders));
  in.exclude_patterns = std::move(exclude);
  in.exclude_patterns.insert(in.exclude_patterns.end(), options->exclude_patterns.begin(),
                             options->exclude_patterns.end());
  in.exclude_litter = options->exclude_litter;
  in.one_file_system = options->one_file_system;
  in.save_settings = !options->run_given;
  if (in.check5) {
    // As the window's start-up checks the box: without its readers it does
    // not stay checked, and the run goes without counts.
    if (in.save_settings) {
      const pelmak::Check5Outcome check5 = pelmak::ChangeCheck5(true, ini, probe());
      if (!check5.message.empty()) std::fprintf(stderr, "pelorin-cli list: %s\n", check5.message.c_str());
      if (!check5.saved) PrintSettingNotSaved(check5.save_failure);
      in.check5 = check5.checked;
    } else if (const std::string message = pelmak::ArchiveAvailabilityMessage(probe()); !message.empty()) {
      std::fprintf(stderr, "pelorin-cli list: %s\n", message.c_str());
      in.check5 = false;
    }
  }

  rp::RunControl control;
  g_cancel = false;
  control.cancel = &g_cancel;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  struct sigaction previous {};
  ::sigaction(SIGINT, &action, &previous);
  const bool show_progress = ::isatty(STDERR_FILENO) == 1;
  if (show_progress) {
    control.progress = [](const rp::RunProgress& p) {
      std::fprintf(stderr, "\r\033[K%llu/%llu folders, %llu entries  %s", static_cast<unsigned long long>(p.done),
                   static_cast<unsigned long long>(p.total), static_cast<unsigned long long>(p.entries),
                   p.item.c_str());
    };
  }
  control.setting_not_saved = PrintSettingNotSaved;
  const pelmak::RunResult r = pelmak::RunListCreation(in, control);
  ::sigaction(SIGINT, &previous, nullptr);
  if (show_progress) std::fprintf(stderr, "\r\033[K");

  switch (r.status) {
    case rp::RunStatus::Succeeded:
      std::printf("%s\n", r.output_path.c_str());
      return kSuccess;
    case rp::RunStatus::Cancelled:
      std::fprintf(stderr, "pelorin-cli list: cancelled, nothing written\n");
      return kFailed;
    case rp::RunStatus::Failed:
      break;
  }
  PrintFailure(pelmak::FailureMessage(r.failure).c_str(), r.failure);
  return kFailed;
}

}  // namespace cli
