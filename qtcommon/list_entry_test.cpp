/*
 * Checks the drop rule first on plain string lists, then through a real list widget, where each
 * step builds on the entries the one before left.
 */
#include "qtcommon/list_entry.h"

#include <gtest/gtest.h>

#include <QListWidget>

namespace rp {
namespace {

TEST(EntriesAfterDrop, TheFirstDroppedPathMustEndInTxtOrCsvExactly) {
  const struct {
    QStringList dropped;
    QStringList entries;
  } cases[] = {
      {{"/l/list.txt"}, {"/l/list.txt"}},
      {{"/l/list.csv"}, {"/l/list.csv"}},
      {{"/l/LIST.TXT"}, {"/old.txt"}},
      {{"/l/list.Csv"}, {"/old.txt"}},
      {{"/l/a.txt", "/l/b.csv"}, {"/l/a.txt", "/l/b.csv"}},
      {{"/l/a.doc", "/l/b.txt", "/l/c.txt"}, {"/old.txt", "/l/b.txt", "/l/c.txt"}},
      {{"/l/folder"}, {"/old.txt"}},
      {{"/l/foldertxt"}, {"/l/foldertxt"}},  // a folder whose name happens to end so
      {{}, {}},
  };
  // Every case remembers "/old.txt", so that path in a result shows that the first dropped one was
  // refused.
  for (const auto& c : cases)
    EXPECT_EQ(EntriesAfterDrop("/old.txt", c.dropped), c.entries) << c.dropped.join(",").toStdString();
}

TEST(ListEntry, FirstEntryOfTheList) {
  QListWidget list;
  EXPECT_EQ(FirstEntry(&list), "");
  SetFirstEntry(&list, "/a.txt");
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(FirstEntry(&list), "/a.txt");
  // The capital ending is refused, so "/a.txt" returns to the first place; the second path is
  // taken without a check of its ending.
  DropOnListFile(&list, {"/b.TXT", "/c.txt"});
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(FirstEntry(&list), "/a.txt");
  EXPECT_EQ(list.item(1)->text(), "/c.txt");
  // An empty text replaces the first entry and does not remove it, so the count stays at 2.
  SetFirstEntry(&list, "");
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(FirstEntry(&list), "");
  QListWidget empty;
  DropOnListFile(&empty, {"/x.doc"});
  ASSERT_EQ(empty.count(), 1);  // the former source, empty, as its only entry
  EXPECT_EQ(FirstEntry(&empty), "");
}

}  // namespace
}  // namespace rp
