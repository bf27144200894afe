// frmAbout: Pelorin's About box, a window of its own beside the main window.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class frmAbout;
}

namespace pelmak {

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // Unloads itself when closed, by OK, Enter, Esc or its close box.
  explicit frmAbout(QWidget* parent = nullptr);
  ~frmAbout() override;

 private:
  std::unique_ptr<Ui::frmAbout> ui;
};

}  // namespace pelmak
