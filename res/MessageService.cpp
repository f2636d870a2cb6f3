/*
 * Keeps one replaceable MessageService pointer and falls back to a window-less service that logs
 * each message and answers cautiously. chooseFileToOpen and chooseFileToSave fill an empty start
 * folder from fileDialogStartFolder, call the installed service, and store the chosen file's
 * folder in a file-level string that the next dialog starts from. The filter helpers turn
 * FileFilter lists into Qt's "Name (patterns)" strings with case variants.
 */
#include "res/MessageService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

namespace lumavo::ui {

// 0 equals QDialog::Rejected, so the default refuses every dialog without running it.
int MessageService::runDialog(QDialog&) { return 0; }

int MessageService::askChoice(QWidget*, const QString& text, const QString& caption, MessageIcon, const QStringList&)
{
    qWarning().noquote() << "question without a window:" << (caption.isEmpty() ? QString() : caption + ":") << text;
    // -1 is the Cancel answer of the askChoice contract.
    return -1;
}

MessageService::~MessageService() = default;
ProgressNote::~ProgressNote() = default;

namespace {

// The note handed out without a window; it never reports Cancel, so a loop polling it runs to its
// end.
class SilentNote final : public ProgressNote {
public:
    bool cancelled() const override { return false; }
};

}  // namespace

std::unique_ptr<ProgressNote> MessageService::showProgress(QWidget*, const QString&, const QString&)
{
    return std::make_unique<SilentNote>();
}

void MessageService::showHint(QWidget*, const QRect&, const QString& text)
{
    qInfo().noquote() << "hint without a window:" << text;
}

void MessageService::inform(QWidget* parent, const QString& text, MessageIcon icon, const QString& caption)
{
    showMessage(parent, text, caption, icon, MessageButtons::Ok);
}

namespace {

// Lists the buttons in display order; cautiousAnswer takes the last one as its fallback. The
// switch names all six values, so the final return is reached only by a value outside the
// enumerators.
std::vector<MessageResult> buttonsOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok: return {MessageResult::Ok};
    case MessageButtons::OkCancel: return {MessageResult::Ok, MessageResult::Cancel};
    case MessageButtons::YesNo: return {MessageResult::Yes, MessageResult::No};
    case MessageButtons::YesNoCancel: return {MessageResult::Yes, MessageResult::No, MessageResult::Cancel};
    case MessageButtons::RetryCancel: return {MessageResult::Retry, MessageResult::Cancel};
    case MessageButtons::AbortRetryIgnore: return {MessageResult::Abort, MessageResult::Retry, MessageResult::Ignore};
    }
    return {MessageResult::Ok};
}

// Answers every question without a window; used until the application or a
// test installs a service of its own.
class WindowlessService final : public MessageService {
public:
    MessageResult showMessage(QWidget*, const QString& text, const QString& caption, MessageIcon,
                              MessageButtons buttons) override
    {
        qWarning().noquote() << "message without a window:" << (caption.isEmpty() ? QString() : caption + ":") << text;
        return cautiousAnswer(buttons);
    }
    FileDialogResult getOpenFile(QWidget*, const FileDialogOptions&) override { return {}; }
    FileDialogResult getSaveFile(QWidget*, const FileDialogOptions&) override { return {}; }
    std::optional<QColor> getColor(QWidget*, const QColor&, const QString&) override { return std::nullopt; }
    std::optional<QFont> getFont(QWidget*, const QFont&, const QString&) override { return std::nullopt; }
    std::optional<QString> getFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

// A function-local static, built on the first call and alive until program exit, so
// messageService() can hand out a reference at any time.
WindowlessService& windowless()
{
    static WindowlessService service;
    return service;
}

MessageService* g_service = nullptr;

}  // namespace

bool offers(MessageButtons buttons, MessageResult result)
{
    for (MessageResult r : buttonsOf(buttons))
        if (r == result)
            return true;
    return false;
}

MessageResult cautiousAnswer(MessageButtons buttons)
{
    if (buttons == MessageButtons::Ok)
        return MessageResult::Ok;
    if (offers(buttons, MessageResult::Cancel))
        return MessageResult::Cancel;
    if (offers(buttons, MessageResult::No))
        return MessageResult::No;
    // YesNoCancel gives Cancel and YesNo gives No; AbortRetryIgnore offers neither and gives its
    // last button, Ignore.
    return buttonsOf(buttons).back();
}

MessageService& messageService() { return g_service ? *g_service : windowless(); }

MessageService* setMessageService(MessageService* service)
{
    MessageService* previous = g_service;
    g_service = service;
    return previous;
}

namespace {

// The folder of the file chosen last in a file dialog of the program.
QString g_lastFileDialogFolder;

bool isUrl(const QString& path)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:[/\\\\]{2}"));
    return scheme.match(path).hasMatch();
}

}  // namespace

QString fileDialogStartFolder(const QString& slidePath)
{
    // A remote slide's folder is on its server; its local copy lives in the
    // program's cache, no place for the user's own files.
    if (!slidePath.isEmpty() && !isUrl(slidePath)) {
        const QFileInfo slide(slidePath);
        // A relative path is skipped rather than resolved, so the working folder is never the
        // result.
        if (slide.isAbsolute() && slide.absoluteDir().exists())
            return slide.absolutePath();
    }
    // The isDir test skips a remembered folder that has been removed since.
    if (!g_lastFileDialogFolder.isEmpty() && QFileInfo(g_lastFileDialogFolder).isDir())
        return g_lastFileDialogFolder;
    return QDir::homePath();
}

void rememberFileDialogFolder(const QString& chosen)
{
    g_lastFileDialogFolder = chosen.isEmpty() ? QString() : QFileInfo(chosen).absolutePath();
}

namespace {

FileDialogResult chooseFile(QWidget* parent, FileDialogOptions options, const QString& slidePath, bool save)
{
    // options is a copy, so filling in the folder leaves the caller's options untouched.
    if (options.directory.isEmpty())
        options.directory = fileDialogStartFolder(slidePath);
    const FileDialogResult chosen =
        save ? messageService().getSaveFile(parent, options) : messageService().getOpenFile(parent, options);
    // Only the first file's folder is kept; a cancelled dialog or an empty list leaves the
    // remembered folder as it was.
    if (chosen.accepted && !chosen.files.isEmpty())
        rememberFileDialogFolder(chosen.files.first());
    return chosen;
}

}  // namespace

FileDialogResult chooseFileToOpen(QWidget* parent, FileDialogOptions options, const QString& slidePath)
{
    return chooseFile(parent, std::move(options), slidePath, false);
}

FileDialogResult chooseFileToSave(QWidget* parent, FileDialogOptions options, const QString& slidePath)
{
    return chooseFile(parent, std::move(options), slidePath, true);
}

QStringList filterPatterns(const FileFilter& filter)
{
    QStringList out;
    for (const QString& p : filter.patterns.split(QRegularExpression("[;\\s]+"), Qt::SkipEmptyParts)) {
        // "*.TMAP;*.tmp" gives *.TMAP, *.tmap, *.tmp, *.TMP: each pattern as written, then its
        // upper and lower forms, with duplicates dropped. Empty patterns give an empty list.
        for (const QString& variant : {p, p.toUpper(), p.toLower()})
            if (!out.contains(variant))
                out << variant;
    }
    return out;
}

QStringList qtFilterList(const std::vector<FileFilter>& filters)
{
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList out;
    for (const FileFilter& f : filters) {
        QString name = f.name.trimmed();
        // Drops a trailing parenthesised group, so "TMAP Files (*.TMAP)" becomes "TMAP Files"
        // before the rebuilt pattern list is appended.
        name.remove(trailingPatterns);
        out << QStringLiteral("%1 (%2)").arg(name, filterPatterns(f).join(u' '));
    }
    return out;
}

}  // namespace lumavo::ui
