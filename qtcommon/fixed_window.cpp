#include "qtcommon/fixed_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace rp {

namespace {
constexpr qreal kSmallestCaption = 6;  // points
}  // namespace

void FitCaptions(QWidget* window) {
  auto fit = [](QWidget* control) {
    QFont font = control->font();
    if (font.pointSizeF() <= 0) return;  // sized in pixels: left as it is
    while (control->sizeHint().width() > control->width() && font.pointSizeF() > kSmallestCaption) {
      font.setPointSizeF(std::max(kSmallestCaption, font.pointSizeF() - 0.25));
      control->setFont(font);
    }
  };
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) fit(label);
  }
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) fit(box);
  for (QRadioButton* option : window->findChildren<QRadioButton*>()) fit(option);
}

void FixWindowSize(QWidget* window) {
  window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (QLayout* layout = window->layout()) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();
  } else {
    window->setFixedSize(window->size());
  }
  FitCaptions(window);
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace rp
