#include "pelmak/window/list_box_hs.h"

#include <QFontMetrics>
#include <cmath>

#include "pelmak/window/horizontal_extent_list.h"

namespace pelmak {

// maxsu scales the measure down by a fixed factor, made for a measuring font
// that much larger than the list's own. The desktop's font here is about the
// list's size, so the stand-in is the list's own measure enlarged by that
// factor: the extent then reaches the end of the entry as the list draws it.
int ListBoxHS::MeasureEntryWidth(const QString& text) const {
  if (measure_) return measure_(text);
  const QFontMetrics metrics = list_->fontMetrics();
  const int width = metrics.horizontalAdvance(text) + metrics.averageCharWidth();  // the closing NUL: one more
  return static_cast<int>(std::ceil(width / kScale));
}

void ListBoxHS::maxsu() {
  int widest = 0;
  for (int i = 0; i < list_->count(); ++i) widest = std::max(widest, MeasureEntryWidth(list_->item(i)->text()));
  // nearbyint rounds a half to the even neighbour.
  widest_ = static_cast<int>(std::nearbyint(widest * kScale));
}

void ListBoxHS::RefreshHSBar() { list_->SetHorizontalExtent(list_->width() >= widest_ ? 0 : widest_); }

}  // namespace pelmak
