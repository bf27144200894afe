// A push button whose caption wraps onto several lines, centred, as the two big run buttons show theirs.
#pragma once

#include <QPushButton>

class QFontMetrics;

namespace vardix {

class WrappingButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The caption broken at the spaces inside it ("\n" in their place) when every
// piece fits in `width`: that is where " テキスト1にのみある ファイル名を抽出"
// was meant to break. Otherwise the caption as it is, to wrap wherever it must.
QString CaptionLines(const QString& caption, const QFontMetrics& metrics, int width);

}  // namespace vardix
