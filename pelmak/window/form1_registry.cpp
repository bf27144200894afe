// Form1's target folders: lstFolders and its copy in Folders.txt.
#include <QFileInfo>

#include "pelmak/engine/folder_registry.h"
#include "pelmak/window/form1.h"
#include "ui_form1.h"

namespace pelmak {

void Form1::LoadFolderRegistry() {
  std::vector<std::string> folders;
  ReadFolderRegistryFile(FolderRegistryPath(setup_.program_folder), folders);  // a missing file is an empty list
  for (const std::string& folder : folders) ui->lstFolders->addItem(QString::fromStdString(folder));
  RefreshExtent();
}

// The file is replaced whole or not at all, so whatever the answer the old
// file stays intact; Retry writes the whole list again.
void Form1::WriteFolderRegistry() {
  std::vector<std::string> folders;
  for (int i = 0; i < ui->lstFolders->count(); ++i) folders.push_back(ui->lstFolders->item(i)->text().toStdString());
  while (rp::Failure failure = WriteFolderRegistryFile(FolderRegistryPath(setup_.program_folder), folders)) {
    const QString text = QStringLiteral("Folders.txt 出力中にエラーが発生しました。\n") +
                         QString::fromStdString(failure.description) + QStringLiteral("\n処理を選択してください。");
    if (dialogs_.Message(text, {}, rp::Icon::None, rp::Buttons::AbortRetryIgnore) != rp::Answer::Retry) break;
  }
  RefreshExtent();
}

void Form1::RefreshExtent() {
  hs_.maxsu();
  hs_.RefreshHSBar();
}

void Form1::Command2_Click() {
  const QString folder = dialogs_.BrowseForFolder(QStringLiteral("入力フォルダを指定してください"));
  if (!folder.isEmpty()) ui->lstFolders->addItem(folder);
  WriteFolderRegistry();
}

void Form1::Command3_Click() {
  RemoveSelectedFolders();
  WriteFolderRegistry();
}

void Form1::RemoveSelectedFolders() {
  for (int i = ui->lstFolders->count() - 1; i >= 0; --i)
    if (ui->lstFolders->item(i)->isSelected()) delete ui->lstFolders->takeItem(i);
}

// The current entry trades places with its neighbour and stays current and
// selected; on the end of the list nothing moves, but the file is still written.
void Form1::MoveCurrentFolder(int step) {
  QListWidget* list = ui->lstFolders;
  const int from = list->currentRow();
  if (from < 0) return;
  const int to = from + step;
  if (to >= 0 && to < list->count()) {
    QListWidgetItem* item = list->takeItem(from);
    list->insertItem(to, item);
    list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    item->setSelected(true);
  }
  WriteFolderRegistry();
}

// Dropped plain files are skipped without a word.
void Form1::OpenFolders(const QStringList& paths) {
  if (!paths.isEmpty()) lstFolders_Drop(paths);
}

void Form1::lstFolders_Drop(const QStringList& paths) {
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) ui->lstFolders->addItem(path);
  WriteFolderRegistry();
}

}  // namespace pelmak
