/*
 * Fixes a window at one size and puts it in the middle of its screen. FixWindowSize settles the
 * frame buttons and the size, then has FitCaptions shrink captions too wide for their controls.
 * CentreOnScreen first lets FitOnScreen wrap a window too large for the free area in a scroll
 * area, then moves it. FixWindowSize comes first, since FitOnScreen measures the size it settles
 * and afterwards replaces that size with a smaller one.
 */
#include "qtcommon/fixed_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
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
    // The size hint follows the font, so it is asked again after each quarter-point step; from 9
    // pt it takes at most 12 steps to reach 6. A caption already at or below 6 pt never enters the
    // loop.
    while (control->sizeHint().width() > control->width() && font.pointSizeF() > kSmallestCaption) {
      font.setPointSizeF(std::max(kSmallestCaption, font.pointSizeF() - 0.25));
      control->setFont(font);
    }
  };
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // A wrapped label can break its line instead, and one that is empty or shows a picture has no
    // caption to fit.
    if (!label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) fit(label);
  }
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) fit(box);
  for (QRadioButton* option : window->findChildren<QRadioButton*>()) fit(option);
}

void FixWindowSize(QWidget* window) {
  // The mask keeps the window type alone, so a dialog stays a dialog while its old hints go.
  // CustomizeWindowHint turns off the default buttons; without it the minimise and maximise
  // buttons could come back.
  window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (QLayout* layout = window->layout()) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Applies the layout now instead of at the next event, because FitCaptions compares captions
    // with the final control widths.
    layout->activate();
  } else {
    window->setFixedSize(window->size());
  }
  FitCaptions(window);
}

namespace {

// The frame a window manager adds is not known before the window is shown.
int TitleBarRoom(const QWidget* window) {
  return window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + 8;
}

// Moves the window's children into `content`, as they were.
void MoveChildrenInto(QWidget* window, QWidget* content) {
  for (QObject* object : window->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Layouts and other plain objects are no widgets, and child windows such as dialogs have a
    // place of their own on the screen, so both stay with the window.
    if (!child || child->isWindow() || child == content) continue;
    // Read before setParent, which hides the widget; afterwards a visible control could not be
    // told from one hidden on purpose.
    const bool hidden = child->isHidden();
    const QRect geometry = child->geometry();
    child->setParent(content);
    child->setGeometry(geometry);
    child->setVisible(!hidden);
  }
}

}  // namespace

bool FitOnScreen(QWidget* window, const QRect& area) {
  const QSize room(area.width(), area.height() - TitleBarRoom(window));
  const QSize size = window->size();
  // A window exactly as large as the room still fits. Nothing has been changed up to here, so
  // returning false leaves it as it was.
  if (size.width() <= room.width() && size.height() <= room.height()) return false;

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("FitOnScreenScrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(false);
  if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget()) {
    // Taking the widget out first hands over its ownership; otherwise setCentralWidget below would
    // delete it together with its controls. The fixed size keeps the content as large as designed,
    // so the scroll area scrolls it. A menu bar stays outside and does not scroll.
    QWidget* central = main->takeCentralWidget();
    central->setFixedSize(central->size());
    scroll->setWidget(central);
    main->setCentralWidget(scroll);
  } else {
    auto* content = new QWidget;
    content->setFixedSize(size);
    MoveChildrenInto(window, content);
    scroll->setWidget(content);
    // A widget holds one layout, and a new one is not installed while the old one is there.
    // Deleting a layout does not delete the widgets it arranged.
    if (QLayout* old = window->layout()) delete old;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
  }
  // FixWindowSize may have left SetFixedSize on this layout, which would force the window back to
  // the layout's size hint.
  if (QLayout* layout = window->layout()) layout->setSizeConstraint(QLayout::SetDefaultConstraint);
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  // A scroll bar on one side takes space from the other, so that side grows by one bar as far as
  // the room allows. With a bar of 16, a 596 x 1026 window on a 1280 x 1024 area becomes 612 wide
  // and as high as the room.
  const QSize fitted(std::min(room.width(), size.width() + (size.height() > room.height() ? bar : 0)),
                     std::min(room.height(), size.height() + (size.width() > room.width() ? bar : 0)));
  window->setMinimumSize(0, 0);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window->setFixedSize(fitted);
  return true;
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // May shrink the window, so the middle is worked out from width() and height() only afterwards.
  FitOnScreen(window, area);
  const QPoint centred = area.center() - QPoint(window->width() / 2, window->height() / 2);
  // move() places the corner of the frame, while width() and height() leave the frame out. The two
  // limits keep that corner inside the area even when the halved size would put it above or to the
  // left.
  window->move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}

}  // namespace rp
