/*
 * Locks a window at one size and centres it on its screen.
 */
#include "common/qt/fixed_window.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace rp {

void FixWindowSize(QWidget* window) {
  // The mask keeps the window's type, such as a dialog, and drops its other flags.
  // CustomizeWindowHint switches off the default title bar hints, so minimize and maximize are
  // absent unless named.
  window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (QLayout* layout = window->layout()) {
    // The layout now holds the window at its size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();
  } else {
    window->setFixedSize(window->size());
  }
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace rp
