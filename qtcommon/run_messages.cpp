/*
 * Words outcomes as message boxes with one OK button on the caller's Dialogs. Failure texts are
 * built as std::string and read as UTF-8 by fromStdString; the two failure boxes pass an empty
 * title.
 */
#include "qtcommon/run_messages.h"

#include <QString>

#include "common/system_text.h"
#include "qtcommon/dialogs.h"

namespace rp {

void TellListMade(Dialogs& dialogs) {
  dialogs.Message(QStringLiteral("作成できました"), QStringLiteral("リスト作成完了"), Icon::Information, Buttons::Ok);
}

void TellRunFailed(Dialogs& dialogs, const RunResult& result) {
  if (result.status != RunStatus::Failed) return;
  dialogs.Message(QString::fromStdString(JapaneseWarning(result.warning, result.failure)), {}, Icon::Exclamation,
                  Buttons::Ok);
}

void TellSettingNotSaved(Dialogs& dialogs, const Failure& failure) {
  dialogs.Message(QString::fromStdString(SettingNotSavedWarning(failure)), {}, Icon::None, Buttons::Ok);
}

}  // namespace rp
