/*
 * Puts the message service on Qt's own dialogs. Small maps turn the service's icon and button sets
 * into QMessageBox ones, and turn the clicked button back into an answer. Each dialog method
 * builds its dialog on the stack and runs it modally with exec(), returning when the user closes
 * it. m_native, set before a call, decides whether the file, colour and font dialogs may use the
 * platform's dialogs. Two objects outlive their call: the busy dialog of showProgress, which lives
 * as long as the returned note, and the one hint balloon, which g_hint tracks so that a new hint
 * closes the old one.
 */
#include "res/ui/QtMessageService.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace lumavo::ui {
namespace {

// Maps the service's icon onto QMessageBox's; None, and any value not listed, gives no icon.
QMessageBox::Icon qtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A value not listed falls back to Ok alone, so the box still has a button to close it with.
QMessageBox::StandardButtons qtButtons(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

// Turns the button code exec() returned back into the service's answer; any code not listed goes
// to cautiousAnswer(buttons), so that answer depends on the set of buttons that was offered.
MessageResult fromQt(int button, MessageButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok: return MessageResult::Ok;
    case QMessageBox::Cancel: return MessageResult::Cancel;
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    case QMessageBox::Retry: return MessageResult::Retry;
    case QMessageBox::Abort: return MessageResult::Abort;
    case QMessageBox::Ignore: return MessageResult::Ignore;
    default: return cautiousAnswer(buttons);
    }
}

// Caption used when a caller gives none: the application's display name, or the fixed name when
// that is empty.
QString applicationTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Lumavo") : name;
}

// Busy note over a QProgressDialog whose range 0..0 makes Qt show a moving busy indicator instead
// of a bar; it shows at once (minimum duration 0) and, with auto close and reset off, stays until
// the note is destroyed.
class DialogNote final : public ProgressNote {
public:
    DialogNote(QWidget* parent, const QString& text, const QString& caption)
        : m_dialog(new QProgressDialog(text, QProgressDialog::tr("Cancel"), 0, 0, parent))
    {
        m_dialog->setWindowTitle(caption.isEmpty() ? applicationTitle() : caption);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->show();
    }
    // The QPointer is null if the dialog was deleted meanwhile, for instance with its parent, and
    // deleting null does nothing.
    ~DialogNote() override { delete m_dialog.data(); }
    // A dialog that no longer exists counts as cancelled, so a caller polling this stops its work.
    bool cancelled() const override { return !m_dialog || m_dialog->wasCanceled(); }

private:
    QPointer<QProgressDialog> m_dialog;
};

}  // namespace

// The note owns the dialog: the caller keeps the returned pointer for as long as the dialog should
// show and drops it to close it.
std::unique_ptr<ProgressNote> QtMessageService::showProgress(QWidget* parent, const QString& text,
                                                             const QString& caption)
{
    return std::make_unique<DialogNote>(parent, text, caption);
}

namespace {

// The balloon of a hint: drawn as a tooltip, but it lets the pointer through
// and stays for its time wherever the pointer goes, until its field loses
// the focus or hides; a later hint takes its place.
class HintBalloon final : public QLabel {
public:
    // How long, in milliseconds, a balloon stays unless it is closed earlier.
    static constexpr int kShownMs = 10000;

    // Parented to the field, so the balloon goes with it; the flags make a frameless tooltip
    // window that takes neither focus nor input. With WA_DeleteOnClose each close(), from the
    // timer, the filter or the next hint, deletes the balloon and clears g_hint. The single shot
    // is tied to this, so it is dropped if the balloon is deleted first.
    HintBalloon(QWidget* field, const QString& text)
        : QLabel(text, field,
                 Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
          m_field(field)
    {
        setObjectName(QLatin1String(QtMessageService::kHintName));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DeleteOnClose);
        setTextFormat(Qt::PlainText);
        setFont(QToolTip::font());
        setPalette(QToolTip::palette());
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        // One pixel more than the style's tooltip frame width, so the text keeps clear of the box
        // frame.
        setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
        field->installEventFilter(this);
        QTimer::singleShot(kShownMs, this, &QWidget::close);
    }

protected:
    // Watches only the field; returning false lets the field handle every event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            close();
        return false;
    }

private:
    QPointer<QWidget> m_field;
};

// The balloon on screen, if any; the QPointer turns null when the balloon deletes itself on close.
QPointer<HintBalloon> g_hint;

}  // namespace

void QtMessageService::showHint(QWidget* field, const QRect& where, const QString& text)
{
    // A null field shows nothing; an empty where stands for the whole field.
    if (!field)
        return;
    // Closing the previous balloon first means only one hint shows at a time.
    if (g_hint)
        g_hint->close();
    const QRect area = where.isEmpty() ? field->rect() : where;
    g_hint = new HintBalloon(field, text);
    // Sized to its text before it is placed, since the clamping below needs its width and height.
    g_hint->adjustSize();
    // Just below the place, as far as the screen lets it show whole.
    QPoint at = field->mapToGlobal(QPoint(area.left(), area.top() + area.height() + 2));
    if (const QScreen* screen = field->screen()) {
        const QRect shown = screen->availableGeometry();
        // Keeps the balloon inside the available area: with left 0 and right 1919, a 300-wide
        // balloon at x 1800 moves to 1620. std::max keeps the upper bound at least the lower one,
        // as std::clamp requires, so a balloon wider than the screen sits at its left edge.
        at.setX(std::clamp(at.x(), shown.left(), std::max(shown.left(), shown.right() + 1 - g_hint->width())));
        at.setY(std::clamp(at.y(), shown.top(), std::max(shown.top(), shown.bottom() + 1 - g_hint->height())));
    }
    g_hint->move(at);
    g_hint->show();
}

MessageResult QtMessageService::showMessage(QWidget* parent, const QString& text, const QString& caption,
                                            MessageIcon icon, MessageButtons buttons)
{
    QMessageBox box(qtIcon(icon), caption.isEmpty() ? applicationTitle() : caption, text, qtButtons(buttons), parent);
    // The box runs modally; the standard button clicked is mapped back through fromQt with the
    // buttons that were offered.
    return fromQt(box.exec(), buttons);
}

// Returns the index of the chosen entry of choices, or -1 when the user takes Cancel.
int QtMessageService::askChoice(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                                const QStringList& choices)
{
    QMessageBox box(qtIcon(icon), caption.isEmpty() ? applicationTitle() : caption, text, QMessageBox::NoButton,
                    parent);
    std::vector<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
    // Cancel is the escape button, so pressing Esc or closing the window ends as Cancel rather
    // than as one of the choices.
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // Only the choice buttons are in the vector, so Cancel, or no clicked button at all, gives -1.
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

// Shared body of getOpenFile and getSaveFile: save picks a save dialog that allows any name;
// otherwise an open dialog wants existing files, several when options.multiple is set.
FileDialogResult QtMessageService::runFileDialog(QWidget* parent, const FileDialogOptions& options, bool save)
{
    QFileDialog dialog(parent, options.title, options.directory);
    if (!m_native)
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile
                            : (options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (save) {
        dialog.setDefaultSuffix(options.defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    }
    const QStringList filters = qtFilterList(options.filters);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // options.filterIndex counts from 1: with three filters, 2 selects filters[1]; 0 or a
        // number beyond the list keeps the dialog's default filter.
        if (options.filterIndex >= 1 && options.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[options.filterIndex - 1]);
    }
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
    FileDialogResult result;
    // A cancelled dialog returns the default result unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return result;
    result.files = dialog.selectedFiles();
    // Accepted only when at least one path came back.
    result.accepted = !result.files.isEmpty();
    // Back to counting from 1: the second filter gives 2; with no filters, or a filter not in the
    // list, indexOf gives -1 and the result is 0.
    result.filterIndex = filters.indexOf(dialog.selectedNameFilter()) + 1;
    return result;
}

FileDialogResult QtMessageService::getOpenFile(QWidget* parent, const FileDialogOptions& options)
{
    return runFileDialog(parent, options, false);
}

FileDialogResult QtMessageService::getSaveFile(QWidget* parent, const FileDialogOptions& options)
{
    return runFileDialog(parent, options, true);
}

std::optional<QColor> QtMessageService::getColor(QWidget* parent, const QColor& initial, const QString& title)
{
    QColorDialog dialog(initial, parent);
    // Without a title of the caller's the dialog keeps its own.
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (!m_native)
        dialog.setOption(QColorDialog::DontUseNativeDialog);
    // nullopt tells the caller the dialog was cancelled.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

std::optional<QFont> QtMessageService::getFont(QWidget* parent, const QFont& initial, const QString& title)
{
    QFontDialog dialog(initial, parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (!m_native)
        dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont();
}

std::optional<QString> QtMessageService::getFolder(QWidget* parent, const QString& title, const QString& start)
{
    QFileDialog dialog(parent, title, start);
    if (!m_native)
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Accepting with nothing selected counts as cancelled too; otherwise the first selected path
    // is the folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// The caller's dialog runs modally and its exec() code is returned unchanged.
int QtMessageService::runDialog(QDialog& dialog) { return dialog.exec(); }

}  // namespace lumavo::ui
