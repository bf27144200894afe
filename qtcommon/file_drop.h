// Drops of files from a file manager: text/uri-list drags turned into local paths, for any widget.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace rp {

// The local paths a drag carries, in its order; empty when it carries no
// local file (text, a remote URL).
QStringList LocalPaths(const QMimeData* data);

// Offers a copy to every drag that carries local files, at its enter and at
// each move (a widget that accepts only the enter refuses real drops), refuses
// the rest, and hands the paths of a drop to `on_drop`. For a scroll area
// (a list) it watches the viewport, where the drag events arrive.
class FileDropFilter : public QObject {
  Q_OBJECT

 public:
  FileDropFilter(QWidget* target, std::function<void(const QStringList&)> on_drop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QStringList&)> on_drop_;
};

}  // namespace rp
