#include "cli/list_options.h"

#include <filesystem>
#include <string_view>

#include "common/file_failure.h"
#include "common/program_folder.h"
#include "pelmak/engine/exclude_file.h"
#include "pelmak/engine/exclude_patterns.h"

namespace cli {
namespace {

// A path made absolute against `cwd` and cleaned of "." and ".." without
// following links, so that a folder's name shows as the user typed it.
std::string Absolute(const std::string& path, const std::string& cwd) {
  if (path.empty()) return path;
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(cwd) / p;
  std::string clean = p.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

struct Switch {
  const char* name;
  const pelmak::MainSettingKey& key;  // a check or choice key
  bool value;
};

// Each plain option sets one control's state.
const Switch kSwitches[] = {
    {"--txt", pelmak::kOutputFormKey, true},       {"--csv", pelmak::kOutputFormKey, false},
    {"--path-form", pelmak::kFolderNamingKey, true}, {"--name-only", pelmak::kFolderNamingKey, false},
    {"--dates", pelmak::kCheck1Key, true},         {"--no-dates", pelmak::kCheck1Key, false},
    {"--ext", pelmak::kCheck2Key, true},           {"--no-ext", pelmak::kCheck2Key, false},
    {"--no-before", pelmak::kCheck3Key, false},    {"--no-behind", pelmak::kCheck4Key, false},
    {"--archives", pelmak::kCheck5Key, true},      {"--no-archives", pelmak::kCheck5Key, false},
};

}  // namespace

std::optional<ListOptions> ParseListOptions(const Args& args, const std::string& cwd, std::string& error) {
  ListOptions o;
  bool folders_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (folders_only || arg.empty() || arg[0] != '-' || arg == "-") {
      o.target_folders.push_back(Absolute(arg, cwd));
      o.run_given = true;
      continue;
    }
    if (arg == "--") {
      folders_only = true;
      continue;
    }
    // "--name=value" and "--name value" alike.
    std::string name = arg;
    std::optional<std::string> value;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto TakeValue = [&](const char* what) -> bool {
      if (value) return true;
      if (i + 1 >= args.size()) {
        error = name + " needs " + what;
        return false;
      }
      value = args[++i];
      return true;
    };

    bool matched = false;
    for (const Switch& s : kSwitches) {
      if (name != s.name) continue;
      if (value) {
        error = name + " takes no value";
        return std::nullopt;
      }
      o.overrides.*s.key.state = s.value;
      o.run_given = matched = true;
    }
    if (matched) continue;

    if (name == "--before" || name == "--behind") {
      if (!TakeValue("a file")) return std::nullopt;
      const bool before = name == "--before";
      (before ? o.overrides.check3 : o.overrides.check4) = true;
      (before ? o.overrides.text_before_path : o.overrides.text_behind_path) = Absolute(*value, cwd);
      (before ? o.text_before_given : o.text_behind_given) = true;
    } else if (name == "-o" || name == "--output") {
      if (!TakeValue("a file or folder")) return std::nullopt;
      const std::string path = Absolute(*value, cwd);
      if (path.empty()) {
        error = name + " needs a file or folder";
        return std::nullopt;
      }
      o.output_folder_given = true;
      if (value->back() == '/' || rp::IsFolder(path)) {
        o.overrides.output_folder = rp::WithTrailingSlash(path);
      } else {
        // The window's output path is the folder and the name joined.
        o.overrides.output_folder = rp::WithTrailingSlash(rp::ParentOf(path));
        o.overrides.output_file_name = path.substr(path.rfind('/') + 1);
        o.output_file_name_given = true;
      }
    } else if (name == "--exclude") {
      if (!TakeValue("a pattern")) return std::nullopt;
      if (const auto problem = pelmak::ExcludePatterns::Problem(*value)) {
        error = name + " '" + *value + "': " + *problem;
        return std::nullopt;
      }
      o.exclude_patterns.push_back(*value);
    } else if (name == "--exclude-from") {
      if (!TakeValue("a file")) return std::nullopt;
      const pelmak::ExcludeFile file = pelmak::ReadExcludeFile(Absolute(*value, cwd), false);
      if (file.failure || !file.problem.empty()) {
        error = name + " '" + *value + "': " + (file.failure ? file.failure.description : file.problem);
        return std::nullopt;
      }
      o.exclude_patterns.insert(o.exclude_patterns.end(), file.patterns.begin(), file.patterns.end());
    } else if (name == "--exclude-litter" && !value) {
      o.exclude_litter = true;
    } else if (name == "--one-file-system" && !value) {
      o.one_file_system = true;
    } else if (name == "--settings") {
      if (!TakeValue("a folder")) return std::nullopt;
      o.settings_folder = rp::WithTrailingSlash(Absolute(*value, cwd));
      continue;
    } else if (name == "--no-settings" && !value) {
      o.no_settings = true;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
    o.run_given = true;
  }
  if (o.no_settings && o.settings_folder) {
    error = "--settings and --no-settings exclude each other";
    return std::nullopt;
  }
  return o;
}

void ApplyListOptions(const ListOptions& o, pelmak::MainSettings& s) {
  for (const Switch& sw : kSwitches)
    if ((o.overrides.*sw.key.state).has_value()) s.*sw.key.state = o.overrides.*sw.key.state;
  // The loop above also sets the box that --before and --behind check.
  if (o.text_before_given) s.text_before_path = o.overrides.text_before_path;
  if (o.text_behind_given) s.text_behind_path = o.overrides.text_behind_path;
  if (o.output_folder_given) s.output_folder = o.overrides.output_folder;
  if (o.output_file_name_given) s.output_file_name = o.overrides.output_file_name;
}

}  // namespace cli
