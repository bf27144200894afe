// The folder picker and the file picker of every window.
#pragma once

#include <QString>

class QWidget;

namespace rp {

// A folder chosen by the user (absolute, no trailing "/" except the root "/"),
// or "" on cancel. Only folders are offered.
QString BrowseForFolder(QWidget* owner, const QString& title);

// A file chosen by the user (its full path), or "" on cancel. `filter` holds
// pairs of description and patterns, each followed by one NUL, e.g.
// "ﾃｷｽﾄﾌｧｲﾙ(*.TXT;*.CSV)\0*.txt;*.csv\0"; patterns match without regard to case.
QString BrowseForFile(QWidget* owner, const QString& filter, const QString& initial_folder);

// The filter pairs in the form QFileDialog takes, each pattern made
// case-insensitive ("*.txt" -> "*.[tT][xX][tT]").
QStringList FileDialogFilters(const QString& filter);

}  // namespace rp
