// A list that scrolls sideways through the width it is told, as a list box given its horizontal extent does.
#pragma once

#include <QListWidget>

namespace pelmak {

class HorizontalExtentList : public QListWidget {
  Q_OBJECT

 public:
  using QListWidget::QListWidget;

  // 0: no horizontal scroll bar. Otherwise the bar shows and scrolls through
  // `extent` pixels, whatever width the entries are drawn in.
  void SetHorizontalExtent(int extent);
  int HorizontalExtent() const { return extent_; }

 protected:
  void updateGeometries() override;

 private:
  int extent_ = 0;
};

}  // namespace pelmak
