// A push button whose caption wraps onto several lines, centred, as the two big run buttons show theirs.
#pragma once

#include <QPushButton>

namespace vardix {

class WrappingButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vardix
