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
#include "common/atomic_file.h"
#include "common/text.h"
#include "pelmak/engine/list_layout.h"

namespace cli {

namespace {

const char* const kCatalogHelp =
    "  catalog add [--name NAME] [--archive-contents] FOLDER...\n"
    "      Walks every level below the folders and stores them as one volume\n"
    "      (NAME: the file system's label at its root, else the folder's name);\n"
    "      a volume of that name is replaced. --archive-contents also stores the\n"
    "      members of ZIP, RAR, LZH, 7z and tar archives.\n"
    "  catalog import [--name NAME] LIST...\n"
    "      Stores list files that Pelorin wrote (TXT or CSV) as one volume.\n"
    "  catalog volumes | catalog remove NAME\n"
    "  catalog search [--exact] [--path] [--volume NAME]... [--ext jpg,png]\n"
    "                 [--min-size N[K|M|G]] [--max-size N] [--newer DATE] [--older DATE]\n"
    "                 [--kind file|folder|member] [--json|--count] [--limit N] QUERY\n"
    "      The entries whose name holds every word of QUERY (\"two words\" is one\n"
    "      word, -word excludes), matched without regard to case, width or\n"
    "      katakana and hiragana unless --exact.\n"
    "  catalog missing VOLUME --from VOLUME... [--by name+size|path|name] [--json|--count]\n"
    "      The files of VOLUME that none of the others holds.\n"
    "  catalog duplicates [--volume NAME]... [--min-size SIZE] [--json]\n"
    "      Files of the same name and size in two or more places, most bytes first.\n"
    "  catalog export --format csv|jsonl|html [--volume NAME]... [--bom] [-o FILE|-]\n"
    "  catalog export --format csv|jsonl|html [--bom] [-o FILE|-] LIST...\n"
    "      Every entry of the volumes (all when none is named), or of list files\n"
    "      read without the catalogue, as UTF-8 CSV (--bom: with a byte order\n"
    "      mark), JSON Lines, or one HTML page that browses and searches them\n"
    "      in any browser and fetches nothing. To standard output unless -o.\n"
    "      Every catalog command takes --catalog FILE (default\n"
    "      $XDG_DATA_HOME/pelorin-suite/catalog.sqlite). search, missing and\n"
    "      duplicates exit 0 when they found something, 1 when nothing, 2 on an error.\n";

constexpr int kNothing = 1;
constexpr int kError = 2;

std::atomic<bool> g_cancel{false};

void OnInterrupt(int) { g_cancel.store(true); }

// The options a subcommand takes, declared once: parsing and checking come from this.
struct OptionSpec {
  const char* name;
  bool value;
  bool repeatable;
};

struct Parsed {
  std::map<std::string, std::vector<std::string>> options;
  std::vector<std::string> operands;
  bool Has(const std::string& n) const { return options.count(n) > 0; }
  std::string One(const std::string& n, const std::string& fallback = "") const {
    const auto it = options.find(n);
    return it == options.end() ? fallback : it->second.back();
  }
  std::vector<std::string> All(const std::string& n) const {
    const auto it = options.find(n);
    return it == options.end() ? std::vector<std::string>{} : it->second;
  }
};

struct Subcommand {
  const char* name;
  std::vector<OptionSpec> options;
  size_t min_operands;
  size_t max_operands;
  const char* usage;
};

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> all = {
      {"add", {{"--name", true, false}, {"--archive-contents", false, false}}, 1, SIZE_MAX,
       "catalog add [--name NAME] [--archive-contents] FOLDER..."},
      {"import", {{"--name", true, false}}, 1, SIZE_MAX, "catalog import [--name NAME] LIST..."},
      {"volumes", {}, 0, 0, "catalog volumes"},
      {"remove", {}, 1, 1, "catalog remove NAME"},
      {"search",
       {{"--exact", false, false},
        {"--path", false, false},
        {"--volume", true, true},
        {"--ext", true, true},
        {"--min-size", true, false},
        {"--max-size", true, false},
        {"--newer", true, false},
        {"--older", true, false},
        {"--kind", true, false},
        {"--json", false, false},
        {"--count", false, false},
        {"--limit", true, false}},
       1, SIZE_MAX, "catalog search [OPTION...] QUERY"},
      {"missing",
       {{"--from", true, true}, {"--by", true, false}, {"--json", false, false}, {"--count", false, false},
        {"--limit", true, false}},
       1, 1, "catalog missing VOLUME --from VOLUME... [--by name+size|path|name]"},
      {"duplicates", {{"--volume", true, true}, {"--min-size", true, false}, {"--json", false, false}}, 0, 0,
       "catalog duplicates [--volume NAME]... [--min-size SIZE]"},
      {"export", {{"--format", true, false}, {"--volume", true, true}, {"--bom", false, false}, {"-o", true, false}},
       0, SIZE_MAX, "catalog export --format csv|jsonl|html [--volume NAME]... [--bom] [-o FILE|-] [LIST...]"},
  };
  return all;
}

// Options anywhere before "--"; the operands in order.
std::optional<Parsed> Parse(const Subcommand& sc, const Args& args, size_t from) {
  Parsed p;
  bool options_end = false;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (options_end || a.size() < 2 || a[0] != '-' || (a[1] != '-' && std::string(sc.name) == "search")) {
      // In a query "-word" excludes: only "--" options are options there.
      p.operands.push_back(a);
      continue;
    }
    std::string name = a, value;
    const size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& o : sc.options)
      if (name == o.name) spec = &o;
    if (!spec && name == "--catalog") {
      static const OptionSpec catalog{"--catalog", true, false};
      spec = &catalog;
    }
    if (!spec) {
      std::fprintf(stderr, "pelorin-cli catalog %s: unknown option '%s'\nusage: pelorin-cli %s\n", sc.name,
                   name.c_str(), sc.usage);
      return std::nullopt;
    }
    if (spec->value && eq == std::string::npos) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "pelorin-cli catalog %s: %s needs a value\n", sc.name, name.c_str());
        return std::nullopt;
      }
      value = args[++i];
    }
    if (!spec->repeatable && p.Has(name)) {
      std::fprintf(stderr, "pelorin-cli catalog %s: %s given twice\n", sc.name, name.c_str());
      return std::nullopt;
    }
    p.options[name].push_back(value);
  }
  if (p.operands.size() < sc.min_operands || p.operands.size() > sc.max_operands) {
    std::fprintf(stderr, "usage: pelorin-cli %s\n", sc.usage);
    return std::nullopt;
  }
  return p;
}

bool ParseSize(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno || end == s.c_str() || v < 0) return false;
  std::string unit(end);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!unit.empty() && unit.back() == 'B' && unit.size() > 1) unit.pop_back();
  double m = 1;
  if (unit == "K") m = 1024.0;
  else if (unit == "M") m = 1024.0 * 1024;
  else if (unit == "G") m = 1024.0 * 1024 * 1024;
  else if (unit == "T") m = 1024.0 * 1024 * 1024 * 1024;
  else if (!unit.empty() && unit != "B") return false;
  out = static_cast<int64_t>(v * m);
  return true;
}

// "2024-01-31" or "2024/01/31", with " 12:30[:00]" or "T12:30[:00]" if wanted; local time.
bool ParseDate(const std::string& s, int64_t& out) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  char sep1, sep2;
  int n = 0;
  if (std::sscanf(s.c_str(), "%d%c%d%c%d%n", &y, &sep1, &mo, &sep2, &d, &n) != 5 || sep1 != sep2 ||
      (sep1 != '-' && sep1 != '/'))
    return false;
  const std::string rest = s.substr(static_cast<size_t>(n));
  if (!rest.empty()) {
    int m = 0;
    if (std::sscanf(rest.c_str() + 1, "%d:%d%n:%d%n", &h, &mi, &m, &se, &m) < 2 || (rest[0] != ' ' && rest[0] != 'T'))
      return false;
  }
  out = catalog::LocalSeconds({y, mo, d, h, mi, se});
  return mo >= 1 && mo <= 12 && d >= 1 && d <= 31;
}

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

std::string IsoDate(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return "";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s = buf;
  if (s.size() > 5) s.insert(s.size() - 2, ":");
  return s;
}

std::string SizeShown(const catalog::EntryView& e) {
  if (!e.size_exact) return "~" + std::string(e.size_text);
  return std::to_string(e.size);
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (char ch : utf8) {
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
std::string Printable(std::string_view utf8) {
  std::string s(utf8);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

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
    if (!e.size_exact) {
      line += ",\"size_text\":";
      AppendJsonString(line, e.size_text);
    }
    const int64_t t = e.mtime != catalog::kNoTime ? e.mtime : e.btime;
    line += ",\"modified\":";
    if (t == catalog::kNoTime) {
      line += "null";
    } else {
      AppendJsonString(line, IsoDate(t));
    }
    line += ",\"archive_entries\":" + (e.archive_entries < 0 ? std::string("null") : std::to_string(e.archive_entries));
    line += "}\n";
  } else {
    line = Printable(h.volume->name) + ":" + Printable(e.path) + "\t" + SizeShown(e) + "\t" +
           DateText(e.mtime != catalog::kNoTime ? e.mtime : e.btime) + "\n";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Entries so far and their rate, on one line of a terminal.
class Progress {
 public:
  explicit Progress(std::atomic<uint64_t>& count) : count_(count), shown_(::isatty(2)) {
    if (!shown_) return;
    thread_ = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      while (!done_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t n = count_.load();
        std::fprintf(stderr, "\r%" PRIu64 " entries, %.0f a second ", n, s > 0 ? n / s : 0.0);
      }
    });
  }
  ~Progress() { Stop(); }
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

std::string CatalogPath(const Parsed& p) { return p.One("--catalog", catalog::DefaultCatalogPath()); }

int Store(const Parsed& p, catalog::TreeNode& root, catalog::VolumeInfo info, const char* what) {
  if (p.Has("--name")) info.name = p.One("--name");
  if (info.name.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog %s: the volume needs a name (--name)\n", what);
    return kError;
  }
  catalog::Catalog c(CatalogPath(p), true);
  catalog::VolumeWriter w(c, info);
  catalog::StoreTree(w, root, &g_cancel);
  if (g_cancel.load()) throw catalog::Cancelled{};
  w.Commit();
  std::fprintf(stderr, "%s: %" PRId64 " entries stored in %s\n", info.name.c_str(), w.Count(), c.path().c_str());
  return kSuccess;
}

int Add(const Parsed& p) {
  std::atomic<uint64_t> seen{0};
  catalog::ScanOptions o;
  o.archive_contents = p.Has("--archive-contents");
  o.cancel = &g_cancel;
  o.entries_seen = &seen;
  catalog::ScanResult r;
  {
    Progress progress(seen);
    r = catalog::ScanFolders(p.operands, o);
  }
  if (r.cancelled) throw catalog::Cancelled{};
  if (!r.failure.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog add: %s; the catalogue is unchanged\n", r.failure.c_str());
    return kError;
  }
  return Store(p, r.root, r.info, "add");
}

int Import(const Parsed& p) {
  catalog::ImportResult r = catalog::ImportLists(p.operands);
  if (!r.failure.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog import: %s; the catalogue is unchanged\n", r.failure.c_str());
    return kError;
  }
  return Store(p, r.root, r.info, "import");
}

// Columns on a terminal: East Asian wide and full-width characters take two.
size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0) { cp = c & 0x07; n = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; n = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; n = 2; }
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if ((c & 0xC0) == 0x80) continue;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                      (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

std::string Figure(int64_t bytes) { return bytes < 0 ? "-" : pelmak::SizeText(bytes); }

int Volumes(const Parsed& p) {
  catalog::Catalog c(CatalogPath(p), false);
  std::vector<std::vector<std::string>> rows = {{"name", "root", "scanned", "files", "size", "free"}};
  for (const catalog::VolumeInfo& v : c.Volumes()) {
    std::string root = v.root.substr(0, v.root.find('\n'));
    if (root.size() < v.root.size()) root += " (+" + std::to_string(std::count(v.root.begin(), v.root.end(), '\n')) + ")";
    if (v.from_list) root = "list " + root;
    rows.push_back({Printable(v.name), Printable(root), DateText(v.scanned), std::to_string(v.files),
                    (v.from_list ? "~" : "") + Figure(v.bytes), Figure(v.free_bytes)});
  }
  std::vector<size_t> width(6, 0);
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], DisplayWidth(r[i]));
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      const size_t pad = width[i] - DisplayWidth(r[i]);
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

int Remove(const Parsed& p) {
  catalog::Catalog c(CatalogPath(p), true);
  if (c.Remove(p.operands[0])) return kSuccess;
  std::fprintf(stderr, "pelorin-cli catalog remove: no volume named '%s'\n", Printable(p.operands[0]).c_str());
  return kNothing;
}

bool Limit(const Parsed& p, int64_t& limit) {
  limit = -1;
  if (!p.Has("--limit")) return true;
  char* end = nullptr;
  limit = std::strtoll(p.One("--limit").c_str(), &end, 10);
  return *end == '\0' && limit >= 0;
}

int Search(const Parsed& p) {
  catalog::SearchQuery q;
  std::string query;
  for (const std::string& o : p.operands) query += (query.empty() ? "" : " ") + o;
  if (const std::string bad = catalog::ParseQuery(query, q); !bad.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog search: %s\n", bad.c_str());
    return kError;
  }
  q.exact = p.Has("--exact");
  q.path = p.Has("--path");
  q.volumes = p.All("--volume");
  for (const std::string& list : p.All("--ext")) {
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      std::string e = list.substr(start, comma - start);
      if (!e.empty() && e[0] == '.') e.erase(0, 1);
      if (!e.empty()) q.extensions.push_back(e);
      start = comma + 1;
    }
  }
  auto bad = [](const char* what, const std::string& v) {
    std::fprintf(stderr, "pelorin-cli catalog search: %s '%s' is not understood\n", what, v.c_str());
    return kError;
  };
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
  if (q.words.empty() && q.excluded.empty()) {
    std::fprintf(stderr, "pelorin-cli catalog search: the query holds no word\n");
    return kError;
  }
  catalog::Catalog c(CatalogPath(p), false);
  const bool count = p.Has("--count"), json = p.Has("--json");
  for (const std::string& v : q.volumes) {
    if (!c.FindVolume(v)) {
      std::fprintf(stderr, "pelorin-cli catalog search: no volume named '%s'\n", Printable(v).c_str());
      return kError;
    }
  }
  std::function<void(const catalog::Hit&)> print;
  if (!count) print = [json](const catalog::Hit& h) { PrintHit(h, json); };
  const int64_t hits = catalog::Search(c, q, print);
  if (count) std::printf("%" PRId64 "\n", hits);
  return hits > 0 ? kSuccess : kNothing;
}

int Missing(const Parsed& p) {
  catalog::MatchBy by = catalog::MatchBy::NameAndSize;
  const std::string b = p.One("--by", "name+size");
  if (b == "path") by = catalog::MatchBy::Path;
  else if (b == "name") by = catalog::MatchBy::Name;
  else if (b != "name+size") {
    std::fprintf(stderr, "pelorin-cli catalog missing: --by takes name+size, path or name\n");
    return kError;
  }
  if (!p.Has("--from")) {
    std::fprintf(stderr, "usage: pelorin-cli catalog missing VOLUME --from VOLUME... [--by name+size|path|name]\n");
    return kError;
  }
  int64_t limit;
  if (!Limit(p, limit)) {
    std::fprintf(stderr, "pelorin-cli catalog missing: --limit '%s' is not understood\n", p.One("--limit").c_str());
    return kError;
  }
  catalog::Catalog c(CatalogPath(p), false);
  auto find = [&](const std::string& name) {
    std::optional<catalog::VolumeInfo> v = c.FindVolume(name);
    if (!v) std::fprintf(stderr, "pelorin-cli catalog missing: no volume named '%s'\n", Printable(name).c_str());
    return v;
  };
  const std::optional<catalog::VolumeInfo> volume = find(p.operands[0]);
  if (!volume) return kError;
  std::vector<catalog::VolumeInfo> others;
  for (const std::string& name : p.All("--from")) {
    std::optional<catalog::VolumeInfo> v = find(name);
    if (!v) return kError;
    others.push_back(*v);
  }
  const bool count = p.Has("--count"), json = p.Has("--json");
  std::map<std::string, std::pair<int64_t, int64_t>> tops;
  int64_t bytes = 0, shown = 0;
  const int64_t n = catalog::FindMissing(c, *volume, others, by, [&](const catalog::Hit& h) {
    const std::string_view path = h.entry->path;
    const size_t second = path.find('/', 1);
    auto& top = tops[std::string(second == std::string_view::npos ? std::string_view("/") : path.substr(0, second))];
    ++top.first;
    top.second += h.entry->size;
    bytes += h.entry->size;
    if (!count && (limit < 0 || shown < limit)) {
      PrintHit(h, json);
      ++shown;
    }
  });
  if (count) std::printf("%" PRId64 "\n", n);
  std::fflush(stdout);
  std::fprintf(stderr, "%" PRId64 " files missing, %s%s\n", n, volume->from_list ? "about " : "",
               pelmak::SizeText(bytes).c_str());
  for (const auto& [top, figures] : tops)
    std::fprintf(stderr, "  %s: %" PRId64 " files, %s\n", Printable(top).c_str(), figures.first,
                 pelmak::SizeText(figures.second).c_str());
  return n > 0 ? kSuccess : kNothing;
}

int Duplicates(const Parsed& p) {
  int64_t min_size = 1;  // empty files are alike without being copies
  if (p.Has("--min-size") && !ParseSize(p.One("--min-size"), min_size)) {
    std::fprintf(stderr, "pelorin-cli catalog duplicates: --min-size '%s' is not understood\n",
                 p.One("--min-size").c_str());
    return kError;
  }
  catalog::Catalog c(CatalogPath(p), false);
  std::vector<catalog::VolumeInfo> volumes;
  if (p.Has("--volume")) {
    for (const std::string& name : p.All("--volume")) {
      std::optional<catalog::VolumeInfo> v = c.FindVolume(name);
      if (!v) {
        std::fprintf(stderr, "pelorin-cli catalog duplicates: no volume named '%s'\n", Printable(name).c_str());
        return kError;
      }
      volumes.push_back(*v);
    }
  } else {
    volumes = c.Volumes();
  }
  const std::vector<catalog::DuplicateGroup> groups = catalog::FindDuplicates(c, volumes, min_size);
  const bool json = p.Has("--json");
  int64_t wasted = 0;
  for (const catalog::DuplicateGroup& g : groups) {
    wasted += g.Wasted();
    std::string out;
    if (json) {
      out = "{\"name\":";
      AppendJsonString(out, g.name);
      out += ",\"size\":" + std::to_string(g.size) + ",\"copies\":" + std::to_string(g.places.size()) +
             ",\"wasted\":" + std::to_string(g.Wasted()) + ",\"places\":[";
      for (size_t i = 0; i < g.places.size(); ++i) {
        if (i) out += ",";
        out += "{\"volume\":";
        AppendJsonString(out, g.places[i].first->name);
        out += ",\"path\":";
        AppendJsonString(out, g.places[i].second);
        out += "}";
      }
      out += "]}\n";
    } else {
      out = Printable(g.name) + "  " + std::to_string(g.size) + " bytes x " + std::to_string(g.places.size()) +
            ", " + pelmak::SizeText(g.Wasted()) + " to free\n";
      for (const auto& [v, path] : g.places) out += "  " + Printable(v->name) + ":" + Printable(path) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%zu groups of duplicates, %s could be freed\n", groups.size(),
               pelmak::SizeText(wasted).c_str());
  return groups.empty() ? kNothing : kSuccess;
}

// Where an export's bytes go: standard output, or a file replaced whole at
// the end. The bytes are written on a thread of their own, so that formatting
// goes on while the system takes (and on a slow disk, throttles) the writes.
class ExportOutput {
 public:
  explicit ExportOutput(std::string path) : path_(std::move(path)) {}
  ~ExportOutput() { Stop(); }
  bool ToStdout() const { return path_ == "-"; }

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
    room_.wait(lock, [this] { return chunks_.size() < kChunks || failure_; });
    if (failure_) return failure_;
    chunks_.emplace_back(bytes);
    ready_.notify_one();
    return {};
  }
  rp::Failure Commit() {
    Stop();
    if (failure_) return failure_;
    if (!ToStdout()) return file_.Commit();
    return std::fflush(stdout) == 0 ? rp::Failure{} : Stdout();
  }

 private:
  static constexpr size_t kChunks = 4;
  static rp::Failure Stdout() { return rp::MakeFailure(errno, "standard output"); }

  void WriteChunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !chunks_.empty() || done_; });
      if (chunks_.empty()) return;
      const std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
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

int Export(const Parsed& p) {
  catalog::ExportOptions o;
  if (!catalog::ParseExportFormat(p.One("--format"), o.format)) {
    std::fprintf(stderr, "pelorin-cli catalog export: --format csv, jsonl or html is needed\n");
    return kUsage;
  }
  o.bom = p.Has("--bom");
  if (o.bom && o.format != catalog::ExportFormat::Csv) {
    std::fprintf(stderr, "pelorin-cli catalog export: --bom is for --format csv\n");
    return kUsage;
  }
  if (!p.operands.empty() && (p.Has("--volume") || p.Has("--catalog"))) {
    std::fprintf(stderr, "pelorin-cli catalog export: list files are read without the catalogue: "
                         "--volume and --catalog go without them\n");
    return kUsage;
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
    for (const std::string& name : names) {
      const auto it = std::find_if(all.begin(), all.end(), [&](const auto& v) { return v.name == name; });
      if (it == all.end()) {
        std::fprintf(stderr, "pelorin-cli catalog export: no volume named '%s'\n", Printable(name).c_str());
        return kError;
      }
      volumes.push_back(*it);
    }
    if (names.empty()) volumes = all;
    for (const catalog::VolumeInfo& v : volumes) o.title += (o.title.empty() ? "" : ", ") + v.name;
  }
  ExportOutput out(p.One("-o", "-"));
  if (rp::Failure f = out.Open()) {
    std::fprintf(stderr, "pelorin-cli catalog export: %s: %s\n", f.path.c_str(), f.description.c_str());
    return kError;
  }
  auto writer = catalog::MakeExportWriter(o, [&](std::string_view bytes) { return out.Write(bytes); });
  std::atomic<uint64_t> written{0};
  catalog::ExportOutcome outcome;
  {
    Progress progress(written);
    const catalog::ExportProgress watch{&written, &g_cancel};
    outcome = reader ? catalog::ExportVolumes(*reader, volumes, *writer, watch)
                     : catalog::ExportLists(lists, *writer, watch);
  }
  if (outcome.cancelled) {
    std::fprintf(stderr, "\npelorin-cli catalog export: cancelled; nothing was written\n");
    return kInterrupted;
  }
  rp::Failure f;
  if (outcome && (f = out.Commit())) outcome.failure = f.path + ": " + f.description;
  if (!outcome) {
    std::fprintf(stderr, "pelorin-cli catalog export: %s%s\n", outcome.failure.c_str(),
                 out.ToStdout() ? "" : "; nothing was written");
    return kError;
  }
  if (!out.ToStdout()) {
    std::fprintf(stderr, "%" PRIu64 " entries written to %s\n", written.load(), p.One("-o").c_str());
  }
  return kSuccess;
}

}  // namespace

int RunCatalog(const Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage:\n%s", kCatalogHelp);
    return kUsage;
  }
  const Subcommand* sc = nullptr;
  for (const Subcommand& s : Subcommands())
    if (args[0] == s.name) sc = &s;
  if (!sc) {
    std::fprintf(stderr, "pelorin-cli catalog: unknown subcommand '%s'\n\nusage:\n%s", args[0].c_str(), kCatalogHelp);
    return kUsage;
  }
  const std::optional<Parsed> p = Parse(*sc, args, 1);
  if (!p) return kUsage;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  const std::string name = sc->name;
  try {
    if (name == "add") return Add(*p);
    if (name == "import") return Import(*p);
    if (name == "volumes") return Volumes(*p);
    if (name == "remove") return Remove(*p);
    if (name == "search") return Search(*p);
    if (name == "missing") return Missing(*p);
    if (name == "export") return Export(*p);
    return Duplicates(*p);
  } catch (const catalog::Cancelled&) {
    std::fprintf(stderr, "\npelorin-cli catalog %s: cancelled; the catalogue is unchanged\n", name.c_str());
    return kInterrupted;
  } catch (const catalog::CatalogError& e) {
    std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", name.c_str(), e.what());
    return kError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelorin-cli catalog %s: %s\n", name.c_str(), e.what());
    return kError;
  }
}

const Command kCatalogCommand = {
    "catalog",
    "SUBCOMMAND [ARGUMENT...]",
    N_("keep a catalogue of every disk, and search it"),
    kCatalogHelp,
    [] { return std::vector<OptionHelp>{}; },
    [](const Args& args) {
      if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        PrintCommandHelp(kCatalogCommand, stdout);
        return kSuccess;
      }
      return RunCatalog(args);
    },
};

}  // namespace cli
