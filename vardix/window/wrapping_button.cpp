/*
 * Paints a push button in two steps: the style draws the control with an empty text, then the
 * caption goes on top, split by CaptionLines to suit the contents width.
 */
#include "vardix/window/wrapping_button.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vardix {

QString CaptionLines(const QString& caption, const QFontMetrics& metrics, int width) {
  qsizetype start = 0;
  while (start < caption.size() && caption[start] == ' ') ++start;  // a leading space stays with the first line
  // Runs of spaces make one break and trailing ones vanish: "a  b " gives "a" and "b".
  QStringList pieces = caption.mid(start).split(' ', Qt::SkipEmptyParts);
  // An empty or all-space caption has no pieces and also returns here, before first() would need
  // one.
  if (pieces.size() < 2) return caption;
  // Done before measuring, so the leading spaces count towards the first line's width.
  pieces.first().prepend(caption.left(start));
  for (const QString& piece : pieces) {
    if (metrics.horizontalAdvance(piece) > width) return caption;
  }
  return pieces.join('\n');
}

// The style draws the button without its caption; the caption follows,
// broken into centred lines.
void WrappingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // A pressed or checked button may shift its contents, so the caption moves by the style's same
  // offsets.
  if (option.state & (QStyle::State_Sunken | QStyle::State_On)) {
    area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                   style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
  }
  painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                       CaptionLines(caption, fontMetrics(), area.width()), QPalette::ButtonText);
}

}  // namespace vardix
