/*
 * Checks the list's horizontal scrolling, first with entry widths taken from a table, so that
 * scaling and threshold do not depend on fonts, then with the default measure and real fonts.
 * maxsu() finds the widest entry and RefreshHSBar() passes that width to the list, so both must
 * run, in this order, after the entries change.
 */
#include "pelmak/window/list_box_hs.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScrollBar>
#include <cmath>
#include <map>

#include "qtcommon/app_font.h"

#include "pelmak/window/horizontal_extent_list.h"

namespace pelmak {
namespace {

// lstFolders' width: 3615 twips.
class ListBoxHSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 15 twips to the pixel, 3615 twips are 241 pixels, the threshold the expected extents
    // below rest on.
    list.resize(241, 124);
    list.show();
  }
  void TearDown() override { list.hide(); }

  // Each entry measures as much as the table says.
  ListBoxHS Measured() {
    // The returned object refers to this fixture's table, and at() throws for a text that Add()
    // has not entered.
    return ListBoxHS([this](const QString& text) { return widths.at(text.toStdString()); });
  }
  void Add(const std::string& text, int width) {
    widths[text] = width;
    list.addItem(QString::fromStdString(text));
  }

  HorizontalExtentList list;
  std::map<std::string, int> widths;
};

TEST_F(ListBoxHSTest, AScrollBarOnlyWhenTheScaledWidestEntryExceedsTheList) {
  struct Case {
    int measured, widest, extent;
  };
  // Measured 337 scales to 240.955, rounded to 241, which just fits; 338 scales to 241.67, so 242
  // needs the bar. The halves 71.5 and 214.5 become 72 and 214, the even neighbour each time.
  for (const Case& c : {Case{337, 241, 0}, Case{338, 242, 242}, Case{100, 72, 0}, Case{300, 214, 0},
                        Case{1000, 715, 715}}) {
    SCOPED_TRACE(c.measured);
    list.clear();
    Add("/data/entry", c.measured);
    Add("/a", 10);
    ListBoxHS hs = Measured();
    hs.ListBox(&list);
    hs.maxsu();
    hs.RefreshHSBar();
    EXPECT_EQ(hs.widest(), c.widest);
    EXPECT_EQ(list.HorizontalExtent(), c.extent);
    EXPECT_EQ(list.horizontalScrollBar()->isVisible(), c.extent > 0);
    // The bar scrolls through the extent, not through the entries' drawn width.
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), std::max(0, c.extent - list.viewport()->width()));
  }
}

TEST_F(ListBoxHSTest, NothingToScrollBeforeTheFirstMeasureOrOnAnEmptyList) {
  ListBoxHS hs = Measured();
  hs.ListBox(&list);
  EXPECT_EQ(hs.ListBox(), &list);
  Add("/data/" + std::string(200, 'x'), 5000);
  // Without maxsu() the width is still 0, so even this 5000 pixel entry gets no bar.
  hs.RefreshHSBar();
  EXPECT_EQ(list.HorizontalExtent(), 0);
  EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
  list.clear();
  hs.maxsu();
  hs.RefreshHSBar();
  EXPECT_EQ(hs.widest(), 0);
  EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
}

TEST_F(ListBoxHSTest, RemovingTheWidestEntryShrinksTheWidth) {
  Add("/long", 600);
  Add("/middle", 400);
  Add("/short", 50);
  ListBoxHS hs = Measured();
  hs.ListBox(&list);
  hs.maxsu();
  hs.RefreshHSBar();
  // 600 * 0.715 = 429; later 400 * 0.715 = 286, and at last 50 gives about 36, which fits.
  EXPECT_EQ(list.HorizontalExtent(), 429);
  // takeItem() hands the item over to the caller, who must delete it.
  delete list.takeItem(0);
  hs.maxsu();
  hs.RefreshHSBar();
  EXPECT_EQ(list.HorizontalExtent(), 286);
  delete list.takeItem(0);
  hs.maxsu();
  hs.RefreshHSBar();
  EXPECT_EQ(list.HorizontalExtent(), 0);
}

// The closing NUL is measured as one more character: even an empty entry
// has a width.
TEST_F(ListBoxHSTest, AnEmptyEntryStillMeasuresOneCharacter) {
  ListBoxHS hs;
  hs.ListBox(&list);
  list.addItem(QString());
  hs.maxsu();
  EXPECT_GT(hs.widest(), 0);
  // The enlargement by 1 / kScale and the scaling in maxsu() cancel out, which leaves about one
  // average character.
  EXPECT_LT(hs.widest(), 2 * list.fontMetrics().averageCharWidth());
}

// However the desktop's font compares, the list scrolls far enough to show a
// long entry's end.
TEST_F(ListBoxHSTest, TheWidthReachesTheEndOfALongEntryAsTheListDrawsIt) {
  for (const QFont& font : {rp::MinchoFont(9), rp::GothicFont(12), QGuiApplication::font()}) {
    SCOPED_TRACE(font.family().toStdString());
    list.clear();
    list.setFont(font);
    const QString path =
        "/tmp/pw/data/とても長いフォルダの名前がここに続きます/さらに深いフォルダの名前もまた長く続いていきます";
    list.addItem(path);
    ListBoxHS hs;
    hs.ListBox(&list);
    hs.maxsu();
    hs.RefreshHSBar();
    const int drawn = list.fontMetrics().horizontalAdvance(path);
    EXPECT_GE(list.HorizontalExtent(), drawn);
    EXPECT_LE(list.HorizontalExtent(), drawn + 3 * list.fontMetrics().averageCharWidth());
  }
}

}  // namespace
}  // namespace pelmak
