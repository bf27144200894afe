// Writes the two list files the comparison benchmark reads: folder blocks of
// Japanese and ASCII names, code page 932, CR LF; most names of the first list
// return, in another order, in the second. Also writes the first list's names
// (one a line, the empty ones left out) for grep -F -f.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/cp932.h"
#include "common/line_reader.h"
#include "common/list_vocabulary.h"
#include "vardix/engine/entry_name.h"

namespace {

const char* const kWords[] = {"写真",     "会議資料",     "議事録",       "報告書",   "見積書",   "請求書",
                              "企画書",   "旅行",         "家族",         "運動会",   "卒業式",   "新年会",
                              "設計図",   "仕様書",       "提案書",       "作業記録", "日報",     "月報",
                              "スキャン", "バックアップ", "ダウンロード", "名簿",     "予定表",   "ｶﾀﾛｸﾞ",
                              "東京",     "大阪",         "京都",         "北海道",   "おみやげ", "花火大会"};
const char* const kSuffixes[] = {"", "_最終版", "_修正", "(2)", "_コピー", "_v2", " - コピー", "_確認済み"};
const char* const kExts[] = {".jpg", ".JPG", ".png", ".pdf", ".xlsx", ".docx", ".txt", ".mp3", ".zip", ".mp4",
                             ".jpeg", ".csv", ".lzh", ".html", ".doc", ".xls"};
const char* const kArtists[] = {"artist", "The Band", "オーケストラ", "合唱団", "DJ Mix", "piano"};

// Gives 0 to n - 1; n must not be zero.
unsigned Below(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

// In each pattern the serial follows a character that is not a digit and ends at a dot or the end
// of the name, so different serials never give the same name.
std::string Name(std::mt19937& rng, unsigned serial, bool folder) {
  char buf[256];
  const char* ext = folder ? "" : kExts[rng() % std::size(kExts)];
  switch (rng() % 6) {
    case 0:
      std::snprintf(buf, sizeof buf, "IMG_%04u%s", serial, ext);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "DSC%05u%s", serial, ext);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "report_%u_q%u_%u%s", 2000 + Below(rng, 25), 1 + Below(rng, 4), serial, ext);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "%02u - %s %u%s", 1 + Below(rng, 30), kArtists[rng() % std::size(kArtists)],
                    serial, ext);
      break;
    // Draws 4 and 5 both land here, so about a third of the names are built from kWords.
    default:
      std::snprintf(buf, sizeof buf, "%s_%u年%02u月%02u日%s_%u%s", kWords[rng() % std::size(kWords)],
                    2000 + Below(rng, 25), 1 + Below(rng, 12), 1 + Below(rng, 28),
                    kSuffixes[rng() % std::size(kSuffixes)], serial, ext);
      break;
  }
  return buf;
}

std::string SizeField(std::mt19937& rng) {
  // A random power of two, then a random point between it and its double, so small and large sizes
  // are equally common. With 20 drawn, base is 1,048,576 and b stays under 2,097,152. The smallest
  // b is 1, the largest just under 4 GiB.
  const unsigned long long base = 1ull << Below(rng, 32);
  const unsigned long long b = base + rng() % base;
  char buf[64];
  // Both forms fill 12 columns: 8 for the number and 4 for Byte, or 10 and 2. So 1536 becomes
  // 1.50KB after six spaces.
  if (b < 1024) {
    std::snprintf(buf, sizeof buf, "%8lluByte", b);
  } else {
    const char* unit = b >= (1ull << 30) ? "GB" : b >= (1ull << 20) ? "MB" : "KB";
    const double x = b >= (1ull << 30) ? b / 1073741824.0 : b >= (1ull << 20) ? b / 1048576.0 : b / 1024.0;
    std::snprintf(buf, sizeof buf, "%10.2f%s", x, unit);
  }
  return buf;
}

std::string DateField(std::mt19937& rng) {
  char buf[64];
  // Days stop at 28, which every month has.
  std::snprintf(buf, sizeof buf, "%u/%02u/%02u %u:%02u:%02u", 2000 + Below(rng, 25), 1 + Below(rng, 12),
                1 + Below(rng, 28), Below(rng, 24), Below(rng, 60), Below(rng, 60));
  std::string s = buf;
  // The hour is not zero-padded: 2008/07/20 9:05:00 has 18 characters and gets one space, so the
  // field keeps its 19 columns.
  s.resize(19, ' ');
  return s;
}

// An entry: whether it is a subfolder, and its name.
using Entry = std::pair<bool, std::string>;

// A TXT list with dates, as Pelorin writes it, of the entries given in order;
// each block lists its subfolders first.
std::string List(std::mt19937& rng, std::vector<Entry> names) {
  std::string out;
  size_t i = 0;
  unsigned folder = 0;
  while (i < names.size()) {
    // A block holds 20 to 419 entries, the last one whatever is left, down to a single entry.
    const size_t count = std::min<size_t>(names.size() - i, 20 + rng() % 400);
    // Reorders this function's own copy, so the caller's order stays. The count of leading
    // subfolders below, and the test of k against it, rely on this split.
    std::stable_partition(names.begin() + i, names.begin() + i + count, [](const Entry& e) { return e.first; });
    size_t subfolders = 0;
    while (subfolders < count && names[i + subfolders].first) ++subfolders;
    std::string text = std::string(rp::list::kSeparator) + "\r\n";
    text += "D:\\データ\\アーカイブ" + std::to_string(++folder) + "　フォルダ数：" + std::to_string(subfolders) +
            "　ファイル数:" + std::to_string(count - subfolders) + "\r\n";
    text += std::string(rp::list::kSeparator) + "\r\n";
    for (size_t k = 0; k < count; ++k, ++i) {
      text += rp::list::kEntryLead;
      if (k < subfolders) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " フォルダ%5ufile", Below(rng, 500));
        text += buf;
      }
      text += SizeField(rng) + "  " + DateField(rng) + std::string(rp::list::kNameMarker) + names[i].second + "\r\n";
    }
    text += "\r\n";
    // Each block is composed in UTF-8 and encoded here. The closing lines below go into out as
    // they are, so they must already be valid code page 932.
    rp::AppendEncodedCp932(out, text);
  }
  out.append(rp::list::kStarLine).append("\r\n").append(rp::list::kCreatedBy).append("\r\n");
  out.append(rp::list::kStarLine).append("\r\n");
  return out;
}

bool Write(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ENTRIES LIST1 LIST2 NAMES\n", argv[0]);
    return 2;
  }
  const size_t entries = std::stoul(argv[1]);
  // The fixed seed makes repeated runs write the same files; a draw added, dropped or moved
  // changes all that follow it.
  std::mt19937 rng(932);
  auto entry = [&](size_t serial) {
    const bool folder = rng() % 50 == 0;
    return Entry{folder, Name(rng, static_cast<unsigned>(serial), folder)};
  };
  std::vector<Entry> first;
  for (size_t i = 0; i < entries; ++i) first.push_back(entry(i));
  // Nine in ten names come back, scattered over the second list.
  std::vector<Entry> second;
  // With 1,000 entries and 900 kept, the fill below starts at serial 1,900. The first list used 0
  // to 999, so the added names are all new.
  for (const Entry& e : first)
    if (rng() % 10 != 0) second.push_back(e);
  while (second.size() < entries) second.push_back(entry(entries + second.size()));
  std::shuffle(second.begin(), second.end(), rng);

  const std::string list1 = List(rng, first);
  // Sizes and dates are drawn anew, so it is the name, not the whole line, that ties a returning
  // entry to the first list.
  const std::string list2 = List(rng, second);
  std::string names;
  rp::LineReader lines(list1);
  // The names are cut from the finished list text, not taken from first, so the file holds what
  // CutEntryName finds there.
  while (lines.Next()) {
    if (!rp::list::IsEntryLine(lines.Bytes())) continue;
    const vardix::EntryName cut = vardix::CutEntryName(lines.Text());
    // An empty pattern would make grep match every line. The rest are encoded again so that grep
    // compares the same bytes the lists hold.
    if (cut.status == vardix::CutStatus::Name && !cut.name.empty())
      names += rp::EncodeCp932(cut.name) + "\n";
  }
  // The first failure ends the chain, so the files after it are not written.
  if (!Write(argv[2], list1) || !Write(argv[3], list2) || !Write(argv[4], names)) {
    std::perror("write");
    return 1;
  }
  return 0;
}
