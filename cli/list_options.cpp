/*
 * Turns the arguments of the list command into a ListOptions record and lays that record over a
 * settings record. ParseListOptions hands the table kOptions to ParseArguments; the function of
 * each option found stores its value and returns an empty string, or the text of a usage error.
 * The -o value is stored as typed and split up after all arguments are read, because --txt or
 * --csv may follow it. ApplyListOptions runs last and replaces what was given, with the form set
 * before the file name, whose extension can depend on it.
 */
#include "cli/list_options.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "cli/terminal.h"
#include "common/file_failure.h"
#include "common/program_folder.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/engine/exclude_patterns.h"

namespace cli {
namespace {

// A path made absolute against `cwd` and cleaned of "." and ".." without
// following links, so that a folder's name shows as the user typed it.
std::string Absolute(const std::string& path, const std::string& cwd) {
  // An empty path stays empty; joined to cwd it would turn into cwd itself.
  if (path.empty()) return path;
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(cwd) / p;
  // "./x/../a" with cwd "/home/u" becomes "/home/u/a". lexically_normal keeps the slash at the end
  // of "/mnt/nas/", so the loop takes it off; its size check leaves the root "/" whole.
  std::string clean = p.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

using Opt = Option<ListOptions>;

// The empty string tells the parser that there was no error. The field is simply overwritten, so
// of two opposite options the later one wins: --txt --csv ends with false.
std::string Set(std::optional<bool>& field, bool value) {
  field = value;
  return {};
}

// Switches the text on and notes its path. The path has a flag of its own, apart from check3 and
// check4, so "--before h.txt --no-before" leaves check3 false and still replaces the stored path.
std::string External(ListOptions& o, const std::string& value, bool before) {
  (before ? o.overrides.check3 : o.overrides.check4) = true;
  (before ? o.overrides.text_before_path : o.overrides.text_behind_path) = Absolute(value, o.cwd);
  (before ? o.text_before_given : o.text_behind_given) = true;
  return {};
}

// Reads the number by hand so that signs, spaces and trailing letters are refused: "2x" stops
// counting at n = 2, and digits stays false from there on.
std::string Threads(ListOptions& o, const std::string& value) {
  constexpr unsigned long kMost = 4096;
  unsigned long n = 0;
  // At most six characters keep n at 999999 or less, so the sum below cannot overflow. A number of
  // twenty digits is refused by its length and never added up.
  bool digits = !value.empty() && value.size() <= 6;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  // Zero is refused because 0 in o.threads stands for the default, the usable cores. "4097" passes
  // the digit check and fails here.
  if (!digits || n == 0 || n > kMost)
    return Format(Tr("--threads needs a number from 1 to %lu, not %s"), kMost, Quote(value).c_str());
  o.threads = static_cast<unsigned>(n);
  return {};
}

// Works as Threads does, with four characters allowed because the largest value, 1000, has four
// digits.
std::string Depth(ListOptions& o, const std::string& value) {
  constexpr unsigned long kMost = 1000;  // deeper is --all-levels
  unsigned long n = 0;
  bool digits = !value.empty() && value.size() <= 4;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  // Zero is an error here, as a depth of 0 means every level to the rest of the program and is
  // left to --all-levels.
  if (!digits || n == 0 || n > kMost)
    return Format(Tr("--depth needs a number from 1 to %lu (--all-levels for every level), not %s"), kMost,
                  Quote(value).c_str());
  o.depth = static_cast<unsigned>(n);
  return {};
}

// Each option of list, once.
const Opt kOptions[] = {
    {{"txt", 0, nullptr, N_("the list in TXT form")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kOutputFormKey.state, true); }},
    {{"csv", 0, nullptr, N_("the list in CSV form")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kOutputFormKey.state, false); }},
    {{"path-form", 0, nullptr, N_("a folder's header shows its path")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kFolderNamingKey.state, true); }},
    {{"name-only", 0, nullptr, N_("a folder's header shows its name only")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kFolderNamingKey.state, false); }},
    {{"dates", 0, nullptr, N_("show dates")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck1Key.state, true); }},
    {{"no-dates", 0, nullptr, N_("show no dates")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck1Key.state, false); }},
    {{"ext", 0, nullptr, N_("show file name extensions")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck2Key.state, true); }},
    {{"no-ext", 0, nullptr, N_("show no file name extensions")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck2Key.state, false); }},
    {{"archives", 0, nullptr, N_("count entries of ZIP, RAR and LZH archives")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck5Key.state, true); }},
    {{"no-archives", 0, nullptr, N_("count no archive entries")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck5Key.state, false); }},
    {{"before", 0, "FILE", N_("put FILE's text in front of the list")},
     [](ListOptions& o, const std::string& v) { return External(o, v, true); }},
    {{"no-before", 0, nullptr, N_("put no text in front of the list")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck3Key.state, false); }},
    {{"behind", 0, "FILE", N_("put FILE's text behind the list")},
     [](ListOptions& o, const std::string& v) { return External(o, v, false); }},
    {{"no-behind", 0, nullptr, N_("put no text behind the list")},
     [](ListOptions& o, const std::string&) { return Set(o.overrides.*pelmak::kCheck4Key.state, false); }},
    {{"output", 'o', "OUTPUT", N_("the list file, a folder for it, or - (stdout)")},
     [](ListOptions& o, const std::string& v) {
       // Kept as typed: ResolveOutput has to see "-" and a slash at the end, which Absolute would
       // change or strip.
       o.output = v;
       return std::string();
     }},
    {{"depth", 0, "N", N_("a block for each folder below, down to N levels")}, Depth},
    {{"all-levels", 0, nullptr, N_("a block for each folder below, every level")},
     [](ListOptions& o, const std::string&) {
       // Shares its field with --depth, so the later of the two options counts.
       o.depth = 0;
       return std::string();
     }},
    {{"exclude", 0, "PATTERN", N_("leave out entries matching PATTERN (repeatable)")},
     [](ListOptions& o, const std::string& v) {
       // The pattern is checked while parsing, so a bad one ends as a usage error that quotes it
       // and is not added to the list.
       if (const auto problem = pelmak::ExcludePatterns::Problem(v)) return "--exclude " + Quote(v) + ": " + *problem;
       o.exclude_patterns.push_back(v);
       return std::string();
     }},
    {{"exclude-from", 0, "FILE", N_("the patterns of FILE, one a line, # comments")},
     [](ListOptions& o, const std::string& v) {
       const pelmak::ExcludeFile file = pelmak::ReadExcludeFile(Absolute(v, o.cwd), false);
       // A failure to read the file is reported ahead of a problem in its text. Either one returns
       // before the insert, so no pattern of a bad file is taken over.
       if (file.failure || !file.problem.empty())
         return "--exclude-from " + Quote(v) + ": " + (file.failure ? file.failure.description : file.problem);
       // Appended, not assigned: patterns of --exclude and of several files add up in the order of
       // the command line.
       o.exclude_patterns.insert(o.exclude_patterns.end(), file.patterns.begin(), file.patterns.end());
       return std::string();
     }},
    {{"exclude-litter", 0, nullptr, N_("leave out what NAS, Windows and macOS leave behind")},
     [](ListOptions& o, const std::string&) {
       o.exclude_litter = true;
       return std::string();
     }},
    {{"one-file-system", 0, nullptr, N_("enter no subfolder on another file system")},
     [](ListOptions& o, const std::string&) {
       o.one_file_system = true;
       return std::string();
     }},
    {{"skip-unreadable", 0, nullptr, N_("leave out unreadable folders (exit status 3)")},
     [](ListOptions& o, const std::string&) {
       o.skip_unreadable = true;
       return std::string();
     }},
    {{"threads", 0, "N", N_("walk with N threads (default: usable cores)")}, Threads},
    {{"quiet", 'q', nullptr, N_("print neither the list's path nor progress")},
     [](ListOptions& o, const std::string&) {
       o.quiet = true;
       return std::string();
     }},
    {{"settings", 0, "FOLDER", N_("settings and registered folders of FOLDER")},
     [](ListOptions& o, const std::string& v) {
       // "prog" with cwd "/home/u" becomes "/home/u/prog/". Absolute strips the slash at the end,
       // so it is put back here.
       o.settings_folder = rp::WithTrailingSlash(Absolute(v, o.cwd));
       return std::string();
     }},
    {{"no-settings", 0, nullptr, N_("read no settings at all")},
     [](ListOptions& o, const std::string&) {
       o.no_settings = true;
       return std::string();
     }},
};

// Options that say where the settings are or how the run talks, not what it
// makes: with only these the settings name the run and are saved as the window saves them.
bool NamesTheRun(const OptionHelp& option) {
  // The names must match those in kOptions. An option missing from this list counts as part of the
  // run, so a new option sets run_given unless it is added here; --no-settings counts in that way.
  for (const char* name : {"settings", "threads", "quiet", "skip-unreadable"})
    if (std::string_view(option.name) == name) return false;
  return true;
}

// Just the name's letters are lowered, so ext must be given in lower case. "X.CSV" ends in ".csv",
// and so does the bare name ".csv".
bool EndsWith(const std::string& name, const char* ext) {
  const size_t n = std::char_traits<char>::length(ext);
  // Without this check the unsigned subtraction below would wrap around for a name shorter than
  // ext.
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ext[i]) return false;
  return true;
}

// -o: the folder, the name and the form it says, against --txt/--csv.
std::string ResolveOutput(ListOptions& o) {
  // Needs o.output to be set, which ParseListOptions checks before the call.
  const std::string& value = *o.output;
  o.output_folder_given = true;
  if (value == "-") {
    // Standard output has no file name to take a form from, so --txt, --csv or the settings decide
    // it.
    o.to_stdout = true;
    return {};
  }
  const std::string path = Absolute(value, o.cwd);
  // The slash is looked for in value because path has lost it. "new/" is a folder even if it does
  // not exist yet, while "out" is one if it is found on disk; both leave the settings' file name
  // in use.
  if (value.back() == '/' || rp::IsFolder(path)) {
    o.overrides.output_folder = rp::WithTrailingSlash(path);
    return {};
  }
  // The window's output path is the folder and the name joined.
  o.overrides.output_folder = rp::WithTrailingSlash(rp::ParentOf(path));
  // path is absolute and so holds a slash: "/home/u/lists/nas.txt" gives "nas.txt", with
  // "/home/u/lists/" as the folder.
  o.overrides.output_file_name = path.substr(path.rfind('/') + 1);
  o.output_file_name_given = true;
  o.output_name_exact = true;
  const std::string& name = o.overrides.output_file_name;
  const bool txt = EndsWith(name, ".txt"), csv = EndsWith(name, ".csv");
  // "report" and "list.text" come here. Their extension has to wait for ApplyListOptions, as the
  // form may come from the settings.
  if (!txt && !csv) {
    o.append_extension = true;
    return {};
  }
  // Neither --txt nor --csv was given, so the name chooses: .txt stores true, .csv stores false,
  // and either replaces the settings' form.
  if (!o.overrides.option1) {
    o.overrides.option1 = txt;
    return {};
  }
  if (*o.overrides.option1 != txt)
    return Format(*o.overrides.option1 ? Tr("--txt asks for the TXT form, but the output %s ends in .csv")
                                       : Tr("--csv asks for the CSV form, but the output %s ends in .txt"),
                  Quote(value).c_str());
  return {};
}

}  // namespace

std::vector<OptionHelp> ListOptionHelp() { return HelpOf(kOptions); }

std::optional<ListOptions> ParseListOptions(const Args& args, const std::string& cwd, std::string& error) {
  ListOptions o;
  o.cwd = cwd;
  ParsedArguments parsed;
  // The callback uses i as an index into kOptions, so HelpOf has to keep the table's order.
  error = ParseArguments(args, HelpOf(kOptions), Operands::Anywhere,
                         [&](size_t i, const std::string& value) {
                           if (NamesTheRun(kOptions[i].doc)) o.run_given = true;
                           return kOptions[i].apply(o, value);
                         },
                         parsed);
  if (!error.empty()) return std::nullopt;
  o.help = parsed.help;
  for (const std::string& folder : parsed.operands) o.target_folders.push_back(Absolute(folder, cwd));
  // A folder alone makes this a run of the command line, even without an option.
  if (!o.target_folders.empty()) o.run_given = true;
  // Checked after parsing so that the order of the two options does not matter.
  if (o.no_settings && o.settings_folder) {
    error = Tr("--settings and --no-settings exclude each other");
    return std::nullopt;
  }
  if (o.output) {
    error = ResolveOutput(o);
    if (!error.empty()) return std::nullopt;
  } else if (!o.target_folders.empty()) {
    // Folders given: the run is the command line's, and so is its place.
    o.output_folder_given = o.output_file_name_given = o.output_name_exact = true;
    // "data" alone, with cwd "/home/u", writes "/home/u/list.txt" in TXT form and
    // "/home/u/list.csv" otherwise.
    o.append_extension = true;
    o.overrides.output_folder = rp::WithTrailingSlash(cwd);
    o.overrides.output_file_name = "list";
  }
  return o;
}

void ApplyListOptions(const ListOptions& o, pelmak::MainSettings& s) {
  // Asks whether a form was given, not which: --csv holds false and still replaces a stored true.
  // This has to come before the file name below, which reads s.option1.
  if (o.overrides.option1) s.option1 = o.overrides.option1;
  if (o.overrides.option3) s.option3 = o.overrides.option3;
  for (auto field : {&pelmak::MainSettings::check1, &pelmak::MainSettings::check2, &pelmak::MainSettings::check3,
                     &pelmak::MainSettings::check4, &pelmak::MainSettings::check5})
    if ((o.overrides.*field).has_value()) s.*field = o.overrides.*field;
  // A plain string cannot tell "not given" from empty, so the paths, the folder and the name go by
  // their flags.
  if (o.text_before_given) s.text_before_path = o.overrides.text_before_path;
  if (o.text_behind_given) s.text_behind_path = o.overrides.text_behind_path;
  if (o.output_folder_given) s.output_folder = o.overrides.output_folder;
  if (o.output_file_name_given) {
    s.output_file_name = o.overrides.output_file_name;
    // A form that neither the options nor the settings name counts as CSV: "report" becomes
    // "report.csv".
    if (o.append_extension) s.output_file_name += s.option1.value_or(false) ? ".txt" : ".csv";
  }
}

}  // namespace cli
