/*
 * Reads and sets the first entry of a list widget and applies dropped paths to it. DropOnListFile
 * fetches the present first entry, lets EntriesAfterDrop decide the new ones and refills the list.
 */
#include "qtcommon/list_entry.h"

#include <QListWidget>

namespace rp {

QString FirstEntry(const QListWidget* list) { return list->count() == 0 ? QString() : list->item(0)->text(); }

void SetFirstEntry(QListWidget* list, const QString& text) {
  if (list->count() == 0) {
    list->addItem(text);
  } else {
    list->item(0)->setText(text);
  }
}

QStringList EntriesAfterDrop(const QString& remembered, const QStringList& dropped) {
  QStringList entries = dropped;
  if (entries.isEmpty()) return entries;
  // Only the characters count, not a dot before them; a path shorter than three is compared whole.
  const QString ending = entries.first().right(3);
  if (ending != QLatin1String("txt") && ending != QLatin1String("csv")) entries.first() = remembered;
  return entries;
}

void DropOnListFile(QListWidget* list, const QStringList& dropped) {
  if (dropped.isEmpty()) return;
  // Worked out before clear(), which would lose the remembered entry.
  const QStringList entries = EntriesAfterDrop(FirstEntry(list), dropped);
  list->clear();
  list->addItems(entries);
}

}  // namespace rp
