/*
 * Runs CaptionLines over a table of captions and widths, taking the widths that decide a break
 * from the same metrics the function measures with, not from fixed pixel counts.
 */
#include "vardix/window/wrapping_button.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "qtcommon/app_font.h"

namespace vardix {
namespace {

TEST(CaptionLines, BreaksAtTheInnerSpacesWhenEveryPieceFits) {
  QFont font = rp::GothicFont(14);
  font.setBold(true);
  const QFontMetrics m(font);
  const QString caption = " テキスト1にのみある ファイル名を抽出";
  // The smallest width that still breaks the caption, since a piece exactly as wide as the limit
  // fits; one pixel less and the wider piece fails, returning the caption whole.
  const int halves = std::max(m.horizontalAdvance(" テキスト1にのみある"), m.horizontalAdvance("ファイル名を抽出"));
  const struct {
    const char* what;
    QString caption;
    int width;
    QString lines;
  } cases[] = {
      {"both halves fit", caption, halves, " テキスト1にのみある\nファイル名を抽出"},
      {"wide enough for one line, still broken", caption, m.horizontalAdvance(caption) + 50,
       " テキスト1にのみある\nファイル名を抽出"},
      {"a half too wide: wraps where it must", caption, halves - 1, caption},
      {"no space inside", "テキスト1,2両方にあるファイル名を抽出", 100, "テキスト1,2両方にあるファイル名を抽出"},
      {"a leading space only", " 抽出", 100, " 抽出"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionLines(c.caption, m, c.width), c.lines) << c.what;
}

}  // namespace
}  // namespace vardix
