/*
 * Turns file drags into lists of local paths. The filter sits on the widget that receives the drag
 * events, answers them itself and calls on_drop only for a drop with at least one local file.
 */
#include "qtcommon/file_drop.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace rp {

QStringList LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

// The target becomes the parent and deletes the filter with itself, so callers need not keep the
// pointer.
FileDropFilter::FileDropFilter(QWidget* target, std::function<void(const QStringList&)> on_drop)
    : QObject(target), on_drop_(std::move(on_drop)) {
  QWidget* receiver = target;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) receiver = area->viewport();
  target->setAcceptDrops(true);
  receiver->setAcceptDrops(true);
  receiver->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (LocalPaths(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        // Fixed to copy even where the source proposes a move, which could make it remove its
        // files.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalPaths(drop->mimeData());
      if (paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      if (on_drop_) on_drop_(paths);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace rp
