// The small window a long run shows: what it is doing, how far it is, and キャンセル.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace rp {

class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ProgressWindow(QWidget* owner);

  // `total` 0: how far is not known.
  void Show(const QString& text, uint64_t done, uint64_t total);
  QString text() const;
  QPushButton* cancel_button() const { return cancel_; }

 signals:
  void CancelClicked();

 protected:
  void reject() override;  // Esc and the close box cancel too

 private:
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

}  // namespace rp
