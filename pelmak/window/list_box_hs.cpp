#include "pelmak/window/list_box_hs.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <cmath>

#include "pelmak/window/horizontal_extent_list.h"

namespace pelmak {

// The entries are measured in the desktop's font, larger than the list's own;
// maxsu scales the result down by a fixed factor.
int ListBoxHS::MeasureEntryWidth(const QString& text) const {
  if (measure_) return measure_(text);
  const QFontMetrics metrics(QGuiApplication::font());
  return metrics.horizontalAdvance(text) + metrics.averageCharWidth();
}

void ListBoxHS::maxsu() {
  int widest = 0;
  for (int i = 0; i < list_->count(); ++i) widest = std::max(widest, MeasureEntryWidth(list_->item(i)->text()));
  // nearbyint rounds a half to the even neighbour.
  widest_ = static_cast<int>(std::nearbyint(widest * 0.715));
}

void ListBoxHS::RefreshHSBar() { list_->SetHorizontalExtent(list_->width() >= widest_ ? 0 : widest_); }

}  // namespace pelmak
