/*
 * Shows message boxes and pickers in two ways behind one interface. QtDialogs opens real modal
 * boxes and blocks until the user answers; ScriptedDialogs opens nothing, records each request and
 * takes its reply from the front of a queue, so a test fills the queues before the window asks.
 */
#include "qtcommon/dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

#include "qtcommon/pickers.h"

namespace rp {
namespace {

// A box is at least as wide as its caption, which the frame would cut short
// otherwise (the caption bar's icon and buttons take the rest). Call last:
// the box lays itself out anew as its icon and buttons are set.
void WidenToCaption(QMessageBox& box) {
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // A caption 200 pixels wide gives 200 * 5 / 4 + 120 = 370.
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 5 / 4 + 120;
    // A spacer of no height in a new last row, across all columns, sets the minimum width without
    // moving the text or buttons. The grid takes ownership of it.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
}

}  // namespace

Answer QtDialogs::Message(const QString& text, const QString& title, Icon icon, Buttons buttons) {
  QMessageBox box(owner_);
  box.setWindowTitle(title.isEmpty() ? program_title_ : title);
  box.setText(text);
  switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
  }
  if (buttons == Buttons::Ok) {
    box.setStandardButtons(QMessageBox::Ok);
    WidenToCaption(box);
    box.exec();
    return Answer::Ok;
  }
  box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
  // Enter therefore chooses Abort, not a retry or a skipped error.
  box.setDefaultButton(QMessageBox::Abort);
  WidenToCaption(box);
  switch (box.exec()) {
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ignore: return Answer::Ignore;
    // Abort also stands for any result other than the two above.
    default: return Answer::Abort;
  }
}

QString QtDialogs::BrowseForFolder(const QString& title) { return rp::BrowseForFolder(owner_, title); }

QString QtDialogs::BrowseForFile(const QString& filter, const QString& initial_folder) {
  return rp::BrowseForFile(owner_, filter, initial_folder);
}

void QtDialogs::Beep() { QApplication::beep(); }

Answer ScriptedDialogs::Message(const QString& text, const QString& title, Icon icon, Buttons buttons) {
  messages.push_back({text, title, icon, buttons});
  // The callback gets a reference into the vector, valid only until another message is added.
  if (on_message) on_message(messages.back());
  if (answers.empty()) return buttons == Buttons::Ok ? Answer::Ok : Answer::Ignore;
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

QString ScriptedDialogs::BrowseForFolder(const QString& title) {
  folder_titles << title;
  // An empty path is how a cancelled picker reports itself.
  if (folders.empty()) return {};
  QString f = folders.front();
  folders.pop_front();
  return f;
}

QString ScriptedDialogs::BrowseForFile(const QString& filter, const QString& initial_folder) {
  file_filters << filter;
  file_initial_folders << initial_folder;
  if (files.empty()) return {};
  QString f = files.front();
  files.pop_front();
  return f;
}

}  // namespace rp
