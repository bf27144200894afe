// pelorin-cli list: one list creation run of Pelorin, from its settings and folder registry or from options given.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/list_options.h"
#include "cli/run_output.h"
#include "cli/terminal.h"
#include "common/file_failure.h"
#include "common/program_folder.h"
#include "pelmak/engine/archive_availability.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/engine/folder_registry.h"
#include "pelmak/engine/list_run.h"
#include "pelmak/engine/main_settings.h"

namespace cli {

// The help text describes what RunListOn does about saving, defaults and the exit status, so the
// two have to change together. The lambda at the end picks the one-argument RunList out of three
// overloads.
const Command kListCommand = {
    "list",
    "[OPTION...] [FOLDER...]",
    N_("make a list file of FOLDERs, as Pelorin's 作成 does"),
    N_("Pelorin's list creation run, as pressing 作成 does, without a window.\n"
       "\n"
       "With no FOLDER and no option that changes the run, it reads the settings\n"
       "(MyData.ini: the form, the boxes, the output folder and file name, the\n"
       "text files) and the registered folders (Folders.txt) of the settings\n"
       "folder, and saves the output folder, the text files and the file name as\n"
       "the window does. The settings folder is a portable install's folder\n"
       "holding pelorin-cli where its user may write, else ~/.config/pelorin-suite.\n"
       "\n"
       "Given FOLDERs (instead of the registered ones) or options, it takes from\n"
       "the settings only what they leave out and saves nothing (--settings,\n"
       "--threads, --quiet and --skip-unreadable change nothing of this). With\n"
       "FOLDERs and no -o the list is list.txt or list.csv in the current folder.\n"
       "\n"
       "A folder that cannot be read fails the run, as in the window. With\n"
       "--skip-unreadable the list is written with what could be read, each\n"
       "folder left out is named on stderr, and the exit status is 3; a target\n"
       "folder that cannot be read is left out whole, one that is missing still\n"
       "fails the run.\n"
       "\n"
       "An -o name ending in .txt or .csv chooses the form and is written as it\n"
       "stands; another name takes the form of --txt, --csv or the settings and\n"
       "gets its extension added (report -> report.csv). --txt with a .csv name,\n"
       "or --csv with a .txt name, is refused. Arguments after -- are FOLDERs.\n"
       "A --before or --behind FILE in UTF-8 is written in code page 932.\n"
       "\n"
       "An excluded entry (--exclude, --exclude-from, --exclude-litter) is not\n"
       "listed and counted in no figure; a PATTERN is a shell pattern on names at\n"
       "every level, or, holding a /, on the path from the target folder. The\n"
       "litter is what NAS systems, Windows and macOS leave behind: @eaDir,\n"
       "#recycle, #snapshot, .@__thumb, @Recycle, $RECYCLE.BIN, System Volume\n"
       "Information, .Trash-*, .Trashes, .Spotlight-V100, .fseventsd, .DS_Store,\n"
       "._*, Thumbs.db, desktop.ini (any case). Patterns in Exclude.txt of the\n"
       "settings folder apply too, as in the window. /proc, /sys and /dev are\n"
       "never entered below a target folder outside them.\n"
       "\n"
       "With --depth N (1: the target folder's block alone, as the window\n"
       "makes) or --all-levels, each target folder's block is followed by a\n"
       "block for each folder below it, depth first, in the order of the\n"
       "subfolder lines; its header is the folder's path (--path-form) or its\n"
       "path from the target folder's name (photos/2024/夏).\n"
       "Example: pelorin-cli list --all-levels --exclude-litter /mnt/nas\n"
       "\n"
       "Prints the list file's path. Progress goes to stderr when it is a\n"
       "terminal. Ctrl+C cancels and writes nothing.\n"
       "\n"
       "Example: pelorin-cli list --txt --dates -o nas.txt /mnt/nas"),
    ListOptionHelp,
    [](const Args& args) { return RunList(args); },
};

namespace {

// The list's own path, for a failure on it (a target folder or a text file is read).
bool IsOutputPath(const pelmak::RunInput& in, const std::string& path) {
  // A failure may concern a file that is read and happens to lie in the output folder, so the
  // inputs are ruled out before the folder is compared. With output folder /home/u/, a failure on
  // /home/u/list.txt gives true, and one on the text file /home/u/head.txt gives false. A list
  // that does not exist yet counts as well, as it is no folder.
  if (path == in.text_before_path || path == in.text_behind_path) return false;
  for (const std::string& folder : in.target_folders)
    if (path == folder) return false;
  return rp::WithTrailingSlash(rp::ParentOf(path)) == in.output_folder && !rp::IsFolder(path);
}

// Reports and returns, so a setting that cannot be saved does not stop the run. It serves both the
// archive box below and the run itself, as its callback.
void PrintSettingNotSaved(const rp::Failure& failure) {
  std::fprintf(stderr, "pelorin-cli list: %s\n%s: %s\n", pelmak::kSettingNotSavedMessage,
               Sanitize(failure.path).c_str(), failure.description.c_str());
}

// The common body of the three RunList overloads. It gathers the settings, folders and patterns,
// lays the options over them, hands the result to RunListCreation and turns the outcome into
// messages and an exit status. probe is called at most once, and just when the archive box is
// checked; a null disk means the caller supplied none.
int RunListOn(const Args& args, const std::function<pelmak::ArchiveReaders()>& probe, pelmak::WalkDisk* disk) {
  const Command& command = kListCommand;
  std::string error;
  std::error_code cwd_error;
  const std::optional<ListOptions> options =
      ParseListOptions(args, std::filesystem::current_path(cwd_error).string(), error);
  if (!options) return UsageError(command, error);
  if (options->help) {
    PrintCommandHelp(command, stdout);
    return kSuccess;
  }
  const bool named = options->settings_folder.has_value();
  const std::string program = named ? *options->settings_folder : rp::GetProgramFolder();
  // A folder named by --settings is a portable install's own folder.
  const std::string default_output = named ? program : rp::DefaultOutputFolder();
  const std::string ini = pelmak::MainSettingsPath(program);
  const std::string registry = pelmak::FolderRegistryPath(program);
  pelmak::MainSettings settings;
  // FOLDER arguments replace the registered folders and are not added to them: the registry is
  // read just when this list is empty.
  std::vector<std::string> folders = options->target_folders;
  if (!options->no_settings) {
    if (!rp::IsFolder(program))
      return UsageError(command, Format(Tr("the settings folder %s is not a folder"), Quote(program).c_str()));
    settings = pelmak::ReadMainSettings(ini);
    if (folders.empty()) {
      if (rp::Failure f = pelmak::ReadFolderRegistryFile(registry, folders)) {
        PrintRunFailure(command, f, false);
        return kFailed;
      }
    }
  }
  std::vector<std::string> exclude;
  if (!options->no_settings) {
    // The window's patterns, where the window would read them.
    const std::string path = pelmak::ExcludeFilePath(program);
    const pelmak::ExcludeFile file = pelmak::ReadExcludeFile(path, true);
    // Exclude patterns that cannot be read or understood stop the run before anything is listed;
    // going on would list entries the user wanted left out.
    if (file.failure || !file.problem.empty())
      return UsageError(command, Sanitize(path) + ": " + (file.failure ? file.failure.description : file.problem));
    exclude = file.patterns;
  }
  if (folders.empty()) {
    PrintNote(command, options->no_settings
                           ? std::string(Tr("no folders to list: give them as FOLDER arguments"))
                           : Format(Tr("no folders to list: give them as FOLDER arguments or register them in %s"),
                                    Quote(registry).c_str()));
    return kFailed;
  }
  // Has to come before the run input is built, as that is made from the settings: an option given
  // here overrides the stored value.
  ApplyListOptions(*options, settings);
  // folders is moved from here, so the check for an empty list stands above and nothing below may
  // use it. The targets are in the run input from now on.
  pelmak::RunInput in = pelmak::RunInputFromSettings(settings, program, default_output, std::move(folders));
  in.exclude_patterns = std::move(exclude);
  // The patterns given as options are added to those of the settings folder and do not replace
  // them.
  in.exclude_patterns.insert(in.exclude_patterns.end(), options->exclude_patterns.begin(),
                             options->exclude_patterns.end());
  in.exclude_litter = options->exclude_litter;
  in.one_file_system = options->one_file_system;
  in.depth = options->depth;
  // A run changed by options or FOLDERs must not overwrite what the window has stored.
  in.save_settings = !options->run_given;
  in.output_file_name_exact = options->output_name_exact;
  in.skip_unreadable = options->skip_unreadable;
  in.disk = disk;
  // For standard output the list is first written to a file of this object's and handed on by
  // Deliver once the run has succeeded. It therefore has to live until the end of the function.
  OutputTarget target(options->to_stdout ? "-" : "");
  if (target.to_stdout()) {
    if (target.failure()) {
      PrintRunFailure(command, target.failure(), false);
      return kFailed;
    }
    in.output_folder = rp::WithTrailingSlash(rp::ParentOf(target.path()));
    // The folder with its slash is the front part of the path, and the rest is the name:
    // /tmp/x/list splits into /tmp/x/ and list. The name is then taken as exact, because an added
    // extension would put the list where Deliver does not look.
    in.output_file_name = target.path().substr(in.output_folder.size());
    in.output_file_name_exact = true;
  }
  if (in.check5) {
    // As the window's start-up checks the box: without its readers it does
    // not stay checked, and the run goes without counts.
    if (in.save_settings) {
      // This path may write the box's new state to the settings file. The branch below makes the
      // same check for a run that saves nothing and clears the box for this run alone.
      const pelmak::Check5Outcome check5 = pelmak::ChangeCheck5(true, ini, probe());
      if (!check5.message.empty()) PrintNote(command, check5.message);
      if (!check5.saved) PrintSettingNotSaved(check5.save_failure);
      in.check5 = check5.checked;
    } else if (const std::string message = pelmak::ArchiveAvailabilityMessage(probe()); !message.empty()) {
      PrintNote(command, message);
      in.check5 = false;
    }
  }

  rp::RunControl control;
  control.cancel = InterruptFlag();
  control.threads = options->threads;
  const bool show_progress = !options->quiet && ::isatty(STDERR_FILENO) == 1;
  // Measured once and copied into the callback, so a terminal resized during the run keeps the old
  // width.
  const size_t width = show_progress ? TerminalWidth(STDERR_FILENO) : 0;
  if (show_progress) {
    control.progress = [width](const rp::RunProgress& p) {
      const std::string head = Format(Tr("%llu/%llu folders, %llu entries  "), static_cast<unsigned long long>(p.done),
                                      static_cast<unsigned long long>(p.total),
                                      static_cast<unsigned long long>(p.entries));
      // The carriage return and the escape sequence overwrite the line in place. That works while
      // the text stays on one row, which is why it is fitted to the width.
      std::fprintf(stderr, "\r\033[K%s", FitLine(head, Sanitize(p.item), width).c_str());
    };
  }
  control.setting_not_saved = PrintSettingNotSaved;
  const pelmak::RunResult r = pelmak::RunListCreation(in, control);
  // Clears the last progress text, so that the messages below start on an empty line.
  if (show_progress) std::fprintf(stderr, "\r\033[K");

  if (r.ok()) {
    if (target.to_stdout()) {
      if (rp::Failure f = target.Deliver()) {
        PrintRunFailure(command, f, true);
        return kFailed;
      }
    } else if (!options->quiet) {
      // Not printed when the list itself goes to standard output, where the path would mix with
      // it.
      std::printf("%s\n", Sanitize(r.output_path).c_str());
    }
    // These notes appear even with --quiet, which holds back the path and the progress: they tell
    // the user that the list is not whole.
    for (const rp::Failure& f : r.skipped)
      PrintNote(command, Format(Tr("left out %s: %s"), Quote(f.path).c_str(), f.description.c_str()));
    return r.skipped.empty() ? kSuccess : kIncomplete;
  }
  // A failure on the list's own path is told apart from one on a folder or file being read.
  // Interrupted runs go on to ExitStatusOf, and so do runs to standard output, whose file is not
  // one the user named.
  if (r.failure && !Interrupted() && !target.to_stdout() && IsOutputPath(in, r.failure.path)) {
    PrintRunFailure(command, r.failure, true);
    return kFailed;
  }
  return ExitStatusOf(command, r, false);
}

}  // namespace

int RunList(const Args& args) { return RunListOn(args, pelmak::ProbeArchiveReaders, nullptr); }

int RunList(const Args& args, const std::function<pelmak::ArchiveReaders()>& probe) {
  return RunListOn(args, probe, nullptr);
}

// Takes a reference, so a disk is always there on this way in. The caller keeps ownership, and the
// disk must live until the call returns.
int RunList(const Args& args, pelmak::WalkDisk& disk) { return RunListOn(args, pelmak::ProbeArchiveReaders, &disk); }

}  // namespace cli
