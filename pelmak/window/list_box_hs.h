// ListBoxHS: the horizontal scroll width of lstFolders, worked out from its entries.
#pragma once

#include <QString>
#include <functional>

namespace pelmak {

class HorizontalExtentList;

class ListBoxHS {
 public:
  // Width in pixels of one entry as measured; by default the width the list
  // draws it in, one average character more for the string's closing NUL,
  // enlarged by 1 / kScale as a measuring font that much larger would give.
  using Measure = std::function<int(const QString&)>;

  static constexpr double kScale = 0.715;

  explicit ListBoxHS(Measure measure = {}) : measure_(std::move(measure)) {}

  void ListBox(HorizontalExtentList* lstTarget) { list_ = lstTarget; }
  HorizontalExtentList* ListBox() const { return list_; }

  // The widest entry's width, scaled down to the list's smaller font.
  void maxsu();
  // Gives the list that width to scroll through when it does not fit, else none.
  void RefreshHSBar();

  int widest() const { return widest_; }

 private:
  int MeasureEntryWidth(const QString& text) const;

  HorizontalExtentList* list_ = nullptr;
  int widest_ = 0;
  Measure measure_;
};

}  // namespace pelmak
