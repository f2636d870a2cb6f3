/*
 * A test double for the message service that answers each request from a queue of scripted answers
 * and records every request as a Call. The answer* methods append to m_script; each dialog method
 * builds a Call, asks take() for the front answer, applies it when it suits, and appends the Call
 * to m_calls. A Cancel answer suits any kind, and a mismatch or an empty script is written to
 * m_errors instead of throwing. Progress notes and hints are kept in their own lists, and
 * m_openNotes counts the notes still alive.
 */
#include "res/ScriptedMessageService.h"

namespace lumavo::ui {

void ScriptedMessageService::answerMessage(MessageResult result)
{
    m_script.emplace_back(std::in_place_type<MessageResult>, result);
}

void ScriptedMessageService::answerChoice(int index)
{
    m_script.emplace_back(std::in_place_type<Choice>, Choice{index});
}

void ScriptedMessageService::answerOpenFile(const QStringList& files, int filterIndex)
{
    m_script.emplace_back(std::in_place_type<Files>, Files{Kind::OpenFile, files, filterIndex});
}

void ScriptedMessageService::answerSaveFile(const QString& file, int filterIndex)
{
    m_script.emplace_back(std::in_place_type<Files>, Files{Kind::SaveFile, {file}, filterIndex});
}

void ScriptedMessageService::answerColor(const QColor& color)
{
    m_script.emplace_back(std::in_place_type<QColor>, color);
}
void ScriptedMessageService::answerFont(const QFont& font) { m_script.emplace_back(std::in_place_type<QFont>, font); }
void ScriptedMessageService::answerFolder(const QString& folder)
{
    m_script.emplace_back(std::in_place_type<QString>, folder);
}
void ScriptedMessageService::answerDialog(DialogHandler handler)
{
    m_script.emplace_back(std::in_place_type<DialogHandler>, std::move(handler));
}
void ScriptedMessageService::answerCancel() { m_script.emplace_back(std::in_place_type<Cancel>); }

// Empties the script, the recorded calls, the errors, and the progress and hint lists, and turns
// off any pending cancellation. m_openNotes is left as it is, so notes that still exist keep
// counting correctly.
void ScriptedMessageService::reset()
{
    m_script.clear();
    m_calls.clear();
    m_errors.clear();
    m_progressTexts.clear();
    m_hintTexts.clear();
    m_hintFields.clear();
    m_cancelAfter = -1;
}

namespace {

// A progress note that counts down the polls until it reports Cancel, and keeps the service's
// count of open notes up to date. The shared_ptr keeps that counter alive even if the note
// outlives the service.
class ScriptedNote final : public ProgressNote {
public:
    ScriptedNote(int cancelAfter, std::shared_ptr<int> open) : m_left(cancelAfter), m_open(std::move(open))
    {
        ++*m_open;
    }
    ~ScriptedNote() override { --*m_open; }
    // With m_left = 3 the first two polls return false, and the third and every later one return
    // true; with 0 the first poll already returns true; a negative value never cancels.
    bool cancelled() const override
    {
        if (m_left < 0)
            return false;
        if (m_left > 0)
            --m_left;
        return m_left == 0;
    }

private:
    mutable int m_left;
    std::shared_ptr<int> m_open;
};

}  // namespace

std::unique_ptr<ProgressNote> ScriptedMessageService::showProgress(QWidget*, const QString& text, const QString&)
{
    m_progressTexts << text;
    // The cancellation setting is used up here, so only the note created next can report Cancel.
    const int after = m_cancelAfter;
    m_cancelAfter = -1;
    return std::make_unique<ScriptedNote>(after, m_openNotes);
}

void ScriptedMessageService::showHint(QWidget* field, const QRect&, const QString& text)
{
    m_hintTexts << text;
    m_hintFields.push_back(field);
}

std::vector<ScriptedMessageService::Call> ScriptedMessageService::calls(Kind kind) const
{
    std::vector<Call> out;
    for (const Call& c : m_calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

// A Cancel answer suits every kind, and file answers must also match open versus save. On a
// mismatch the front answer stays in the script, so the next call meets it again.
std::optional<ScriptedMessageService::Answer> ScriptedMessageService::take(Kind kind, const QString& what)
{
    if (m_script.empty()) {
        m_errors << "no scripted answer for " + what;
        return std::nullopt;
    }
    const Answer& next = m_script.front();
    bool suits = std::holds_alternative<Cancel>(next);
    switch (kind) {
    case Kind::Message: suits = suits || std::holds_alternative<MessageResult>(next); break;
    case Kind::OpenFile:
    case Kind::SaveFile:
        suits = suits || (std::holds_alternative<Files>(next) && std::get<Files>(next).kind == kind);
        break;
    case Kind::Color: suits = suits || std::holds_alternative<QColor>(next); break;
    case Kind::Font: suits = suits || std::holds_alternative<QFont>(next); break;
    case Kind::Folder: suits = suits || std::holds_alternative<QString>(next); break;
    case Kind::Dialog: suits = suits || std::holds_alternative<DialogHandler>(next); break;
    case Kind::Choice: suits = suits || std::holds_alternative<Choice>(next); break;
    }
    if (!suits) {
        m_errors << "the next scripted answer does not suit " + what;
        return std::nullopt;
    }
    // The answer is copied before pop_front, because that call invalidates `next`.
    Answer a = next;
    m_script.pop_front();
    return a;
}

MessageResult ScriptedMessageService::showMessage(QWidget* parent, const QString& text, const QString& caption,
                                                  MessageIcon icon, MessageButtons buttons)
{
    Call call;
    call.kind = Kind::Message;
    call.parent = parent;
    call.text = text;
    call.caption = caption;
    call.icon = icon;
    call.buttons = buttons;
    // The cautious answer is the default, so an empty script, a Cancel, or an answer that is not
    // one of the offered buttons all end on it. A message call counts as accepted in every case.
    call.result = cautiousAnswer(buttons);
    if (const auto a = take(Kind::Message, "the message \"" + text + "\"")) {
        if (const auto* r = std::get_if<MessageResult>(&*a)) {
            if (offers(buttons, *r))
                call.result = *r;
            else
                m_errors << "the scripted answer is not a button of the message \"" + text + "\"";
        }
    }
    call.accepted = true;
    m_calls.push_back(call);
    return call.result;
}

int ScriptedMessageService::askChoice(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                                      const QStringList& choices)
{
    Call call{
        .kind = Kind::Choice, .parent = parent, .text = text, .caption = caption, .icon = icon, .choices = choices};
    if (const auto a = take(Kind::Choice, "the question \"" + text + "\"")) {
        if (const auto* c = std::get_if<Choice>(&*a)) {
            // With three choices, index 3 or -1 is rejected and noted, leaving call.choice at -1,
            // which reports the question as cancelled.
            if (c->index >= 0 && c->index < choices.size())
                call.choice = c->index;
            else
                m_errors << "the scripted answer is not a button of the question \"" + text + "\"";
        }
    }
    call.accepted = call.choice >= 0;
    m_calls.push_back(call);
    return call.choice;
}

FileDialogResult ScriptedMessageService::fileDialog(Kind kind, QWidget* parent, const FileDialogOptions& options)
{
    Call call;
    call.kind = kind;
    call.parent = parent;
    call.file = options;
    call.title = options.title;
    FileDialogResult result;
    const QString what =
        QString(kind == Kind::OpenFile ? "the open dialog \"%1\"" : "the save dialog \"%1\"").arg(options.title);
    if (const auto a = take(kind, what)) {
        if (const auto* f = std::get_if<Files>(&*a)) {
            result.accepted = true;
            result.files = f->files;
            result.filterIndex = f->filterIndex;
            // The extra files are still returned as scripted; the mismatch is only noted.
            if (!options.multiple && f->files.size() > 1)
                m_errors << what + " takes one file, the script gave more";
        }
    }
    call.accepted = result.accepted;
    m_calls.push_back(call);
    return result;
}

FileDialogResult ScriptedMessageService::getOpenFile(QWidget* parent, const FileDialogOptions& options)
{
    return fileDialog(Kind::OpenFile, parent, options);
}

FileDialogResult ScriptedMessageService::getSaveFile(QWidget* parent, const FileDialogOptions& options)
{
    return fileDialog(Kind::SaveFile, parent, options);
}

// A Cancel, a missing answer, or an answer of another type gives nullopt and a Call that is not
// accepted.
template <class T>
std::optional<T> ScriptedMessageService::choose(Call call, const QString& what)
{
    std::optional<T> result;
    if (const auto a = take(call.kind, what))
        if (const auto* v = std::get_if<T>(&*a))
            result = *v;
    call.accepted = result.has_value();
    m_calls.push_back(std::move(call));
    return result;
}

std::optional<QColor> ScriptedMessageService::getColor(QWidget* parent, const QColor& initial, const QString& title)
{
    return choose<QColor>({.kind = Kind::Color, .parent = parent, .title = title, .initialColor = initial},
                          "the colour dialog");
}

std::optional<QFont> ScriptedMessageService::getFont(QWidget* parent, const QFont& initial, const QString& title)
{
    return choose<QFont>({.kind = Kind::Font, .parent = parent, .title = title, .initialFont = initial},
                         "the font dialog");
}

std::optional<QString> ScriptedMessageService::getFolder(QWidget* parent, const QString& title, const QString& start)
{
    return choose<QString>({.kind = Kind::Folder, .parent = parent, .title = title, .start = start},
                           "the folder dialog \"" + title + "\"");
}

int ScriptedMessageService::runDialog(QDialog& dialog)
{
    // The handler may ask for further answers: the call is taken first.
    const auto a = take(Kind::Dialog, "a dialog");
    // The handler can add its own calls and reallocate m_calls, so the dialog's entry is found
    // again by index rather than kept as a reference. Its position in m_calls comes before any
    // calls the handler makes.
    const std::size_t index = m_calls.size();
    m_calls.push_back({.kind = Kind::Dialog});
    int result = 0;
    if (a)
        if (const auto* handler = std::get_if<DialogHandler>(&*a))
            result = (*handler)(dialog);
    // With no handler the result stays 0, which is QDialog::Rejected.
    m_calls[index].accepted = result != 0;
    return result;
}

}  // namespace lumavo::ui
