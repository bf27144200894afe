// pelorin-cli list: one list creation run of Pelorin, from its settings file and folder registry.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/file_failure.h"
#include "common/program_folder.h"
#include "pelmak/engine/archive_availability.h"
#include "pelmak/engine/folder_registry.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/engine/main_settings.h"

namespace cli {

const char* const kListHelp =
    "  list [PROGRAM_FOLDER]\n"
    "      Pelorin's list creation run, as pressing 作成 does, without a window.\n"
    "      Reads MyData.ini (the options, output folder and file name, external\n"
    "      texts) and Folders.txt (the target folders) of PROGRAM_FOLDER, by\n"
    "      default the programs' settings folder (the folder holding\n"
    "      pelorin-cli where its user may write, else ~/.config/pelorin-suite);\n"
    "      a missing key takes the window's first state: CSV form, folder name\n"
    "      only, every box unchecked, output folder PROGRAM_FOLDER (the home\n"
    "      folder for ~/.config/pelorin-suite), file name list.txt. Saves\n"
    "      syutusaki, gaibutextmae, gaibutextusiro and filena as the run does,\n"
    "      writes the list file in one piece and prints its path. Progress goes\n"
    "      to stderr when stderr is a terminal; Ctrl+C cancels and writes nothing.\n";

namespace {

std::atomic<bool> g_cancel{false};

void OnInterrupt(int) { g_cancel.store(true); }

void PrintFailure(const char* warning, const rp::Failure& failure) {
  std::fprintf(stderr, "pelorin-cli list: %s\n", warning);
  if (failure.kind == rp::FailureKind::FileNotFound || failure.kind == rp::FailureKind::PathNotFound)
    std::fprintf(stderr, "%s: %s\n", failure.path.c_str(), failure.description.c_str());
}

}  // namespace

int RunList(const Args& args) { return RunList(args, pelmak::ProbeArchiveReaders); }

int RunList(const Args& args, const std::function<pelmak::ArchiveReaders()>& probe) {
  if (args.size() > 1 || (!args.empty() && !args[0].empty() && args[0][0] == '-')) {
    std::fprintf(stderr, "usage: pelorin-cli list [PROGRAM_FOLDER]\n");
    return kUsage;
  }
  const std::string program = rp::WithTrailingSlash(args.empty() ? rp::GetProgramFolder() : args[0]);
  // A folder named on the command line is a portable install's own folder.
  const std::string default_output = args.empty() ? rp::DefaultOutputFolder() : program;
  if (!rp::IsFolder(program)) {
    std::fprintf(stderr, "pelorin-cli list: %s is not a folder\n", program.c_str());
    return kUsage;
  }
  const std::string ini = pelmak::MainSettingsPath(program);
  std::vector<std::string> folders;
  if (rp::Failure f = pelmak::ReadFolderRegistryFile(pelmak::FolderRegistryPath(program), folders)) {
    std::fprintf(stderr, "pelorin-cli list: %s: %s\n", f.path.c_str(), f.description.c_str());
    return kFailed;
  }
  pelmak::RunInput in =
      pelmak::RunInputFromSettings(pelmak::ReadMainSettings(ini), program, default_output, std::move(folders));
  if (in.check5) {
    // As the window's start-up checks the box: without its readers it does
    // not stay checked, UnCheck becomes "0" and the run goes without counts.
    const pelmak::Check5Outcome check5 = pelmak::ChangeCheck5(true, ini, probe());
    if (!check5.message.empty()) std::fprintf(stderr, "pelorin-cli list: %s\n", check5.message.c_str());
    if (!check5.saved) std::fprintf(stderr, "pelorin-cli list: %s (UnCheck)\n", pelmak::kSettingNotSavedMessage);
    in.check5 = check5.checked;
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
  control.setting_not_saved = [](std::string_view name) {
    std::fprintf(stderr, "pelorin-cli list: %s (%.*s)\n", pelmak::kSettingNotSavedMessage,
                 static_cast<int>(name.size()), name.data());
  };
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
