#include "qtcommon/pickers.h"

#include <QFileDialog>
#include <QStringList>

namespace rp {
namespace {

QString CaseInsensitivePattern(const QString& pattern) {
  QString out;
  for (QChar c : pattern) {
    QChar lower = c.toLower(), upper = c.toUpper();
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QStringList FileDialogFilters(const QString& filter) {
  QStringList parts = filter.split(QChar(0));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
      patterns << CaseInsensitivePattern(p.trimmed());
    // QFileDialog reads the patterns from the parentheses; the description stays as given.
    filters << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

QString BrowseForFolder(QWidget* owner, const QString& title) {
  return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

QString BrowseForFile(QWidget* owner, const QString& filter, const QString& initial_folder) {
  QStringList filters = FileDialogFilters(filter);
  QString selected = filters.isEmpty() ? QString() : filters.first();
  // The made-up patterns stay out of sight: the list shows the descriptions as given.
  // The made-up patterns stay out of sight: the list shows the descriptions as given.
  return QFileDialog::getOpenFileName(owner, QString(), initial_folder, filters.join(";;"), &selected,
                                      QFileDialog::HideNameFilterDetails);
}

}  // namespace rp
