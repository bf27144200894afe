/*
 * Runs the settings reads and writes on real files in a TempTree and compares what comes back, or
 * the file's whole content, byte for byte. Most writes start from kStored, so a change to a
 * neighbouring line, a blank line or the second section shows up at once. Expected content with
 * Japanese in it goes through EncodeCp932, because the literals here are UTF-8 while the file is
 * code page 932. ReadIniString and WriteIniString report failure only as "" and "0", so the tests
 * for unwritable files look at the file or folder afterwards as well.
 */
#include "common/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/cp932.h"
#include "common/testing/temp_tree.h"

namespace rp {
namespace {

using testing::TempTree;

// MyData.ini as Windows leaves it: code page 932, CR LF, another section.
const std::string kStored = EncodeCp932(
    "[TestSection]\r\n"
    "syutusaki=C:/データ/出力/\r\n"
    "Hiduke = 1 \r\n"
    "gaibumae=\r\n"
    "filena=\"my list.txt\"\r\n"
    "\r\n"
    "; a comment\r\n"
    "[Other]\r\n"
    "syutusaki=elsewhere\r\n");

// The key "syutusaki" stands in both sections with different values, so a lookup that ran past the
// "[Other]" header or ignored the section name would give the wrong one.
TEST(ReadIniString, RulesOfTheProfileFunctions) {
  TempTree t;
  const std::string path = t.File("MyData.ini", kStored);
  const struct {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"TestSection", "syutusaki", "C:/データ/出力/"},
      {"testsection", "SYUTUSAKI", "C:/データ/出力/"},  // any letter case
      {"TestSection", "hiduke", "1"},                    // spaces around key and value
      {"TestSection", "gaibumae", ""},                   // empty value
      {"TestSection", "filena", "my list.txt"},          // quotes around the value
      {"TestSection", "kakutyo", ""},                    // missing key
      {"Other", "syutusaki", "elsewhere"},
      {"Nowhere", "syutusaki", ""},                      // missing section
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIniString(c.section, c.key, path), c.value) << c.key;
  // A file that cannot be read gives the same "" as a missing key, whether the file or its whole
  // folder is absent.
  EXPECT_EQ(ReadIniString("TestSection", "syutusaki", t.Path("none.ini")), "");
  EXPECT_EQ(ReadIniString("TestSection", "syutusaki", t.Path("nofolder/none.ini")), "");
}

// The loop adds 31 bytes at a time to a start of 19 and stops at 608, so a fixed buffer of a few
// hundred bytes anywhere on the way would cut the value.
TEST(ReadIniString, LongValuesComeBackWhole) {
  TempTree t;
  const std::string path = t.Path("MyData.ini");
  std::string value = "/home/ユーザー/";
  while (value.size() < 600) value += "とても長いフォルダ名/";
  // The file does not exist yet: this write creates it, and the read below depends on it, hence
  // ASSERT.
  ASSERT_EQ(WriteIniString("TestSection", "syutusaki", value, path), "1");
  EXPECT_EQ(ReadIniString("TestSection", "syutusaki", path), value);
}

// SplitLines takes CR LF, LF and CR each as one break. Were CR alone not a break, cr.ini would be
// a single line that starts with '[', read as a section header with no key in it.
TEST(ReadIniString, AcceptsLineEndsOfOtherSystems) {
  TempTree t;
  const std::string lf = t.File("lf.ini", "[TestSection]\nfilena=a.txt\nsyutusaki=/tmp/\n");
  const std::string cr = t.File("cr.ini", "[TestSection]\rfilena=b.txt\r");
  EXPECT_EQ(ReadIniString("TestSection", "syutusaki", lf), "/tmp/");
  EXPECT_EQ(ReadIniString("TestSection", "filena", cr), "b.txt");
}

// The key is asked for as "SyutuSaki", but the new line keeps the file's own spelling, since the
// key's bytes are copied from the stored line. "Hiduke = 1 " keeps its spaces because lines other
// than the key's are copied whole.
TEST(WriteIniString, ReplacesInPlaceAndKeepsEveryOtherLine) {
  TempTree t;
  const std::string path = t.File("MyData.ini", kStored);
  ASSERT_EQ(WriteIniString("TestSection", "SyutuSaki", "/新しい/", path), "1");
  EXPECT_EQ(t.Read("MyData.ini"), EncodeCp932(
                                       "[TestSection]\r\n"
                                       "syutusaki=/新しい/\r\n"
                                       "Hiduke = 1 \r\n"
                                       "gaibumae=\r\n"
                                       "filena=\"my list.txt\"\r\n"
                                       "\r\n"
                                       "; a comment\r\n"
                                       "[Other]\r\n"
                                       "syutusaki=elsewhere\r\n"));
}

// The new key goes after the section's last line that is not blank. Here that is the comment,
// which follows the blank line, so the key lands between "; a comment" and "[Other]".
TEST(WriteIniString, AppendsMissingKeyAtTheEndOfItsSection) {
  TempTree t;
  const std::string path = t.File("MyData.ini", kStored);
  ASSERT_EQ(WriteIniString("TestSection", "keishiki2", "1", path), "1");
  EXPECT_EQ(t.Read("MyData.ini"), EncodeCp932(
                                       "[TestSection]\r\n"
                                       "syutusaki=C:/データ/出力/\r\n"
                                       "Hiduke = 1 \r\n"
                                       "gaibumae=\r\n"
                                       "filena=\"my list.txt\"\r\n"
                                       "\r\n"
                                       "; a comment\r\n"
                                       "keishiki2=1\r\n"
                                       "[Other]\r\n"
                                       "syutusaki=elsewhere\r\n"));
}

// Without the break added after "x=1", the new header would be glued to that line as
// "x=1[TestSection]" and the section would not be found again.
TEST(WriteIniString, AppendsMissingSectionAtTheEnd) {
  TempTree t;
  const std::string path = t.File("MyData2.ini", "[Other]\r\nx=1");  // no final break
  ASSERT_EQ(WriteIniString("TestSection", "filena", "結果.txt", path), "1");
  EXPECT_EQ(t.Read("MyData2.ini"), "[Other]\r\nx=1\r\n[TestSection]\r\nfilena=" + EncodeCp932("結果.txt") + "\r\n");
}

// A file that is not found counts as empty, so the first write adds header and key. The third
// write finds "hiduke" and replaces it where it stands, which is why it still comes before
// "kakutyo".
TEST(WriteIniString, CreatesAMissingFile) {
  TempTree t;
  const std::string path = t.Path("MyData.ini");
  ASSERT_EQ(WriteIniString("TestSection", "hiduke", "1", path), "1");
  ASSERT_EQ(WriteIniString("TestSection", "kakutyo", "0", path), "1");
  ASSERT_EQ(WriteIniString("TestSection", "hiduke", "0", path), "1");
  EXPECT_EQ(t.Read("MyData.ini"), "[TestSection]\r\nhiduke=0\r\nkakutyo=0\r\n");
}

// CR and LF are each replaced by '?', hence two of them. The line is then split at its first '=',
// so the second '=' stays part of the value of "filena".
TEST(WriteIniString, ABreakInAValueCannotAddALine) {
  TempTree t;
  const std::string path = t.Path("MyData.ini");
  ASSERT_EQ(WriteIniString("TestSection", "filena", "a\r\nUnCheck=1", path), "1");
  EXPECT_EQ(ReadIniString("TestSection", "UnCheck", path), "");
  EXPECT_EQ(ReadIniString("TestSection", "filena", path), "a??UnCheck=1");
}

// The first two cases fail for any user, as there is no folder to write in, or the path is itself
// a folder. The rest rely on permission bits, which root passes by, so they come after the skip.
TEST(WriteIniString, FailsWithZeroAndLeavesTheFileAsItWas) {
  TempTree t;
  EXPECT_EQ(WriteIniString("TestSection", "hiduke", "1", t.Path("nofolder/MyData.ini")), "0");
  EXPECT_EQ(WriteIniString("TestSection", "hiduke", "1", t.Folder("afolder")), "0");
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  t.File("MyData.ini", kStored);
  // Renaming over a file needs write permission on its folder, not on the file, so a save that
  // replaces the file that way must check the file itself to give "0" here.
  t.Chmod("MyData.ini", 0444);
  EXPECT_EQ(WriteIniString("TestSection", "hiduke", "0", t.Path("MyData.ini")), "0");
  EXPECT_EQ(t.Read("MyData.ini"), kStored);
  // In a folder closed to writing, no new file can be made; the failed save must not leave one
  // behind either.
  t.Folder("closed");
  t.Chmod("closed", 0555);
  EXPECT_EQ(WriteIniString("TestSection", "hiduke", "0", t.Path("closed/MyData.ini")), "0");
  EXPECT_FALSE(t.Exists("closed/MyData.ini"));
}

// The stored value is clean code page 932 and its line has no extra spaces, so the rebuilt content
// equals the old and the save only opens the file for a check. That open is what makes the
// read-only file fail at the end.
TEST(WriteIniString, AnUnchangedValueLeavesTheFileInPlaceYetAReadOnlyFileStillFails) {
  TempTree t;
  const std::string path = t.File("MyData.ini", kStored);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // As the file spells it: "Hiduke = 1 " is rewritten as "Hiduke=1", a change.
  EXPECT_EQ(WriteIniString("TestSection", "syutusaki", "C:/データ/出力/", path), "1");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A replaced file would normally have another inode number; equal content alone could not tell
  // the two apart.
  EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(t.Read("MyData.ini"), kStored);
  // The check must also leave no temporary file in the folder.
  EXPECT_EQ(t.Names(), std::set<std::string>{"MyData.ini"});
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  t.Chmod("MyData.ini", 0444);
  EXPECT_EQ(WriteIniString("TestSection", "syutusaki", "C:/データ/出力/", path), "0");
}

// Values as Linux users and other programs leave them. Each reads as its
// text, and that text written back leaves the file byte for byte; another
// value replaces the line.
TEST(WriteIniString, AValueThatIsNotCleanCodePage932IsWrittenBackByteForByte) {
  // The strings with a NUL are given their length (4 + 1 + 7 = 12, and 9 + 1 + 1 = 11), since a
  // plain literal would end at the NUL. In "a\x81 b" the space ends the hex escape and is no valid
  // trail byte for 0x81.
  const struct {
    const char* name;
    std::string stored;  // the value's bytes in the file
    std::string text;    // as read
  } cases[] = {
      {"UTF-8", "リスト.txt", "リスト.txt"},
      {"UTF-8 in quotes", "\"/home/ユーザー/出力/\"", "/home/ユーザー/出力/"},
      {"undecodable bytes", "a\x81 b\xff.txt", DecodeCp932("a\x81 b\xff.txt")},
      {"a NUL", std::string("list\0old.txt", 12), "list"},
      {"UTF-8 and a NUL", std::string("リスト\0\x81", 11), "リスト"},
      {"a code the code page holds twice", "\xed\x40.txt", "纊.txt"},  // written anew as FA 5C
  };
  for (const auto& c : cases) {
    TempTree t;
    // The "hiduke" line after the odd value shows that its bytes do not spill over into the next
    // line.
    const std::string file = "[TestSection]\r\nfilena=" + c.stored + "\r\nhiduke=1\r\n";
    const std::string path = t.File("MyData.ini", file);
    EXPECT_EQ(ReadIniString("TestSection", "filena", path), c.text) << c.name;
    EXPECT_EQ(ReadIniString("TestSection", "hiduke", path), "1") << c.name;
    // Writing back the text as read must not touch the line: for the quoted case the text has lost
    // its quotes, yet the file keeps them.
    ASSERT_EQ(WriteIniString("TestSection", "filena", c.text, path), "1") << c.name;
    EXPECT_EQ(t.Read("MyData.ini"), file) << c.name;
    // A different value does replace the line, dropping quotes and whatever followed a NUL, while
    // the key stays "filena" as the file spells it.
    ASSERT_EQ(WriteIniString("TestSection", "FILENA", "新しい.txt", path), "1") << c.name;
    EXPECT_EQ(t.Read("MyData.ini"), EncodeCp932("[TestSection]\r\nfilena=新しい.txt\r\nhiduke=1\r\n")) << c.name;
  }
  // These two checks guard the table itself: if either case became clean code page 932, the loop
  // would still pass but no longer test the bytes being kept.
  EXPECT_NE(DecodeCp932("a\x81 b\xff.txt").find("\xEF\xBF\xBD"), std::string::npos) << "the case is undecodable";
  EXPECT_EQ(EncodeCp932("纊"), "\xfa\x5c") << "the case is written anew in other bytes";
}

// Explicit lengths carry the NUL into the string; a NUL in first place leaves nothing.
TEST(TrimAtNull, CutsAtTheFirstNul) {
  EXPECT_EQ(TrimAtNull("abc"), "abc");
  EXPECT_EQ(TrimAtNull(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(TrimAtNull(std::string("\0abc", 4)), "");
  EXPECT_EQ(TrimAtNull(""), "");
}

}  // namespace
}  // namespace rp
