#pragma once
// The message and dialog service: every message box, file dialog, colour,
// font and folder choice of the program goes through one replaceable
// object. The application installs the Qt implementation (QtMessageService,
// in lumavo_ui); tests install a ScriptedMessageService, which records each
// call and answers from a script, so no test ever waits on a modal window.
//
// Until something is installed, messageService() answers without a window:
// it writes the text to the log and takes the cautious answer (OK where that
// is the only button, else Cancel or No; every dialog cancelled).

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace lumavo::ui {

enum class MessageIcon { None, Stop, Exclamation, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageResult { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// One entry of a file dialog's type list: "TMAP Files (*.TMAP)" with the
// patterns "*.TMAP" (several patterns separated by ';' or blanks).
// Extensions are matched without regard to case.
struct FileFilter {
    QString name;
    QString patterns;
};

struct FileDialogOptions {
    QString title;
    QString directory;  // starting folder; empty = the dialog's own choice
    QString fileName;   // proposed name
    std::vector<FileFilter> filters;
    int filterIndex = 1;           // 1-based, as the program remembers it
    bool multiple = false;         // open: several files may be chosen
    QString defaultSuffix;         // save: appended when the name has none
    bool confirmOverwrite = true;  // save: ask before replacing a file
};

struct FileDialogResult {
    bool accepted = false;
    QStringList files;    // absolute paths, in the order chosen
    int filterIndex = 0;  // 1-based index of the chosen type
};

// A note that a long operation runs, shown with a Cancel button for as long
// as the object lives (see MessageService::showProgress).
class ProgressNote {
public:
    virtual ~ProgressNote();
    // True once the user has pressed Cancel (or closed the note).
    virtual bool cancelled() const = 0;
};

class MessageService {
public:
    virtual ~MessageService();

    // A message box. An empty caption means the application's title.
    virtual MessageResult showMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                                      MessageButtons buttons) = 0;
    // A question answered by buttons of its own, given by their texts in
    // order, beside a Cancel button: the index of the button pressed, or -1
    // for Cancel (Esc and closing the window too). An empty caption means
    // the application's title. Without a window (this default) it answers
    // Cancel.
    virtual int askChoice(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                          const QStringList& choices);
    virtual FileDialogResult getOpenFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual FileDialogResult getSaveFile(QWidget* parent, const FileDialogOptions& options) = 0;
    // Colour and font choices; with an empty title the dialog keeps its own.
    virtual std::optional<QColor> getColor(QWidget* parent, const QColor& initial, const QString& title) = 0;
    virtual std::optional<QFont> getFont(QWidget* parent, const QFont& initial, const QString& title) = 0;
    virtual std::optional<QString> getFolder(QWidget* parent, const QString& title, const QString& start) = 0;
    // Runs one of the program's own modal dialogs (built from its template)
    // and returns its result (QDialog::Accepted or Rejected). The
    // window-less default rejects it without showing it.
    virtual int runDialog(QDialog& dialog);
    // Shows `text` with a Cancel button until the note goes. It does not
    // wait: the caller goes on with its work and keeps delivering events
    // (PumpPendingMessages), which repaint the windows; input to the
    // program's other windows waits while the note is up. Without a window
    // (this default) nothing is shown and the note is never cancelled.
    virtual std::unique_ptr<ProgressNote> showProgress(QWidget* parent, const QString& text, const QString& caption);
    // A short note beside `field`, under `where` (in the field's
    // coordinates; the whole field when empty), that asks nothing, takes no
    // focus and goes by itself: why the field refused what was typed or
    // pasted into it. Without a window (this default) it is written to the
    // log.
    virtual void showHint(QWidget* field, const QRect& where, const QString& text);

    // Shorthand for a message with only an OK button.
    void inform(QWidget* parent, const QString& text, MessageIcon icon = MessageIcon::None,
                const QString& caption = QString());
};

// The answer a window-less service gives: OK for OK alone, else Cancel when
// offered, else No, else the last button.
MessageResult cautiousAnswer(MessageButtons buttons);
// Whether `result` is one of the buttons of `buttons`.
bool offers(MessageButtons buttons, MessageResult result);

// The service in use; never null.
MessageService& messageService();
// Installs `service` (not owned; null restores the window-less default) and
// returns the one it replaces.
MessageService* setMessageService(MessageService* service);

// Installs a service for the life of a scope and restores the previous one.
class ScopedMessageService {
public:
    explicit ScopedMessageService(MessageService& service) : m_previous(setMessageService(&service)) {}
    ~ScopedMessageService() { setMessageService(m_previous); }
    ScopedMessageService(const ScopedMessageService&) = delete;
    ScopedMessageService& operator=(const ScopedMessageService&) = delete;

private:
    MessageService* m_previous;
};

// The folder the program's file dialogs start in, for the current slide at
// `slidePath` (empty when there is none; a URL or an empty path for a
// remote slide): the slide's own folder when it is a local file's and that
// folder exists; else the folder of the file chosen last in one of these
// dialogs; else the user's home folder. Never the working folder.
QString fileDialogStartFolder(const QString& slidePath);
// Remembers the folder of `chosen`, a file picked in a file dialog; an
// empty path forgets the folder remembered.
void rememberFileDialogFolder(const QString& chosen);
// The open and save dialogs of messageService(), started in
// fileDialogStartFolder(slidePath) unless `options` names a folder; the
// folder of the file chosen is remembered.
FileDialogResult chooseFileToOpen(QWidget* parent, FileDialogOptions options, const QString& slidePath);
FileDialogResult chooseFileToSave(QWidget* parent, FileDialogOptions options, const QString& slidePath);

// The type list in Qt's form, one "Name (patterns)" entry per filter, with
// every pattern given as written and in upper and lower case: "TMAP Files
// (*.TMAP)" with "*.TMAP" becomes "TMAP Files (*.TMAP *.tmap)", so that
// native file choosers, which match case-sensitively, also offer
// "slide.tmap". A pattern list already in the name is replaced.
QStringList qtFilterList(const std::vector<FileFilter>& filters);
// The pattern list of one filter, split and given in both cases.
QStringList filterPatterns(const FileFilter& filter);

}  // namespace lumavo::ui
