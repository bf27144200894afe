// pelorin-cli catalog: the catalogue of every disk, from the command line.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/compare.h"
#include "catalog/export_source.h"
#include "catalog/import.h"
#include "catalog/scan.h"
#include "catalog/search.h"
#include "cli/commands.h"
#include "cli/run_output.h"
#include "cli/terminal.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "pelmak/engine/archive_library.h"
#include "pelmak/engine/list_layout.h"
#include "pelmak/engine/work_pool.h"

namespace cli {

namespace {

// Turns the arguments after "catalog" into one run of a subcommand on the catalogue and gives back
// the process's exit status. RunCatalog picks the entry in the Subcommands table, Parse checks the
// arguments against that entry and fills a Parsed, and the subcommand's function reads its options
// and operands from there. Usage errors are reported before the catalogue is opened. Results go to
// standard output, while messages, totals and progress go to standard error, so the results can be
// piped. A cancel travels up as catalog::Cancelled, or for an export as a flag in its outcome, and
// becomes the exit status for an interrupted run.
constexpr int kNothing = 1;
constexpr int kError = 2;


// What the command line held once checked. RunCatalog puts an early --catalog in first and Parse
// adds the rest to the same object, which is how one given in both places is noticed.
struct Parsed {
  std::map<std::string, std::vector<std::string>> options;  // by "--" and the long name
  std::vector<std::string> operands;
  // Works for plain flags too: Parse stores an empty string for an option without a value, so the
  // key exists either way.
  bool Has(const std::string& n) const { return options.count(n) > 0; }
  // The last value given, or `fallback` when the option is absent. back() needs a list that is not
  // empty, which holds because a key is only created together with its first value.
  std::string One(const std::string& n, const std::string& fallback = "") const {
    const auto it = options.find(n);
    return it == options.end() ? fallback : it->second.back();
  }
  // For the repeatable options, in the order given; an absent option gives an empty list, which
  // callers take as no restriction.
  std::vector<std::string> All(const std::string& n) const {
    const auto it = options.find(n);
    return it == options.end() ? std::vector<std::string>{} : it->second;
  }
};

// One option of a subcommand: as help shows it, and whether it may be given more than once.
struct SubOption {
  // doc.value is null for a flag; otherwise it names the value in the help and in errors, and
  // makes Parse demand one. doc.letter is 0 when there is only the long form.
  OptionHelp doc;
  bool repeatable = false;
};

// A subcommand, declared once: its parsing, its checks and its help come from this.
struct Subcommand {
  const char* name;
  const char* synopsis;
  const char* summary;  // marked for translation
  std::vector<SubOption> options;
  const char* operand;  // what a missing operand is called
  size_t min_operands;
  // SIZE_MAX stands for no upper limit.
  size_t max_operands;
  // This also takes the short options away from the subcommand: under search "-h" is an excluded
  // word, and only "--help" shows the help.
  bool dash_operands;  // "-word" is an operand (search's exclusion), not an option
};

// Every subcommand takes it, before the subcommand's name or after.
const OptionHelp kCatalogOption{"catalog", 0, "FILE",
                                N_("the catalogue (default: $XDG_DATA_HOME/pelorin-suite/catalog.sqlite)")};

// The table is built on the first call and kept for the life of the process, so the pointers
// FindSubcommand hands out, and those Parse takes to its options, stay valid. The texts are only
// marked with N_ here and are translated by Tr when printed, since the language must be known by
// then.
const std::vector<Subcommand>& Subcommands() {
  const SubOption json{{"json", 0, nullptr, N_("one JSON object a line")}};
  const SubOption count{{"count", 0, nullptr, N_("print the number found only")}};
  const SubOption limit{{"limit", 0, "N", N_("show at most N")}};
  const SubOption volume{{"volume", 0, "NAME", N_("only volume NAME (repeatable)")}, true};
  const SubOption min_size{{"min-size", 0, "SIZE", N_("at least SIZE bytes (K, M, G, T)")}};
  // Each entry follows the field order of Subcommand. A new entry also needs its branch in
  // RunCatalog, whose last line runs Duplicates for a name no branch has claimed.
  static const std::vector<Subcommand> all = {
      {"add", "[--name NAME] [--archive-contents] FOLDER...",
       N_("store every level below the folders as one volume, replacing one of that name"),
       {{{"name", 0, "NAME", N_("the volume's name (default: the file system's label, else the folder's)")}},
        {{"archive-contents", 0, nullptr, N_("store the members of ZIP, RAR, LZH, 7z and tar archives too")}}},
       "FOLDER", 1, SIZE_MAX, false},
      {"import", "[--name NAME] LIST...", N_("store list files that Pelorin wrote (TXT or CSV) as one volume"),
       {{{"name", 0, "NAME", N_("the volume's name")}}}, "LIST", 1, SIZE_MAX, false},
      {"volumes", "", N_("show the volumes of the catalogue"), {}, "", 0, 0, false},
      {"remove", "NAME", N_("remove the volume NAME"), {}, "NAME", 1, 1, false},
      {"search", "[OPTION...] QUERY",
       N_("the entries whose name holds every word of QUERY (\"two words\" is one word, -word excludes)"),
       {{{"exact", 0, nullptr, N_("match case, width, katakana and hiragana exactly")}},
        {{"path", 0, nullptr, N_("a word may be in a folder above")}},
        volume,
        {{"ext", 0, "LIST", N_("only these extensions (jpg,png; repeatable)")}, true},
        min_size,
        {{"max-size", 0, "SIZE", N_("at most SIZE bytes")}},
        {{"newer", 0, "DATE", N_("modified at or after DATE (2024-01-31 [12:30])")}},
        {{"older", 0, "DATE", N_("modified before DATE")}},
        {{"kind", 0, "KIND", N_("file, folder or member (of an archive)")}},
        json,
        count,
        limit},
       "QUERY", 1, SIZE_MAX, true},
      {"missing", "VOLUME --from VOLUME... [OPTION...]", N_("the files of VOLUME that none of the others holds"),
       {{{"from", 0, "VOLUME", N_("a volume to look in (repeatable, needed)")}, true},
        {{"by", 0, "KEY", N_("match by name+size (default), path or name")}},
        json,
        count,
        limit},
       "VOLUME", 1, 1, false},
      {"duplicates", "[--volume NAME]... [--min-size SIZE] [--json]",
       N_("files of the same name and size in two or more places, most bytes first"),
       {volume, min_size, json}, "", 0, 0, false},
      {"export", "--format FORMAT [--volume NAME]... [--bom] [-o FILE|-] [LIST...]",
       N_("every entry of the volumes (all when none is named), or of list files read without the catalogue"),
       {{{"format", 0, "FORMAT", N_("csv (UTF-8), jsonl, or html (one page that browses and searches)")}},
        volume,
        {{"bom", 0, nullptr, N_("a byte order mark before the CSV")}},
        {{"output", 'o', "FILE", N_("the file, or - for standard output (the default)")}}},
       "", 0, SIZE_MAX, false},
  };
  return all;
}

// Null for an unknown name. Callers that pass a literal dereference the result unchecked, so those
// literals must match the names in the table.
const Subcommand* FindSubcommand(const std::string& name) {
  for (const Subcommand& s : Subcommands())
    if (name == s.name) return &s;
  return nullptr;
}

// For the help only: --catalog is added here because it is not in the table's own lists, and Parse
// looks for it separately.
std::vector<OptionHelp> OptionsOf(const Subcommand& sc) {
  std::vector<OptionHelp> docs;
  for (const SubOption& o : sc.options) docs.push_back(o.doc);
  docs.push_back(kCatalogOption);
  return docs;
}

// "pelorin-cli catalog SUB: MESSAGE" and the hint to the subcommand's help; returns kUsage.
int SubUsageError(const Subcommand& sc, const std::string& message) {
  std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", sc.name, message.c_str());
  std::fprintf(stderr, Tr("Try 'pelorin-cli catalog %s --help' for more information.\n"), sc.name);
  return kUsage;
}

void PrintCatalogExitStatus(std::FILE* out) {
  std::fputs(Tr("Exit status:\n"
                "  0    done (search, missing, duplicates: found something)\n"
                "  1    search, missing, duplicates: found nothing\n"
                "  2    wrong arguments, or the run failed\n"
                "  130  cancelled by Ctrl+C; the catalogue is unchanged\n"),
             out);
}

// Goes to `out`, which is standard output for a help that was asked for. The first line uses the
// same format string as PrintCatalogHelp, with "catalog " joined to the name, so one translation
// serves both.
void PrintSubcommandHelp(const Subcommand& sc, std::FILE* out) {
  std::fprintf(out, Tr("Usage: pelorin-cli %s %s\n"), (std::string("catalog ") + sc.name).c_str(), sc.synopsis);
  std::fprintf(out, "%s\n", Tr(sc.summary));
  std::vector<OptionHelp> options = OptionsOf(sc);
  options.push_back(HelpOption());
  std::fputs(Tr("\nOptions:\n"), out);
  PrintOptions(options, out);
  std::fputs("\n", out);
  PrintCatalogExitStatus(out);
}

// Shown for --help or -h before a subcommand's name; the options of each subcommand are left to
// its own help. A synopsis may be empty, as for "volumes", and then the space before it is left
// out too.
void PrintCatalogHelp(std::FILE* out) {
  std::fprintf(out, Tr("Usage: pelorin-cli %s %s\n"), "catalog", "[--catalog FILE] SUBCOMMAND [ARGUMENT...]");
  std::fprintf(out, "%s\n", Tr("Keeps a catalogue of every disk, and searches it."));
  std::fputs(Tr("\nSubcommands:\n"), out);
  for (const Subcommand& s : Subcommands())
    std::fprintf(out, "  %s%s%s\n      %s\n", s.name, *s.synopsis ? " " : "", s.synopsis, Tr(s.summary));
  std::fputs(Tr("\nOptions:\n"), out);
  PrintOptions({kCatalogOption, HelpOption()}, out);
  std::fputs(Tr("\nRun 'pelorin-cli catalog SUBCOMMAND --help' for the options of a subcommand.\n"), out);
  std::fputs("\n", out);
  PrintCatalogExitStatus(out);
}

// An option as spelt, with the value given in the same argument ("--name=V", "-oV").
struct Found {
  // Points into the subcommand's list or to the static --catalog option in Parse; null until a
  // match is found.
  const SubOption* option = nullptr;
  std::string spelling;
  // Absent differs from empty: absent lets Parse take the next argument as the value, while
  // "--name=" is an empty value and an error.
  std::optional<std::string> value;
};

// Options anywhere before "--"; the operands in order. Returns "" or the usage error;
// `help` when --help was asked for.
std::string Parse(const Subcommand& sc, const Args& args, size_t from, Parsed& p, bool& help) {
  // Wraps --catalog, which is in no subcommand's list, so that it passes through the same checks
  // as the others. It is not repeatable, and RunCatalog may already have stored one, so a second
  // is refused here.
  static const SubOption catalog{kCatalogOption};
  bool options_end = false;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" ends the options; a later one is an operand like any other word.
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" is too short to be an option and counts as an operand. Long options are still
    // recognised where dash_operands is set, since they fail the a[1] test.
    if (options_end || a.size() < 2 || a[0] != '-' || (a[1] != '-' && sc.dash_operands)) {
      p.operands.push_back(a);
      continue;
    }
    Found f;
    if (a[1] == '-') {
      // The first '=' splits name and value, so the value may hold more of them: "--name=a=b"
      // gives the name "name", from substr(2, 6 - 2), and the value "a=b".
      const size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      f.spelling = "--" + name;
      if (eq != std::string::npos) f.value = a.substr(eq + 1);
      for (const SubOption& o : sc.options)
        if (name == o.doc.name) f.option = &o;
      if (name == kCatalogOption.name) f.option = &catalog;
      // Tried after the subcommand's own options, and stored nowhere: `help` is its only trace.
      if (!f.option && name == "help") {
        if (f.value) return Format(Tr("%s takes no value"), f.spelling.c_str());
        help = true;
        continue;
      }
    } else {
      // The spelling is cut to two characters and the rest is the value, so "-oout.csv" gives "-o"
      // and "out.csv". Several letters in one argument are not split into several options.
      f.spelling = a.substr(0, 2);
      for (const SubOption& o : sc.options)
        if (o.doc.letter == a[1]) f.option = &o;
      if (!f.option && a[1] == 'h' && a.size() == 2) {
        help = true;
        continue;
      }
      if (f.option && a.size() > 2) {
        // The message names the whole argument here, because the letter itself is known and what
        // follows it is what cannot be taken.
        if (!f.option->doc.value) return Format(Tr("unknown option %s"), a.c_str());
        f.value = a.substr(2);
      }
    }
    if (!f.option) return Format(Tr("unknown option %s"), f.spelling.c_str());
    if (!f.option->doc.value && f.value) return Format(Tr("%s takes no value"), f.spelling.c_str());
    // The next argument is taken whatever it looks like, which is what lets "-o -" name standard
    // output. The ++i keeps the loop from reading it again as an operand or option.
    if (f.option->doc.value && !f.value) {
      if (i + 1 < args.size()) f.value = args[++i];
    }
    // Catches both an option at the very end and an empty value. Code that runs later can
    // therefore rely on a value option that is present being non-empty.
    if (f.option->doc.value && (!f.value || f.value->empty()))
      return Format(Tr("%s needs %s"), f.spelling.c_str(), f.option->doc.value);
    // Stored under the long name however it was spelt, so "-o" and "--output" count as the same
    // option and the subcommands look up one key.
    const std::string key = std::string("--") + f.option->doc.name;
    if (!f.option->repeatable && p.Has(key)) return Format(Tr("%s is given twice"), f.spelling.c_str());
    p.options[key].push_back(f.value.value_or(""));
  }
  // Help comes before the operand checks, so "add --help" works without a folder.
  if (help) return {};
  if (p.operands.size() < sc.min_operands) return Format(Tr("%s is needed"), sc.operand);
  // With at most max_operands allowed, the one at that index is the first too many, and it is the
  // one the message names.
  if (p.operands.size() > sc.max_operands)
    return Format(Tr("unexpected argument %s"), Quote(p.operands[sc.max_operands]).c_str());
  return {};
}

// strtod reads the number and leaves `end` at the unit, which is compared without regard to case
// and with or without a trailing B. "1.5K" and "1.5kb" both give 1.5 * 1024 = 1536. A space before
// the unit makes it unknown and the text is refused. `out` is left alone when false is returned.
bool ParseSize(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno || end == s.c_str() || v < 0) return false;
  std::string unit(end);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "KB" becomes "K", but a lone "B" is kept and accepted below as plain bytes.
  if (!unit.empty() && unit.back() == 'B' && unit.size() > 1) unit.pop_back();
  double m = 1;
  if (unit == "K") m = 1024.0;
  else if (unit == "M") m = 1024.0 * 1024;
  else if (unit == "G") m = 1024.0 * 1024 * 1024;
  else if (unit == "T") m = 1024.0 * 1024 * 1024 * 1024;
  else if (!unit.empty() && unit != "B") return false;
  // A fraction of a byte is dropped: "1.5" gives 1.
  out = static_cast<int64_t>(v * m);
  return true;
}

// "2024-01-31" or "2024/01/31", with " 12:30[:00]" or "T12:30[:00]" if wanted; local time.
bool ParseDate(const std::string& s, int64_t& out) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  char sep1, sep2;
  int n = 0;
  // %n stores how many characters were read and is not counted in the result, hence 5 and not 6.
  // The separators are read as characters and compared afterwards, so "2024-01/31" is refused.
  if (std::sscanf(s.c_str(), "%d%c%d%c%d%n", &y, &sep1, &mo, &sep2, &d, &n) != 5 || sep1 != sep2 ||
      (sep1 != '-' && sep1 != '/'))
    return false;
  const std::string rest = s.substr(static_cast<size_t>(n));
  if (!rest.empty()) {
    int m = 0;
    // The +1 steps over the separator, which is tested after the scan. " 12:30" converts two
    // numbers and leaves the seconds at 0; " 12:30:15" converts three.
    if (std::sscanf(rest.c_str() + 1, "%d:%d%n:%d%n", &h, &mi, &m, &se, &m) < 2 || (rest[0] != ' ' && rest[0] != 'T'))
      return false;
  }
  out = catalog::LocalSeconds({y, mo, d, h, mi, se});
  return mo >= 1 && mo <= 12 && d >= 1 && d <= 31;
}

// Local time for people to read, with the hour not padded: "2024/01/31 9:05:00". "-" stands for a
// time that is not known or cannot be converted.
std::string DateText(int64_t t) {
  if (t == catalog::kNoTime) return "-";
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Callers test for kNoTime first, as there is no special text for it here; PrintHit writes null in
// that case.
std::string IsoDate(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return "";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s = buf;
  // strftime gives the zone as "+0900"; the colon goes in before the last two digits and makes it
  // "+09:00".
  if (s.size() > 5) s.insert(s.size() - 2, ":");
  return s;
}

// An inexact size is shown as the list wrote it, after "~", rather than as a count of bytes that
// would look precise.
std::string SizeShown(const catalog::EntryView& e) {
  if (!e.size_exact) return "~" + std::string(e.size_text);
  return std::to_string(e.size);
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (char ch : utf8) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 on and would then pass
    // the test for values below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out.append(buf);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

// Control characters of a name would break the one-hit-a-line output.
void AppendPrintable(std::string& out, std::string_view utf8) {
  const size_t from = out.size();
  out.append(utf8);
  for (size_t i = from; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7F) out[i] = '?';
}

std::string Printable(std::string_view utf8) {
  std::string s;
  AppendPrintable(s, utf8);
  return s;
}

// Prints one hit as a single line, as JSON or as "VOLUME:PATH", size and date parted by tabs.
// Search and Missing share it, so a change to the format shows in both.
void PrintHit(const catalog::Hit& h, bool json) {
  const catalog::EntryView& e = *h.entry;
  std::string line;
  if (json) {
    line = "{\"volume\":";
    AppendJsonString(line, h.volume->name);
    line += ",\"path\":";
    AppendJsonString(line, e.path);
    line += ",\"name\":";
    AppendJsonString(line, e.text);
    line += ",\"kind\":\"" + std::string(catalog::KindText(e.kind)) + "\"";
    line += ",\"size\":" + std::to_string(e.size);
    line += std::string(",\"size_exact\":") + (e.size_exact ? "true" : "false");
    // size_text is present only when size_exact is false, so a reader of the JSON must look at
    // size_exact first.
    if (!e.size_exact) {
      line += ",\"size_text\":";
      AppendJsonString(line, e.size_text);
    }
    // The modification time if known, else btime; the text form below makes the same choice.
    const int64_t t = e.mtime != catalog::kNoTime ? e.mtime : e.btime;
    line += ",\"modified\":";
    if (t == catalog::kNoTime) {
      line += "null";
    } else {
      AppendJsonString(line, IsoDate(t));
    }
    // A negative count means there is none to give, which is null in the JSON and not 0, the count
    // of an empty archive.
    line += ",\"archive_entries\":" + (e.archive_entries < 0 ? std::string("null") : std::to_string(e.archive_entries));
    line += "}\n";
  } else {
    line = Printable(h.volume->name) + ":" + Printable(e.path) + "\t" + SizeShown(e) + "\t" +
           DateText(e.mtime != catalog::kNoTime ? e.mtime : e.btime) + "\n";
  }
  // The line is written by its length and not as a C string, so the writing does not depend on its
  // bytes.
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Entries so far and their rate, on one line of a terminal.
class Progress {
 public:
  // Without a terminal on standard error no thread is started, which keeps the progress out of
  // logs and pipes. The thread starts in the body, once every member it reads has been set up.
  explicit Progress(std::atomic<uint64_t>& count) : count_(count), shown_(::isatty(2)) {
    if (!shown_) return;
    thread_ = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      while (!done_.load()) {
        // The flag is looked at once in each round, so Stop may wait about 200 ms for the thread
        // to notice.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t n = count_.load();
        std::fprintf(stderr, "\r%" PRIu64 " entries, %.0f a second ", n, s > 0 ? n / s : 0.0);
      }
    });
  }
  ~Progress() { Stop(); }
  // Does nothing when no thread was started or it has been joined already, so it may be called
  // more than once. The line is erased only after the join, or the thread could draw it again.
  void Stop() {
    if (!thread_.joinable()) return;
    done_.store(true);
    thread_.join();
    std::fprintf(stderr, "\r\033[K");
  }

 private:
  std::atomic<uint64_t>& count_;
  bool shown_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A catalogue named by the user wins over the default path.
std::string CatalogPath(const Parsed& p) { return p.One("--catalog", catalog::DefaultCatalogPath()); }

// The volume's name: --name, else what the scan or the list gave; "" when there is none.
std::string VolumeName(const Parsed& p, const catalog::VolumeInfo& info) {
  return p.Has("--name") ? p.One("--name") : info.name;
}

void NoName(const char* what) {
  std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", what, Tr("the volume needs a name (--name)"));
}

// The last step of add and import. The flag is checked just before the commit because StoreTree
// may have finished before a Ctrl+C came; throwing here leaves the volume uncommitted. The name is
// passed in for the message only.
int Stored(catalog::Catalog& c, catalog::VolumeWriter& w, const std::string& name) {
  if (Interrupted()) throw catalog::Cancelled{};
  w.Commit();
  const auto stored = static_cast<unsigned long long>(w.Count());
  std::fprintf(stderr, "%s: %s\n", name.c_str(),
               Format(TrN("%llu entry stored in %s", "%llu entries stored in %s", stored), stored, c.path().c_str())
                   .c_str());
  return kSuccess;
}

// Stores a tree that is already whole, so StoreTree gets no progress object. The name is settled
// before the catalogue is opened, so a missing one is reported without touching it.
int Store(const Parsed& p, catalog::TreeNode& root, catalog::VolumeInfo info, const char* what) {
  info.name = VolumeName(p, info);
  if (info.name.empty()) {
    NoName(what);
    return kError;
  }
  catalog::Catalog c(CatalogPath(p), true);
  catalog::VolumeWriter w(c, info);
  catalog::StoreTree(w, root, InterruptFlag());
  return Stored(c, w, info.name);
}

// Walks the folders and stores them at the same time. ScanFolders is given the store callback, the
// callback runs StoreTree on the growing tree, and nothing is committed until Stored, after each
// way of failing has been looked at.
int Add(const Parsed& p) {
  std::atomic<uint64_t> seen{0};
  catalog::ScanOptions o;
  o.archive_contents = p.Has("--archive-contents");
  // Without libarchive every archive would be stored with no members, and
  // the add would look whole.
  if (o.archive_contents && !pelmak::LoadArchiveLibrary()) {
    std::fprintf(stderr, "pelorin-cli catalog add: %s\n",
                 Tr("--archive-contents needs libarchive (libarchive.so.13), which cannot be loaded"));
    return kError;
  }
  o.cancel = InterruptFlag();
  o.entries_seen = &seen;
  // Stored while it is walked: each top folder as soon as it is whole. The
  // commit waits for the walk, so a walk that fails commits nothing.
  std::unique_ptr<catalog::Catalog> c;
  // Built on *c and declared after it, so it is destroyed first.
  std::unique_ptr<catalog::VolumeWriter> w;
  std::string name;
  bool unnamed = false;
  std::exception_ptr store_error;
  // Leaves its result in the variables outside: the name, `unnamed` or `store_error`. Whenever it
  // gives up it calls Abandon, so that the walk does not go on for a tree nobody will store.
  o.store = [&](const catalog::VolumeInfo& scanned, const catalog::TreeNode& root, catalog::TreeProgress& units) {
    catalog::VolumeInfo info = scanned;
    // Kept outside as well, since `info` ends with the callback and Stored needs the name for its
    // message.
    info.name = name = VolumeName(p, scanned);
    if (name.empty()) {
      unnamed = true;
      units.Abandon();
      return;
    }
    // An exception is kept here and thrown again after the walk has returned, so it does not pass
    // through ScanFolders. The Abandon below matters when opening the catalogue or making the
    // writer fails: StoreTree, which abandons by itself, has not started then.
    try {
      c = std::make_unique<catalog::Catalog>(CatalogPath(p), true);
      w = std::make_unique<catalog::VolumeWriter>(*c, info);
      catalog::StoreTree(*w, root, InterruptFlag(), &units);
    } catch (...) {
      store_error = std::current_exception();
      units.Abandon();
    }
  };
  catalog::ScanResult r;
  {
    Progress progress(seen);
    r = catalog::ScanFolders(p.operands, o);
  }
  if (r.cancelled) throw catalog::Cancelled{};
  // Looked at before store_error: when the reading fails StoreTree throws Cancelled, and
  // rethrowing that first would report a cancel in place of the real failure.
  if (!r.failure.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog add: %s\n",
                 Format(Tr("%s; the catalogue is unchanged"), r.failure.c_str()).c_str());
    return kError;
  }
  if (unnamed) {
    NoName("add");
    return kError;
  }
  // Brings errors of the catalogue to the handlers in RunCatalog, with their type kept.
  if (store_error) std::rethrow_exception(store_error);
  // The tree is not needed any more: it is freed beside the commit.
  std::thread free_tree([root = std::move(r.root)]() mutable { root = catalog::TreeNode(); });
  // Destroying a thread that is still joinable ends the process, so it is joined here also when
  // Stored throws.
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{free_tree};
  return Stored(*c, *w, name);
}

// The lists are read whole before anything is stored, so a list that cannot be read ends the run
// before the catalogue is opened.
int Import(const Parsed& p) {
  catalog::ImportResult r = catalog::ImportLists(p.operands);
  if (!r.failure.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog import: %s\n",
                 Format(Tr("%s; the catalogue is unchanged"), r.failure.c_str()).c_str());
    return kError;
  }
  return Store(p, r.root, r.info, "import");
}

// Columns on a terminal: East Asian wide and full-width characters take two.
size_t Columns(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    size_t n = 1;
    // The first byte tells the length and gives the top bits; each following byte adds six. For E3
    // 81 82 that is 0x3, then 0xC1, then 0x3042, which falls in a wide range.
    if (c >= 0xF0) { cp = c & 0x07; n = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; n = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; n = 2; }
    // The bound on i + k keeps a sequence cut short at the end from being read past it.
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    // A byte that can only continue a character, met where one should start, takes no column.
    if ((c & 0xC0) == 0x80) continue;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

// A negative number means the figure is not known.
std::string Figure(int64_t bytes) { return bytes < 0 ? "-" : pelmak::SizeText(bytes); }

// Gathers all rows before printing any, since a column's width depends on its widest cell, the
// heading included.
int Volumes(const Parsed& p) {
  catalog::Catalog c(CatalogPath(p), false);
  std::vector<std::vector<std::string>> rows = {{"name", "root", "scanned", "files", "size", "free"}};
  for (const catalog::VolumeInfo& v : c.Volumes()) {
    // A volume made from several folders has them parted by line ends; the first is shown with the
    // number of the others: "/a\n/b\n/c" becomes "/a (+2)".
    std::string root = v.root.substr(0, v.root.find('\n'));
    if (root.size() < v.root.size())
      root += " (+" + std::to_string(std::count(v.root.begin(), v.root.end(), '\n')) + ")";
    if (v.from_list) root = "list " + root;
    rows.push_back({Printable(v.name), Printable(root), DateText(v.scanned), std::to_string(v.files),
                    (v.from_list ? "~" : "") + Figure(v.bytes), Figure(v.free_bytes)});
  }
  // One width for each cell of the heading; a new column needs this number raised, or the loop
  // below writes past the end.
  std::vector<size_t> width(6, 0);
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], Columns(r[i]));
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      const size_t pad = width[i] - Columns(r[i]);
      // The columns from the fourth on are figures and are set to the right. A last column set to
      // the left would get no padding, so that lines do not end in spaces.
      const bool right = i >= 3;
      if (right) line.append(pad, ' ');
      line += r[i];
      if (!right && i + 1 < r.size()) line.append(pad, ' ');
      if (i + 1 < r.size()) line += "  ";
    }
    std::printf("%s\n", line.c_str());
  }
  return kSuccess;
}

// "no volume named 'NAME'" for `what`.
void NoVolume(const char* what, const std::string& name) {
  std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", what,
               Format(Tr("no volume named %s"), Quote(name).c_str()).c_str());
}

// Catalog's second argument is true in the subcommands that change the catalogue and false in
// those that only read it. A false result from Remove is reported as no volume of that name.
int Remove(const Parsed& p) {
  catalog::Catalog c(CatalogPath(p), true);
  if (c.Remove(p.operands[0])) return kSuccess;
  NoVolume("remove", p.operands[0]);
  return kNothing;
}

// -1 means no limit and is what an absent option gives. The whole value must be a number: "10x"
// leaves `end` at the x and is refused. 0 is accepted and shows nothing.
bool Limit(const Parsed& p, int64_t& limit) {
  limit = -1;
  if (!p.Has("--limit")) return true;
  char* end = nullptr;
  limit = std::strtoll(p.One("--limit").c_str(), &end, 10);
  return *end == '\0' && limit >= 0;
}

// A value an option cannot take, as a usage error.
int NotUnderstood(const char* what, const char* option, const std::string& value) {
  return SubUsageError(*FindSubcommand(what), Format(Tr("%s %s is not understood"), option, Quote(value).c_str()));
}

// Fills the query from the options, checks it, and only then opens the catalogue. The exit status
// tells whether anything was found, also with --count.
int Search(const Parsed& p) {
  catalog::SearchQuery q;
  std::string query;
  // The operands become one text before parsing, so "foo -bar" means the same as one argument or
  // as two.
  for (const std::string& o : p.operands) query += (query.empty() ? "" : " ") + o;
  if (const std::string bad = catalog::ParseQuery(query, q); !bad.empty()) {
    return SubUsageError(*FindSubcommand("search"), bad);
  }
  q.exact = p.Has("--exact");
  q.path = p.Has("--path");
  q.volumes = p.All("--volume");
  for (const std::string& list : p.All("--ext")) {
    size_t start = 0;
    // Takes the pieces between commas, dropping a leading dot and empty pieces: "jpg,,.png" gives
    // "jpg" and "png". At the last piece `comma` is set to the size, so `start` ends up beyond it
    // and the loop stops.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      std::string e = list.substr(start, comma - start);
      if (!e.empty() && e[0] == '.') e.erase(0, 1);
      if (!e.empty()) q.extensions.push_back(e);
      start = comma + 1;
    }
  }
  auto bad = [](const char* what, const std::string& v) { return NotUnderstood("search", what, v); };
  if (p.Has("--min-size") && !ParseSize(p.One("--min-size"), q.min_size)) return bad("--min-size", p.One("--min-size"));
  if (p.Has("--max-size") && !ParseSize(p.One("--max-size"), q.max_size)) return bad("--max-size", p.One("--max-size"));
  if (p.Has("--newer") && !ParseDate(p.One("--newer"), q.newer)) return bad("--newer", p.One("--newer"));
  if (p.Has("--older") && !ParseDate(p.One("--older"), q.older)) return bad("--older", p.One("--older"));
  if (p.Has("--kind")) {
    const std::string k = p.One("--kind");
    if (k == "file") q.kind = catalog::Kind::File;
    else if (k == "folder") q.kind = catalog::Kind::Folder;
    else if (k == "member") q.kind = catalog::Kind::Member;
    else return bad("--kind", k);
  }
  if (!Limit(p, q.limit)) return bad("--limit", p.One("--limit"));
  // Options alone do not make a query; a query of excluded words only is allowed.
  if (q.words.empty() && q.excluded.empty()) {
    return SubUsageError(*FindSubcommand("search"), Tr("the query holds no word"));
  }
  catalog::Catalog c(CatalogPath(p), false);
  const bool count = p.Has("--count"), json = p.Has("--json");
  // Checked one by one beforehand, so that a mistyped name is an error and does not look like a
  // search that found nothing.
  for (const std::string& v : q.volumes) {
    if (!c.FindVolume(v)) {
      NoVolume("search", v);
      return kError;
    }
  }
  // Left empty for --count: Search then has nothing to call for a hit, and only its total is used.
  std::function<void(const catalog::Hit&)> print;
  if (!count) print = [json](const catalog::Hit& h) { PrintHit(h, json); };
  const int64_t hits = catalog::Search(c, q, print);
  if (count) std::printf("%" PRId64 "\n", hits);
  return hits > 0 ? kSuccess : kNothing;
}

// Prints the missing files on standard output as they are found, and then their total and a figure
// for each top folder on standard error.
int Missing(const Parsed& p) {
  catalog::MatchBy by = catalog::MatchBy::NameAndSize;
  const std::string b = p.One("--by", "name+size");
  if (b == "path") by = catalog::MatchBy::Path;
  else if (b == "name") by = catalog::MatchBy::Name;
  else if (b != "name+size") {
    return SubUsageError(*FindSubcommand("missing"), Tr("--by takes name+size, path or name"));
  }
  if (!p.Has("--from")) {
    return SubUsageError(*FindSubcommand("missing"), Format(Tr("%s is needed"), "--from VOLUME"));
  }
  int64_t limit;
  if (!Limit(p, limit)) {
    return NotUnderstood("missing", "--limit", p.One("--limit"));
  }
  catalog::Catalog c(CatalogPath(p), false);
  auto find = [&](const std::string& name) {
    std::optional<catalog::VolumeInfo> v = c.FindVolume(name);
    if (!v) NoVolume("missing", name);
    return v;
  };
  // The volume and the ones to compare with are all looked up before the comparison, so a wrong
  // name ends the run before any hit is printed.
  const std::optional<catalog::VolumeInfo> volume = find(p.operands[0]);
  if (!volume) return kError;
  std::vector<catalog::VolumeInfo> others;
  for (const std::string& name : p.All("--from")) {
    std::optional<catalog::VolumeInfo> v = find(name);
    if (!v) return kError;
    others.push_back(*v);
  }
  const bool count = p.Has("--count"), json = p.Has("--json");
  // The number of files and their bytes by top folder; as a map it also gives the summary its
  // order.
  std::map<std::string, std::pair<int64_t, int64_t>> tops;
  int64_t bytes = 0, shown = 0;
  const int64_t n = catalog::FindMissing(c, *volume, others, by, [&](const catalog::Hit& h) {
    const std::string_view path = h.entry->path;
    // The search starts at 1 to pass the leading slash. "/photos/2024/a.jpg" is counted under
    // "/photos"; "/a.txt" has no second slash and is counted under "/".
    const size_t second = path.find('/', 1);
    auto& top = tops[std::string(second == std::string_view::npos ? std::string_view("/") : path.substr(0, second))];
    ++top.first;
    top.second += h.entry->size;
    bytes += h.entry->size;
    // The limit holds back only the printing; the totals above go on counting every missing file.
    if (!count && (limit < 0 || shown < limit)) {
      PrintHit(h, json);
      ++shown;
    }
  });
  if (count) std::printf("%" PRId64 "\n", n);
  // Standard output may be buffered, so it is emptied first; otherwise the summary could appear in
  // the midst of the hits or before them when both go to the same place.
  std::fflush(stdout);
  const auto missing = static_cast<unsigned long long>(n);
  const std::string size = pelmak::SizeText(bytes);
  // Sizes from a list may be inexact, so the total of such a volume is called "about".
  std::fprintf(stderr, "%s\n",
               (volume->from_list
                    ? Format(TrN("%llu file missing, about %s", "%llu files missing, about %s", missing), missing,
                             size.c_str())
                    : Format(TrN("%llu file missing, %s", "%llu files missing, %s", missing), missing, size.c_str()))
                   .c_str());
  for (const auto& [top, figures] : tops) {
    const auto files = static_cast<unsigned long long>(figures.first);
    std::fprintf(stderr, "  %s: %s\n", Printable(top).c_str(),
                 Format(TrN("%llu file, %s", "%llu files, %s", files), files, pelmak::SizeText(figures.second).c_str())
                     .c_str());
  }
  return n > 0 ? kSuccess : kNothing;
}

// Finds the groups first and then formats them in parallel, keeping their order in the output.
int Duplicates(const Parsed& p) {
  int64_t min_size = 1;  // empty files are alike without being copies
  if (p.Has("--min-size") && !ParseSize(p.One("--min-size"), min_size)) {
    return NotUnderstood("duplicates", "--min-size", p.One("--min-size"));
  }
  catalog::Catalog c(CatalogPath(p), false);
  std::vector<catalog::VolumeInfo> volumes;
  // Without --volume the whole catalogue is compared; with it, only the volumes named.
  if (p.Has("--volume")) {
    for (const std::string& name : p.All("--volume")) {
      std::optional<catalog::VolumeInfo> v = c.FindVolume(name);
      if (!v) {
        NoVolume("duplicates", name);
        return kError;
      }
      volumes.push_back(*v);
    }
  } else {
    volumes = c.Volumes();
  }
  const catalog::DuplicateGroups groups = catalog::FindDuplicates(c, volumes, min_size);
  const bool json = p.Has("--json");
  // What each folder's lines begin with, "  VOLUME:/folder/".
  std::vector<std::string> prefixes(json ? 0 : groups.Folders());
  for (size_t i = 0; i < prefixes.size(); ++i) {
    const catalog::DuplicateGroup::Place f = groups.Folder(i);
    prefixes[i] = "  " + Printable(f.volume->name) + ":" + Printable(f.folder_path) + "/";
  }
  // Appends one group to `out`. It is called by several workers at once, so it may only read what
  // it shares with them, such as `prefixes`, and write to the string it is given.
  auto format = [&](const catalog::DuplicateGroup& g, std::string& out) {
    if (json) {
      out += "{\"name\":";
      AppendJsonString(out, g.name);
      out += ",\"size\":" + std::to_string(g.size) + ",\"copies\":" + std::to_string(g.places.size()) +
             ",\"wasted\":" + std::to_string(g.Wasted()) + ",\"places\":[";
      for (size_t i = 0; i < g.places.size(); ++i) {
        if (i) out += ",";
        out += "{\"volume\":";
        AppendJsonString(out, g.places[i].volume->name);
        out += ",\"path\":";
        AppendJsonString(out, g.Path(i));
        out += "}";
      }
      out += "]}\n";
      return;
    }
    const size_t name_at = out.size();
    AppendPrintable(out, g.name);
    const size_t name_size = out.size() - name_at;
    out += "  ";
    out += std::to_string(g.size);
    out += g.size == 1 ? " byte x " : " bytes x ";
    out += std::to_string(g.places.size());
    out += ", ";
    out += pelmak::SizeText(g.Wasted());
    out += " to free\n";
    for (const catalog::DuplicateGroup::Place& place : g.places) {
      out += prefixes[place.folder];
      // The name was made printable once, at the head of the group, and is copied from there for
      // each place. It is found by position and not by pointer, because `out` may move as it
      // grows.
      out.append(out, name_at, name_size);
      out += '\n';
    }
  };
  // Pieces of the groups are written out on every core, and put out in
  // order as each is ready: one piece a worker, the next given to the
  // worker that frees its slot.
  constexpr size_t kPiece = 4096;
  // Rounded up so the last, shorter piece counts: 10000 groups give (10000 + 4095) / 4096 = 3
  // pieces, the third holding groups 8192 to 9999.
  const size_t pieces = (groups.size() + kPiece - 1) / kPiece;
  if (pieces > 0) {
    pelmak::WorkPool pool;
    const pelmak::WorkPool::WaitOnExit settle{pool};
    // The number of pieces in work or waiting to be written at one time, which bounds the memory
    // for their text however many groups there are.
    const size_t window = std::min<size_t>(pieces, pool.size());
    std::vector<std::string> texts(window);
    std::vector<char> ready(window, 0);
    std::mutex mutex;
    std::condition_variable done;
    auto submit = [&](size_t piece) {
      pool.Submit([&, piece] {
        catalog::DuplicateGroup g;
        // Piece k and piece k + window use the same slot, so the later one may be submitted only
        // when the earlier one's text has been written.
        std::string& text = texts[piece % window];
        text.clear();
        for (size_t i = piece * kPiece; i < std::min(groups.size(), (piece + 1) * kPiece); ++i) {
          groups.Get(i, g);
          format(g, text);
        }
        {
          const std::lock_guard<std::mutex> lock(mutex);
          ready[piece % window] = 1;
        }
        done.notify_all();
      });
    };
    // Counts down so that piece 0 is submitted last and taken first, as the loop below waits for
    // it before the others.
    for (size_t k = window; k-- > 0;) submit(k);  // the pool takes the newest first
    for (size_t k = 0; k < pieces; ++k) {
      const size_t slot = k % window;
      {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return ready[slot] != 0; });
        // Cleared before the slot is given out again; a mark left from the old piece would let the
        // loop write the next text before it is ready.
        ready[slot] = 0;
      }
      std::fwrite(texts[slot].data(), 1, texts[slot].size(), stdout);
      // Must come after the fwrite: the new piece clears and refills the string just written.
      if (k + window < pieces) submit(k + window);
    }
  }
  std::fflush(stdout);
  const auto found = static_cast<unsigned long long>(groups.size());
  std::fprintf(stderr, "%s\n",
               Format(TrN("%llu group of duplicates, %s could be freed", "%llu groups of duplicates, %s could be freed",
                          found),
                      found, pelmak::SizeText(groups.Wasted()).c_str())
                   .c_str());
  return found == 0 ? kNothing : kSuccess;
}

// Where an export's bytes go: standard output, or a file replaced whole at
// the end. The bytes are written on a thread of their own, so that formatting
// goes on while the system takes (and on a slow disk, throttles) the writes.
class ExportOutput {
 public:
  explicit ExportOutput(std::string path) : path_(std::move(path)) {}
  ~ExportOutput() { Stop(); }
  bool ToStdout() const { return path_ == "-"; }

  // The thread starts only when the file could be opened; after a failure there is none, and Stop
  // has nothing to join.
  rp::Failure Open() {
    if (!ToStdout()) {
      if (rp::Failure f = file_.Open(path_)) return f;
    }
    thread_ = std::thread([this] { WriteChunks(); });
    return {};
  }
  // The first failure of the writing thread comes back from a later call.
  rp::Failure Write(std::string_view bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A failure must end the wait as well: the thread returns after one, and nobody would make
    // room any more.
    room_.wait(lock, [this] { return chunks_.size() < kChunks || failure_; });
    if (failure_) return failure_;
    chunks_.emplace_back(bytes);
    ready_.notify_one();
    return {};
  }
  // Stop comes first, so the queue is written out and failure_ is final; after the join it can be
  // read without the lock. The flush shows errors that fwrite could not, as its bytes may still
  // have been in the buffer.
  rp::Failure Commit() {
    Stop();
    if (failure_) return failure_;
    if (!ToStdout()) return file_.Commit();
    return std::fflush(stdout) == 0 ? rp::Failure{} : Stdout();
  }

 private:
  // Bounds the memory held when the writing is slower than the formatting.
  static constexpr size_t kChunks = 4;
  static rp::Failure Stdout() { return rp::MakeFailure(errno, "standard output"); }

  void WriteChunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !chunks_.empty() || done_; });
      // Reached with an empty queue only when done_ is set, so the chunks still waiting at Stop
      // are written before the thread ends.
      if (chunks_.empty()) return;
      const std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
      // Writing happens without the lock, so that Write can go on filling the queue meanwhile.
      lock.unlock();
      rp::Failure f;
      if (!ToStdout()) {
        f = file_.Write(chunk);
      } else if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) {
        f = Stdout();
      }
      lock.lock();
      if (f && !failure_) failure_ = f;
      room_.notify_one();
      if (failure_) return;
    }
  }
  // done_ is set under the lock; otherwise it could change between the thread's test and its
  // sleep, and the wake-up would be lost. A second call finds no joinable thread and returns, so
  // Commit followed by the destructor is fine.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  std::string path_;
  rp::AtomicFile file_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::string> chunks_;
  bool done_ = false;
  rp::Failure failure_;
};

// Takes its entries from list files if operands are given, else from the catalogue; `reader` is
// null in the first case and decides below which export runs.
int Export(const Parsed& p) {
  catalog::ExportOptions o;
  if (!catalog::ParseExportFormat(p.One("--format"), o.format)) {
    return SubUsageError(*FindSubcommand("export"), Tr("--format csv, jsonl or html is needed"));
  }
  o.bom = p.Has("--bom");
  if (o.bom && o.format != catalog::ExportFormat::Csv) {
    return SubUsageError(*FindSubcommand("export"), Tr("--bom is for --format csv"));
  }
  if (!p.operands.empty() && (p.Has("--volume") || p.Has("--catalog"))) {
    return SubUsageError(*FindSubcommand("export"),
                         Tr("list files are read without the catalogue: --volume and --catalog go without them"));
  }
  // Everything is read and checked before the output is opened.
  catalog::ImportResult lists;
  std::unique_ptr<catalog::CatalogReader> reader;
  std::vector<catalog::VolumeInfo> volumes;
  if (!p.operands.empty()) {
    lists = catalog::ImportLists(p.operands);
    if (!lists.failure.empty()) {
      std::fprintf(stderr, "pelorin-cli catalog export: %s\n", lists.failure.c_str());
      return kError;
    }
    o.title = lists.info.name;
  } else {
    reader = std::make_unique<catalog::CatalogReader>(CatalogPath(p));
    const std::vector<catalog::VolumeInfo> all = reader->Volumes();
    const std::vector<std::string> names = p.All("--volume");
    // Kept in the order the user named them, which may differ from the catalogue's.
    for (const std::string& name : names) {
      const auto it = std::find_if(all.begin(), all.end(), [&](const auto& v) { return v.name == name; });
      if (it == all.end()) {
        NoVolume("export", name);
        return kError;
      }
      volumes.push_back(*it);
    }
    if (names.empty()) volumes = all;
    for (const catalog::VolumeInfo& v : volumes) o.title += (o.title.empty() ? "" : ", ") + v.name;
  }
  ExportOutput out(p.One("--output", "-"));
  if (rp::Failure f = out.Open()) {
    std::fprintf(stderr, "pelorin-cli catalog export: %s: %s\n", f.path.c_str(), f.description.c_str());
    return kError;
  }
  // The writer's output function refers to `out`, so `out` has to be declared first and outlive
  // it.
  auto writer = catalog::MakeExportWriter(o, [&](std::string_view bytes) { return out.Write(bytes); });
  std::atomic<uint64_t> written{0};
  catalog::ExportOutcome outcome;
  {
    Progress progress(written);
    const catalog::ExportProgress watch{&written, InterruptFlag()};
    outcome = reader ? catalog::ExportVolumes(*reader, volumes, *writer, watch)
                     : catalog::ExportLists(lists, *writer, watch);
  }
  // Returns before Commit, so the output file is not put in place.
  if (outcome.cancelled) {
    std::fprintf(stderr, "\npelorin-cli catalog export: %s\n", Tr("cancelled; nothing was written"));
    return kInterrupted;
  }
  rp::Failure f;
  // The two tests have opposite senses: an outcome is true when the export went well, a Failure is
  // true when there is one. Commit runs only after a good export, and its failure is put in the
  // outcome so that one branch below reports both.
  if (outcome && (f = out.Commit())) outcome.failure = f.path + ": " + f.description;
  if (!outcome) {
    // Only a file can be said to have nothing written: what went to standard output may already
    // have been read.
    std::fprintf(stderr, "pelorin-cli catalog export: %s\n",
                 out.ToStdout() ? outcome.failure.c_str()
                                : Format(Tr("%s; nothing was written"), outcome.failure.c_str()).c_str());
    return kError;
  }
  // With standard output there is no file to name, so nothing is reported.
  if (!out.ToStdout()) {
    const unsigned long long n = written.load();
    std::fprintf(stderr, "%s\n",
                 Format(TrN("%llu entry written to %s", "%llu entries written to %s", n), n, p.One("--output").c_str())
                     .c_str());
  }
  return kSuccess;
}

}  // namespace

// Handles what comes before the subcommand's name, lets Parse handle the rest, then runs the
// subcommand and turns its exceptions into a message and an exit status.
int RunCatalog(const Args& args) {
  // --catalog and --help may come before the subcommand's name.
  Parsed p;
  size_t at = 0;
  for (; at < args.size(); ++at) {
    const std::string& a = args[at];
    if (a == "--help" || a == "-h") {
      PrintCatalogHelp(stdout);
      return kSuccess;
    }
    if (a == "--catalog" || a.rfind("--catalog=", 0) == 0) {
      // "--catalog" has 9 characters, so a longer argument here has the '=' and its value starts
      // at 10. "--catalog=" gives an empty value and the error below, as does a "--catalog" with
      // nothing after it.
      std::string value = a.size() > 9 ? a.substr(10) : (at + 1 < args.size() ? args[++at] : std::string());
      if (value.empty()) return UsageError(kCatalogCommand, Format(Tr("%s needs %s"), "--catalog", "FILE"));
      if (p.Has("--catalog")) return UsageError(kCatalogCommand, Format(Tr("%s is given twice"), "--catalog"));
      p.options["--catalog"].push_back(value);
      continue;
    }
    // A lone "-" is not caught here and ends up as an unknown subcommand. "--" is refused, as
    // there are no operands at this level.
    if (a.size() > 1 && a[0] == '-') {
      const std::string spelling = a.substr(0, a.find('='));
      return UsageError(kCatalogCommand, Format(Tr("unknown option %s"), spelling.c_str()));
    }
    break;
  }
  if (at == args.size()) return UsageError(kCatalogCommand, Tr("a subcommand is needed"));
  const Subcommand* sc = FindSubcommand(args[at]);
  if (!sc) return UsageError(kCatalogCommand, Format(Tr("unknown subcommand %s"), Quote(args[at]).c_str()));
  bool help = false;
  // The same `p` is passed on, so a --catalog already read stays in force.
  if (const std::string error = Parse(*sc, args, at + 1, p, help); !error.empty()) return SubUsageError(*sc, error);
  if (help) {
    PrintSubcommandHelp(*sc, stdout);
    return kSuccess;
  }
  // Ctrl+C sets the flag main() has caught it on since the start, so a signal
  // that comes before the subcommand runs is not lost; SIGTERM does the same.
  struct sigaction term {};
  ::sigaction(SIGINT, nullptr, &term);
  ::sigaction(SIGTERM, &term, nullptr);
  const std::string name = sc->name;
  // Cancelled does not derive from std::exception, so without a handler of its own a cancel would
  // leave this function uncaught.
  try {
    if (name == "add") return Add(p);
    if (name == "import") return Import(p);
    if (name == "volumes") return Volumes(p);
    if (name == "remove") return Remove(p);
    if (name == "search") return Search(p);
    if (name == "missing") return Missing(p);
    if (name == "export") return Export(p);
    // What is left is "duplicates", as FindSubcommand let only names from the table through.
    return Duplicates(p);
  } catch (const catalog::Cancelled&) {
    std::fprintf(stderr, "\npelorin-cli catalog %s: %s\n", name.c_str(), Tr("cancelled; the catalogue is unchanged"));
    return kInterrupted;
  } catch (const catalog::CatalogError& e) {
    std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", name.c_str(), e.what());
    return kError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", name.c_str(), e.what());
    return kError;
  }
}

// Only --catalog is listed as an option, since the others belong to single subcommands and are
// shown by their own help. The synopsis is the same text that PrintCatalogHelp prints, so a change
// belongs in both.
const Command kCatalogCommand = {
    "catalog",
    "[--catalog FILE] SUBCOMMAND [ARGUMENT...]",
    N_("keep a catalogue of every disk, and search it"),
    N_("Keeps a catalogue of every disk, and searches it."),
    [] { return std::vector<OptionHelp>{kCatalogOption}; },
    RunCatalog,
};

}  // namespace cli
