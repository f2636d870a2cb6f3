#pragma once
// A message service for tests: it records every call and answers from a
// script of answers given in advance, in order. A call that finds no answer
// of its kind takes the cautious answer (see cautiousAnswer()) and is noted
// in errors(), so a test can check that its script matched what the code
// asked. Nothing ever opens a window or waits.
//
//   ScriptedMessageService script;
//   ScopedMessageService use(script);
//   script.answerMessage(MessageResult::Yes);
//   script.answerOpenFile({"/tmp/A.TMAP"});
//   ... run the code ...
//   EXPECT_TRUE(script.errors().isEmpty());
//   EXPECT_EQ(script.calls()[0].text, "Do you want to ...");

#include "res/MessageService.h"

#include <deque>
#include <functional>
#include <variant>

namespace lumavo::ui {

class ScriptedMessageService final : public MessageService {
public:
    enum class Kind { Message, OpenFile, SaveFile, Color, Font, Folder, Dialog, Choice };
    // Plays the user of one of the program's modal dialogs (built, not
    // shown) and returns its result, QDialog::Accepted or Rejected.
    using DialogHandler = std::function<int(QDialog&)>;

    struct Call {
        Kind kind = Kind::Message;
        QWidget* parent = nullptr;
        // Message
        QString text{};
        QString caption{};
        MessageIcon icon = MessageIcon::None;
        MessageButtons buttons = MessageButtons::Ok;
        // File dialogs
        FileDialogOptions file{};
        // Choice: the texts of its own buttons
        QStringList choices{};
        // Colour, font and folder
        QString title{};
        QColor initialColor{};
        QFont initialFont{};
        QString start{};
        // What was answered
        MessageResult result = MessageResult::Ok;
        int choice = -1;  // Choice: the index of the button, -1 for Cancel
        bool accepted = false;
    };

    // Scripted answers, used in the order given.
    void answerMessage(MessageResult result);
    // A question with buttons of its own: the index of the button pressed
    // (answerCancel for its Cancel).
    void answerChoice(int index);
    void answerOpenFile(const QStringList& files, int filterIndex = 1);
    void answerSaveFile(const QString& file, int filterIndex = 1);
    void answerColor(const QColor& color);
    void answerFont(const QFont& font);
    void answerFolder(const QString& folder);
    void answerDialog(DialogHandler handler);
    // The next dialog of any kind is cancelled (a message box takes its
    // cautious answer).
    void answerCancel();

    MessageResult showMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                              MessageButtons buttons) override;
    int askChoice(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                  const QStringList& choices) override;
    FileDialogResult getOpenFile(QWidget* parent, const FileDialogOptions& options) override;
    FileDialogResult getSaveFile(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QColor> getColor(QWidget* parent, const QColor& initial, const QString& title) override;
    std::optional<QFont> getFont(QWidget* parent, const QFont& initial, const QString& title) override;
    std::optional<QString> getFolder(QWidget* parent, const QString& title, const QString& start) override;
    // Without a scripted handler the dialog is rejected.
    int runDialog(QDialog& dialog) override;

    // Progress notes are recorded apart from the calls above (they ask
    // nothing): the texts shown, in order. The next note reports Cancel
    // after it has been asked `polls` times (never when negative).
    std::unique_ptr<ProgressNote> showProgress(QWidget* parent, const QString& text, const QString& caption) override;
    void cancelProgressAfter(int polls) { m_cancelAfter = polls; }
    const QStringList& progressTexts() const { return m_progressTexts; }
    // Hints are recorded apart too (they ask nothing): the texts shown and
    // the fields they were shown beside, in order.
    void showHint(QWidget* field, const QRect& where, const QString& text) override;
    const QStringList& hintTexts() const { return m_hintTexts; }
    const std::vector<QWidget*>& hintFields() const { return m_hintFields; }
    // Notes shown and not yet gone.
    int openProgressNotes() const { return *m_openNotes; }

    const std::vector<Call>& calls() const { return m_calls; }
    // Calls of one kind, in order.
    std::vector<Call> calls(Kind kind) const;
    // Mismatches between the script and the calls; empty when they agree.
    QStringList errors() const { return m_errors; }
    // Answers still waiting in the script.
    int pendingAnswers() const { return static_cast<int>(m_script.size()); }
    void reset();

private:
    struct Cancel {};
    struct Choice {
        int index;
    };
    struct Files {
        Kind kind;
        QStringList files;
        int filterIndex;
    };
    using Answer = std::variant<MessageResult, Files, QColor, QFont, QString, Cancel, DialogHandler, Choice>;

    // Takes the next answer when it suits `kind`; otherwise leaves the
    // script alone, notes the mismatch and returns nothing.
    std::optional<Answer> take(Kind kind, const QString& what);
    FileDialogResult fileDialog(Kind kind, QWidget* parent, const FileDialogOptions& options);
    // Records `call` and answers it with the next scripted value of type T.
    template <class T>
    std::optional<T> choose(Call call, const QString& what);

    std::deque<Answer> m_script;
    std::vector<Call> m_calls;
    QStringList m_errors;
    QStringList m_progressTexts;
    QStringList m_hintTexts;
    std::vector<QWidget*> m_hintFields;
    int m_cancelAfter = -1;
    std::shared_ptr<int> m_openNotes = std::make_shared<int>(0);
};

}  // namespace lumavo::ui
