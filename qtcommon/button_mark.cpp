#include "qtcommon/button_mark.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace rp {

void MarkButton(QAbstractButton* button, Mark mark, const QString& accessible_name) {
  const bool folder = mark == Mark::Folder;
  const QIcon fallback = button->style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
  button->setIcon(QIcon::fromTheme(folder ? QStringLiteral("folder-open") : QStringLiteral("document-open"), fallback));
  // The button is 17 px: the mark fills it but for its frame.
  const int side = qMax(8, qMin(button->width(), button->height()) - 4);
  button->setIconSize(QSize(side, side));
  button->setAccessibleName(accessible_name);
  button->setToolTip(accessible_name);
}

}  // namespace rp
