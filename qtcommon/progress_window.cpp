/*
 * Shows the progress of a run in a small window that does not block its owner. The caller passes
 * text and counts to Show, which also opens the window when needed. Cancelling only emits
 * CancelClicked: the window neither stops the work nor closes itself, so the receiver must do
 * both.
 */
#include "qtcommon/progress_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace rp {

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner) {
  setObjectName("ProgressWindow");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Takes the title of the top-level window, as the owner may be a control inside it.
  setWindowTitle(owner ? owner->window()->windowTitle() : QString());
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("progressText");
  label_->setMinimumWidth(320);
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  // The window's size is fixed: leave room for a text of two lines.
  label_->setMinimumHeight(2 * label_->fontMetrics().lineSpacing());
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  bar_->setTextVisible(false);
  cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
  cancel_->setObjectName("cancelButton");
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addWidget(cancel_, 0, Qt::AlignRight);
  connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::CancelClicked);
  // Comes last, since the size hint counts only the widgets already in the layout.
  setFixedSize(sizeHint());
}

void ProgressWindow::Show(const QString& text, uint64_t done, uint64_t total) {
  label_->setText(text);
  if (total == 0) {
    // An empty range makes QProgressBar show a moving busy sign, for work whose total is not
    // known.
    bar_->setRange(0, 0);
  } else {
    // The bar counts in thousandths, so any total fits its int range.
    bar_->setRange(0, 1000);
    // 1 of 3 gives 333; a count beyond the total is held at 1000, as QProgressBar ignores values
    // outside its range.
    bar_->setValue(static_cast<int>(done >= total ? 1000 : done * 1000 / total));
  }
  if (!isVisible()) show();
}

QString ProgressWindow::text() const { return label_->text(); }

// Escape and the frame's close button arrive here. QDialog::reject is not called, so the window
// stays open, and both act just like the cancel button.
void ProgressWindow::reject() { emit CancelClicked(); }

}  // namespace rp
