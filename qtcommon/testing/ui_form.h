// Widget tests: a window checked against its own Designer form, so that the form stays the one copy of its table.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace rp::testing {

struct UiControl {
  QString class_name;
  QString name;
  QRect geometry;               // invalid where the window lays it out (a main window's central widget, menu bar)
  std::optional<QString> text;  // the "text" or "title" property (windowTitle for the form), when the form sets one
  QSize minimum_size;           // a main window's central widget: its client area
};

// Every widget of the .ui file at `path`, the form itself first, in the file's order.
std::vector<UiControl> ReadUiForm(const QString& path);

// Checks that `window` is the form of `ui_path`: its name, client size (for a
// main window the central widget's, at its minimum size below the menu bar) and
// caption, and for every control a child of that name, of that class, at that
// rectangle, with that caption; the caption of `filled_at_start` (controls
// that start-up fills, or the form itself) is not compared. Returns the number of controls checked.
int ExpectWindowIsForm(const QWidget& window, const QString& ui_path, const QStringList& filled_at_start = {});

}  // namespace rp::testing
