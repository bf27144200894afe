// Fuzz target: the list layout from random records. The text is read back
// field by field by the rules of the format, independently of how it was
// written, and must give back every record: counts, sizes, dates, names.
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/list_vocabulary.h"
#include "common/text.h"
#include "fuzz/fuzz_input.h"
#include "pelmak/engine/list_layout.h"

namespace {

using pelmak::DateTime;

using rp::list::kSeparator;

// The cut at 40 bytes may split a character, so the text is made valid after it, not before. The
// bytes between the cut and the NUL are dropped.
std::string Text(rp::fuzz::FuzzInput& in) { return rp::ToValidUtf8(in.Until('\0').substr(0, 40)); }

DateTime Date(rp::fuzz::FuzzInput& in) {
  DateTime t;
  // Covers every int, from INT_MIN to INT_MAX; the sum is made in 64 bits because the number alone
  // can exceed an int.
  t.year = static_cast<int>(static_cast<int64_t>(in.Number(UINT32_MAX)) + INT_MIN);
  t.month = 1 + static_cast<int>(in.Number(11));
  // The day does not depend on the month, so the 31st of a short month occurs, as does second 60
  // below: the layout has to print the fields as given.
  t.day = 1 + static_cast<int>(in.Number(30));
  if (in.Flag()) return t;  // midnight: the date alone
  t.hour = static_cast<int>(in.Number(23));
  t.minute = static_cast<int>(in.Number(59));
  t.second = static_cast<int>(in.Number(60));
  return t;
}

// What a name becomes in the list: control characters as "?", then the code page.
std::string Listed(std::string_view utf8) {
  // Works on the UTF-8 bytes before encoding. The cast matters where char is signed: bytes from
  // 0x80 up would be negative there, and every character beyond ASCII would turn into "?".
  std::string safe(utf8);
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return rp::EncodeCp932(safe);
}

// Reads one line from its start; each step fails the program with the line.
class LineScan {
 public:
  explicit LineScan(std::string_view line) : line_(line), rest_(line) {}

  // substr stops at the line's end, so a line that is too short compares unequal and fails before
  // remove_prefix could go past it.
  void Expect(std::string_view text) {
    FUZZ_CHECK(rest_.substr(0, text.size()) == text, Where("expected \"" + std::string(text) + "\""));
    rest_.remove_prefix(text.size());
  }
  size_t Spaces() {
    size_t n = 0;
    while (n < rest_.size() && rest_[n] == ' ') ++n;
    rest_.remove_prefix(n);
    return n;
  }
  // Takes the longest run of characters from the set, possibly none. `allowed` is a set and not a
  // word: "GMKBbyte" would also let "BK" through, so the caller has to check what came back.
  std::string_view Take(std::string_view allowed) {
    size_t n = 0;
    while (n < rest_.size() && allowed.find(rest_[n]) != std::string_view::npos) ++n;
    const std::string_view part = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return part;
  }
  std::string_view Rest() const { return rest_; }
  // FUZZ_CHECK evaluates its detail in the failing branch alone, so this text costs nothing while
  // the checks hold.
  std::string Where(const std::string& what) const {
    return what + " at byte " + std::to_string(line_.size() - rest_.size()) + " of: " + std::string(line_);
  }

  // Count field: right-aligned to 5, then "file".
  void Count(int64_t count) {
    const size_t pad = Spaces();
    const std::string_view digits = Take("0123456789");
    // Compared as text, which also rules out leading zeros. 42 has three spaces before it; 1234567
    // is wider than the field and has none.
    FUZZ_CHECK(digits == std::to_string(count), Where("count"));
    FUZZ_CHECK(pad + digits.size() == std::max<size_t>(5, digits.size()), Where("count width"));
    Expect("file");
  }

  // Size field: the number right-aligned to 10 (8 for bytes), then the unit;
  // the number is the size in that unit to two places, rounded half up.
  void Size(int64_t bytes) {
    const size_t pad = Spaces();
    const std::string_view number = Take("0123456789.");
    const std::string_view unit = Take("GMKBbyte");
    const struct {
      std::string_view unit;
      int64_t scale;
    } units[] = {{"GB", int64_t{1} << 30}, {"MB", int64_t{1} << 20}, {"KB", int64_t{1} << 10}, {"Byte", 1}};
    // Stays 0 for a unit that is not in the table, which the check below stops before anything
    // divides by it.
    int64_t scale = 0;
    for (const auto& u : units)
      if (u.unit == unit) scale = u.scale;
    FUZZ_CHECK(scale != 0, Where("unit"));
    const bool largest = scale == (int64_t{1} << 30);
    // The unit must be the largest one that fits: 1023 is in Byte, 1024 in KB, and 1048575 still
    // in KB although it shows as 1024.00. GB has no upper bound, and 0 falls to Byte, the one unit
    // allowed for a size below its scale.
    FUZZ_CHECK((bytes >= scale || scale == 1) && (largest || bytes < scale * 1024),
               Where("unit for " + std::to_string(bytes)));
    // "Byte" is two letters longer than the other units, so 8 + 4 and 10 + 2 both fill 12 columns.
    // 512 has five spaces before it, and 1536, shown as 1.50 KB, has six.
    const size_t width = scale == 1 ? 8 : 10;
    FUZZ_CHECK(pad + number.size() == std::max(width, number.size()), Where("size width"));
    if (scale == 1) {
      FUZZ_CHECK(number == std::to_string(bytes), Where("bytes"));
      return;
    }
    // The shortest form is like "1.00". The length is tested first, as size() - 3 would wrap on a
    // shorter number.
    FUZZ_CHECK(number.size() >= 4 && number[number.size() - 3] == '.', Where("two places"));
    const double shown = std::stod(std::string(number));
    const double exact = static_cast<double>(bytes) / static_cast<double>(scale);
    // Rounding to two places moves a number by at most 0.005. The second term allows for what a
    // double loses on huge sizes: near INT64_MAX the number in GB is about 8.6e9, which adds about
    // 0.0086.
    FUZZ_CHECK(std::fabs(shown - exact) <= 0.005 + exact * 1e-12, Where("size of " + std::to_string(bytes)));
  }

  // Date field: yyyy/MM/dd H:mm:ss or the date alone at midnight, padded to 19.
  void Date(const DateTime& t, std::string_view s) {
    const size_t start = line_.size() - rest_.size();
    const std::string_view year = Take("-0123456789");
    FUZZ_CHECK(std::stoll(std::string(year)) == t.year, Where("year"));
    // A minus sign counts towards the four characters.
    FUZZ_CHECK(year.size() >= 4, Where("four-digit year"));
    // Takes the whole run of digits, so "3" and "003" both fail where "03" is wanted; the length
    // is tested first, so stoi gets no empty text.
    auto two = [this](int want, const char* what) {
      const std::string_view d = Take("0123456789");
      FUZZ_CHECK(d.size() == 2 && std::stoi(std::string(d)) == want, Where(what));
    };
    Expect("/");
    two(t.month, "month");
    Expect("/");
    two(t.day, "day");
    // One part other than zero is enough for the time to be written in full: five past midnight
    // reads " 0:05:00".
    if (t.hour != 0 || t.minute != 0 || t.second != 0) {
      Expect(" ");
      const std::string_view h = Take("0123456789");
      FUZZ_CHECK(h == std::to_string(t.hour), Where("hour without a leading zero"));
      Expect(":");
      two(t.minute, "minute");
      Expect(":");
      two(t.second, "second");
    }
    // Width of the date so far, counted from `start`. A date alone with a four-digit year takes 10
    // characters and 9 spaces, one with a one-digit hour 18 and 1. A long year can pass 19 and
    // gets no padding; 19 - used would wrap there.
    const size_t used = line_.size() - rest_.size() - start;
    if (used < 19) Expect(std::string(19 - used, ' '));
    Expect(s);
  }

 private:
  // The whole line, kept for the messages and for positions: its size less that of `rest_` is the
  // number of bytes read so far.
  std::string_view line_;
  std::string_view rest_;
};

}  // namespace

// Builds records from the input, lays them out once, then walks the text in the same order as the
// records. The order of the reads from `in` is the format of the corpus: adding or moving one
// gives the saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rp::fuzz::FuzzInput in(data, size);
  pelmak::LayoutOptions options;
  options.csv = in.Flag();
  options.show_date = in.Flag();
  options.show_extension = in.Flag();
  options.archive_counts = in.Flag();
  const bool has_text_before = in.Flag();
  // External texts are copied as they are; without a CR they stay one line.
  std::string before(in.Until('\0').substr(0, 30)), behind(in.Until('\0').substr(0, 30));
  for (std::string* t : {&before, &behind})
    for (char& c : *t)
      if (c == '\r') c = 'r';

  std::vector<std::string> names;  // kept apart: the records view into them
  // At most 3 folders with 4 subfolders and 4 files each, 24 names. If one of those limits grows,
  // this must grow too: a reallocation would move the strings, and the views of the names stored
  // earlier would dangle.
  names.reserve(3 * (4 + 4));        // never moved while they are viewed
  std::vector<pelmak::FolderRecord> folders(in.Number(3));
  for (pelmak::FolderRecord& f : folders) {
    f.display_name = Text(in);
    f.subfolders.resize(in.Number(4));
    for (pelmak::SubfolderEntry& e : f.subfolders) {
      e.name = names.emplace_back(Text(in));
      // Number stays within INT64_MAX, so the cast cannot give a negative count or size.
      e.file_count = static_cast<int64_t>(in.Number(INT64_MAX));
      e.total_size = static_cast<int64_t>(in.Number(INT64_MAX));
      e.created = Date(in);
    }
    f.files.resize(in.Number(4));
    for (pelmak::FileEntry& e : f.files) {
      e.name = names.emplace_back(Text(in));
      e.size = static_cast<int64_t>(in.Number(INT64_MAX));
      e.modified = Date(in);
      e.archive.kind = static_cast<pelmak::ArchiveKind>(in.Number(3));
      // The flag is read for archives alone: an entry of kind None uses no byte for it and is not
      // counted.
      e.archive.counted = e.archive.kind != pelmak::ArchiveKind::None && in.Flag();
      if (e.archive.counted) e.archive.count = static_cast<int64_t>(in.Number(INT64_MAX));
    }
  }

  const std::string list = pelmak::LayoutList(options, folders, has_text_before, before, behind);
  const std::string footer = std::string(rp::list::kStarLine) + "\r\n" + std::string(rp::list::kCreatedBy) + "\r\n" +
                             std::string(rp::list::kStarLine) + "\r\n";
  const std::string head = has_text_before ? before + "\r\n" : "";
  FUZZ_CHECK(list.compare(0, head.size(), head) == 0, "the text before the list comes first");
  // The size comes first: without it the subtraction could wrap, and the parts before and behind
  // could overlap in a short list, which the trimming below relies on not happening.
  FUZZ_CHECK(list.size() >= head.size() + behind.size() + footer.size() &&
                 list.compare(list.size() - footer.size() - behind.size(), std::string::npos, behind + footer) == 0,
             "the text behind and the footer come last");
  std::string_view blocks(list);
  blocks.remove_prefix(head.size());
  blocks.remove_suffix(behind.size() + footer.size());

  // Every line of the blocks ends in CR LF and holds no other CR or LF.
  std::vector<std::string_view> lines;
  while (!blocks.empty()) {
    const size_t end = blocks.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, "every line ends in CR LF");
    lines.push_back(blocks.substr(0, end));
    // Names may hold CR or LF in the input; they have to arrive here as "?", or a record would
    // spread over two lines.
    FUZZ_CHECK(lines.back().find_first_of("\r\n") == std::string_view::npos, "no break inside a line");
    blocks.remove_prefix(end + 2);
  }

  // Without csv the separator is empty, and expecting an empty text succeeds without moving, so
  // the same steps read both forms.
  const std::string_view s = options.csv ? "," : "";
  const std::string folder_kind = rp::EncodeCp932(" フォルダ");
  size_t at = 0;
  // Moves on with each call, so it must be called once per expected line, in the order of the
  // records.
  auto next = [&]() -> std::string_view {
    FUZZ_CHECK(at < lines.size(), "a block line is missing");
    return lines[at++];
  };
  // The name is compared with all that is left of the line, since it may itself hold spaces,
  // commas or digits; this also proves that nothing follows it.
  auto name_part = [&](LineScan& scan, std::string_view name) {
    scan.Expect(rp::list::kNameMarker);
    scan.Expect(s);
    FUZZ_CHECK(scan.Rest() == Listed(name) + std::string(s), scan.Where("name"));
  };
  for (const pelmak::FolderRecord& f : folders) {
    FUZZ_CHECK(next() == kSeparator, "separator line");
    FUZZ_CHECK(next() == Listed(f.display_name) + rp::EncodeCp932("　フォルダ数：") +
                             std::to_string(f.subfolders.size()) + rp::EncodeCp932("　ファイル数:") +
                             std::to_string(f.files.size()),
               "folder line");
    FUZZ_CHECK(next() == kSeparator, "separator line");
    for (const pelmak::SubfolderEntry& e : f.subfolders) {
      LineScan scan(next());
      scan.Expect(std::string(1, rp::list::kEntryLead));
      scan.Expect(s);
      scan.Expect(folder_kind);
      scan.Expect(s);
      scan.Count(e.file_count);
      scan.Expect(s);
      scan.Size(e.total_size);
      scan.Expect(s);
      scan.Expect("  ");
      if (options.show_date) scan.Date(e.created, s);
      name_part(scan, e.name);
    }
    for (const pelmak::FileEntry& e : f.files) {
      LineScan scan(next());
      scan.Expect(std::string(1, rp::list::kEntryLead));
      scan.Expect(s);
      // File lines alone have these two fields, the kind and the count; subfolder lines go
      // straight on to their own kind and file count.
      if (options.archive_counts) {
        const std::string_view kind = pelmak::ArchiveKindText(e.archive.kind);
        scan.Expect(" ");
        if (!kind.empty()) {
          scan.Expect(kind);
          scan.Expect(" ");
        }
        scan.Expect(s);
        if (kind.empty()) {
          scan.Expect(std::string(13, ' '));
        } else if (e.archive.counted) {
          scan.Count(e.archive.count);
        } else {
          // An archive that was not counted shows its kind and "?" after five blanks, in place of
          // the number and "file".
          scan.Expect("     ");
          scan.Expect(kind);
          scan.Expect("?");
        }
        scan.Expect(s);
      }
      scan.Size(e.size);
      scan.Expect(s);
      scan.Expect("  ");
      if (options.show_date) scan.Date(e.modified, s);
      // The extension is cut from the UTF-8 name, before Listed encodes it.
      name_part(scan, options.show_extension ? e.name : pelmak::CutExtension(e.name));
    }
    FUZZ_CHECK(next().empty(), "a block ends in an empty line");
  }
  FUZZ_CHECK(at == lines.size(), "nothing follows the last block");
  return 0;
}
