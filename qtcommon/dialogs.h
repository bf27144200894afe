// The one interface through which a window shows modal things: message boxes, pickers, the beep.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace rp {

enum class Icon { None, Information, Exclamation };
enum class Buttons { Ok, AbortRetryIgnore };
enum class Answer { Ok, Abort, Retry, Ignore };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `title` empty: the program's own title.
  virtual Answer Message(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;
  virtual QString BrowseForFolder(const QString& title) = 0;
  virtual QString BrowseForFile(const QString& filter, const QString& initial_folder) = 0;
  virtual void Beep() = 0;
};

// The real thing, owned by a window.
class QtDialogs : public Dialogs {
 public:
  QtDialogs(QWidget* owner, QString program_title) : owner_(owner), program_title_(std::move(program_title)) {}
  Answer Message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
  QString BrowseForFolder(const QString& title) override;
  QString BrowseForFile(const QString& filter, const QString& initial_folder) override;
  void Beep() override;

 private:
  QWidget* owner_;
  QString program_title_;
};

// Test double: records what was shown and gives the answers a test queued.
// With nothing queued a message is answered Ok (or Ignore) and a picker is
// cancelled.
class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    QString text;
    QString title;
    Icon icon;
    Buttons buttons;
  };

  std::deque<Answer> answers;
  std::deque<QString> folders;
  std::deque<QString> files;
  // Called as each message is shown, before it is answered: a test looks at
  // the window's state at that moment.
  std::function<void(const Shown&)> on_message;

  std::vector<Shown> messages;
  QStringList folder_titles;
  QStringList file_filters;          // as passed to BrowseForFile
  QStringList file_initial_folders;  // likewise
  int beeps = 0;

  Answer Message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
  QString BrowseForFolder(const QString& title) override;
  QString BrowseForFile(const QString& filter, const QString& initial_folder) override;
  void Beep() override { ++beeps; }
};

}  // namespace rp
