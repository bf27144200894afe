/*
 * Shows a two-line text and checks that the label is at least as tall as its sizeHint, so the
 * second line isn't clipped.
 */
#include "qtcommon/progress_window.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace rp {
namespace {

TEST(ProgressWindow, ATextOfTwoLinesFitsWhole) {
  ProgressWindow window(nullptr);
  window.Show(QStringLiteral("/data/写真\nフォルダ 12　項目 360,000"), 1, 4);
  const auto* label = window.findChild<QLabel*>("progressText");
  ASSERT_NE(label, nullptr);
  EXPECT_GE(label->height(), label->sizeHint().height());
  window.hide();
}

}  // namespace
}  // namespace rp
