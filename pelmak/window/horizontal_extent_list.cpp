#include "pelmak/window/horizontal_extent_list.h"

#include <QScrollBar>

namespace pelmak {

void HorizontalExtentList::SetHorizontalExtent(int extent) {
  extent_ = qMax(0, extent);
  setHorizontalScrollBarPolicy(extent_ > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  updateGeometries();
}

// The list view sets its own range from the entries; the extent replaces it.
void HorizontalExtentList::updateGeometries() {
  QListWidget::updateGeometries();
  QScrollBar* bar = horizontalScrollBar();
  const int visible = viewport()->width();
  bar->setRange(0, qMax(0, extent_ - visible));
  bar->setPageStep(visible);
}

}  // namespace pelmak
