// The one-line lists that hold a chosen file in their first entry, and the rule a drop on them follows.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

namespace rp {

// The first entry's text, "" when the list is empty.
QString FirstEntry(const QListWidget* list);
// Makes `text` the first entry, creating it when the list is empty.
void SetFirstEntry(QListWidget* list, const QString& text);

// The entries after a drop of `dropped` on a list whose first entry was
// `remembered`: every dropped path in its order, the first put back to
// `remembered` unless its last three characters are exactly "txt" or "csv"
// (letter case counts: "LIST.TXT" is refused).
QStringList EntriesAfterDrop(const QString& remembered, const QStringList& dropped);
// The same, applied to the list.
void DropOnListFile(QListWidget* list, const QStringList& dropped);

}  // namespace rp
