/*
 * Completes the designed About box at run time with its fonts, icon, title and version, then fixes
 * its size and centres it.
 */
#include "pelmak/window/frm_about.h"

#include <QApplication>

#include "qtcommon/app_font.h"
#include "qtcommon/fixed_window.h"
#include "pelmak/window/identity.h"
#include "ui_frm_about.h"

namespace pelmak {

frmAbout::frmAbout(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::frmAbout>()) {
  ui->setupUi(this);
  QFont bold = rp::MinchoFont(9);
  bold.setBold(true);
  for (QWidget* w : {ui->lblTitle, ui->lblVersion, ui->lblDescription}) w->setFont(bold);
  ui->cmdOK->setFont(rp::MinchoFont(9));
  // Taken once, here, so the application's icon has to be set before the box is made.
  ui->picIcon->setPixmap(QApplication::windowIcon().pixmap(ui->picIcon->size()));

  const QString title = QString::fromLatin1(kProgramTitle);
  setWindowTitle(title + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
  ui->lblVersion->setText(
      QStringLiteral("ﾊﾞｰｼﾞｮﾝ %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
  ui->lblTitle->setText(title);

  // OK is the default and the cancel button: Enter and Esc close the box too.
  connect(ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  // Closing deletes the object, so it must be created with new and not on the stack.
  setAttribute(Qt::WA_DeleteOnClose);
  rp::FixWindowSize(this);
  rp::CentreOnScreen(this);
}

frmAbout::~frmAbout() = default;

}  // namespace pelmak
