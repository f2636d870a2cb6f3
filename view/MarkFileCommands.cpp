// The mark-information file commands of a slide view: save, save as,
// load from, and upload and download for a slide read from a server, with
// the questions asked before a window whose marks would be lost closes.

#include "view/MarkFileCommands.h"

#include "marks/MarkInfoFile.h"
#include "marks/MarkTransfer.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "slide/FarrowDoc.h"
#include "view/FarrowView.h"

#include <QPointer>

namespace ids = lumavo::res::ids;
using lumavo::platform::CCmdUI;

namespace {

// The type list of the mark-information file dialogs.
std::vector<lumavo::ui::FileFilter> MarkInfoFilters()
{
    return {{QStringLiteral("TXT Files (*.TXT)"), QStringLiteral("*.TXT")},
            {QStringLiteral("\t\t\t\t\tAll Files (*.*)"), QStringLiteral("*.*")}};
}

}  // namespace

CMarkFileCommands::CMarkFileCommands(CFarrowView& view) : m_view(view) {}

CFarrowDoc* CMarkFileCommands::Doc() const { return m_view.GetDocument(); }

void CMarkFileCommands::Register(lumavo::platform::CommandMap& map)
{
    map.On(ids::cmd::SaveMarkInfo, [this] { OnSaveMarkInfo(); });
    map.On(ids::cmd::SaveMarkInfoAs, [this] { OnSaveMarkInfoAs(); });
    map.On(ids::cmd::LoadMarkInfoFrom, [this] { OnLoadMarkInfoFrom(); });
    map.On(ids::cmd::UploadMarkInfo, [this] { OnUploadMarkInfo(); });
    map.On(ids::cmd::DownloadMarkInfo, [this] { OnDownloadMarkInfo(); });
    const auto remote = [this](CCmdUI& ui) { ui.Enable(Doc() && Doc()->OnUpdateRemoteMarkInfo()); };
    map.OnUpdate(ids::cmd::UploadMarkInfo, remote);
    map.OnUpdate(ids::cmd::DownloadMarkInfo, remote);
}

void CMarkFileCommands::AfterMarksLoaded()
{
    if (!Doc())
        return;
    Doc()->RefreshCellMarkDlg();
    Doc()->RefreshCellMarkList();
    m_view.update();
}

void CMarkFileCommands::OnSaveMarkInfo()
{
    if (Doc() && !Doc()->OnSaveMarkInfo())
        TellSaveFailed(QString());
    // What another window of the slide added to its file is shown now.
    AfterMarksLoaded();
}

bool CMarkFileCommands::SaveAsChosen(QString& chosen)
{
    chosen.clear();
    if (!Doc())
        return false;
    lumavo::ui::FileDialogOptions options;
    options.filters = MarkInfoFilters();
    const lumavo::ui::FileDialogResult result = lumavo::ui::chooseFileToSave(&m_view, options, m_view.LocalSlidePath());
    if (!result.accepted || result.files.isEmpty())
        return false;
    chosen = result.files.first();
    return Doc()->OnSaveMarkInfoAs(chosen.toStdString());
}

void CMarkFileCommands::OnSaveMarkInfoAs()
{
    QString chosen;
    if (!SaveAsChosen(chosen) && !chosen.isEmpty())
        TellSaveFailed(QString());
    // A save of the slide's own file keeps what another window added.
    AfterMarksLoaded();
}

void CMarkFileCommands::OnLoadMarkInfoFrom()
{
    if (!Doc())
        return;
    lumavo::ui::FileDialogOptions options;
    options.filters = MarkInfoFilters();
    const lumavo::ui::FileDialogResult chosen = lumavo::ui::chooseFileToOpen(&m_view, options, m_view.LocalSlidePath());
    if (!chosen.accepted || chosen.files.isEmpty())
        return;
    const markinfo::ReadResult read = markinfo::LoadFrom(*Doc(), chosen.files.first().toStdString());
    m_view.ShowLoadedView(read.view);
    AfterMarksLoaded();
}

namespace {

// The questions closing asks when the document holds changes that its
// mark-information file does not take.
QString CloseQuestionText(const QString& file)
{
    return QStringLiteral("The marks of this slide have changed, but its mark-information file could not be read "
                          "completely and is not saved over when the slide closes:\n\n%1\n\n"
                          "Yes: save the marks over that file.\n"
                          "No: do not save over it.\n"
                          "Cancel: keep the slide open.")
        .arg(file);
}

const char* const kSaveElsewhereText = "Do you want to save the marks of this slide under another name?\n\n"
                                       "Yes: choose the file.\n"
                                       "No: close the slide without saving its changed marks.\n"
                                       "Cancel: keep the slide open.";

QString SaveFailedText(const CFarrowDoc& doc)
{
    return QString::fromStdString(markinfo::SaveFailedText(markinfo::LastSaveFailure(doc)));
}

}  // namespace

void CMarkFileCommands::TellSaveFailed(const QString& more)
{
    // A question the user cancelled wrote nothing by the user's own choice.
    if (Doc() && !markinfo::LastSaveFailure(*Doc()).cancelled)
        lumavo::ui::messageService().inform(&m_view, SaveFailedText(*Doc()) + more, lumavo::ui::MessageIcon::Stop);
}

bool CMarkFileCommands::CanClose()
{
    CFarrowDoc* doc = m_view.GetDocument();
    if (!doc)
        return true;
    using lumavo::ui::MessageButtons;
    using lumavo::ui::MessageIcon;
    using lumavo::ui::MessageResult;
    lumavo::ui::MessageService& messages = lumavo::ui::messageService();
    // What another writer changed in the slide's file joins now, while a
    // value both changed can still be asked about; Cancel there keeps the
    // slide open, with nothing changed and nothing written.
    if (!markinfo::TakeInBeforeClose(*doc))
        return false;
    if (!markinfo::ClosingDropsChanges(*doc)) {
        // The changes are saved now, while the window is still there to say
        // so when that fails; the document's own save at its end then finds
        // nothing new.
        if (!markinfo::HoldsChanges(*doc) || doc->SaveMarkInfo())
            return true;
        if (markinfo::LastSaveFailure(*doc).error != 0)
            return OfferAnotherName(SaveFailedText(*doc) + QStringLiteral("\n\n") +
                                        QString::fromUtf8(kSaveElsewhereText),
                                    MessageIcon::Stop);
        // Refused: the file has become one that is not saved over.
    }
    const QString file = QString::fromStdString(markinfo::DefaultFileOf(*doc));
    switch (messages.showMessage(&m_view, CloseQuestionText(file), QString(), MessageIcon::Question,
                                 MessageButtons::YesNoCancel)) {
    case MessageResult::Yes:
        if (doc->OnSaveMarkInfo())
            return true;
        TellSaveFailed(QStringLiteral(" The slide stays open."));
        return false;
    case MessageResult::No: break;
    default: return false;
    }
    return OfferAnotherName(QString::fromUtf8(kSaveElsewhereText), MessageIcon::Question);
}

bool CMarkFileCommands::OfferAnotherName(const QString& question, lumavo::ui::MessageIcon icon)
{
    using lumavo::ui::MessageResult;
    switch (lumavo::ui::messageService().showMessage(&m_view, question, QString(), icon,
                                                     lumavo::ui::MessageButtons::YesNoCancel)) {
    case MessageResult::Yes: {
        QString chosen;
        if (SaveAsChosen(chosen))
            return true;
        if (!chosen.isEmpty())
            TellSaveFailed(QStringLiteral(" The slide stays open."));
        return false;
    }
    case MessageResult::No:
        // The file stays as it is: the document's own save at its end
        // does not write what the user chose to drop.
        if (Doc())
            markinfo::DropChangesAtClose(*Doc());
        return true;
    default: return false;
    }
}

void CMarkFileCommands::OnUploadMarkInfo()
{
    if (Doc() && Doc()->OnUpdateRemoteMarkInfo())
        Doc()->OnUploadMarkInfo();
}

void CMarkFileCommands::OnDownloadMarkInfo()
{
    if (!Doc() || !Doc()->OnUpdateRemoteMarkInfo())
        return;
    // The window stays alive while the transfer runs: the slide may have
    // been closed meanwhile.
    const QPointer<CFarrowView> self(&m_view);
    const markinfo::StoredView view = markinfo::DownloadMarkInfo(*Doc());
    if (!self)
        return;
    m_view.ShowLoadedView(view);
    AfterMarksLoaded();
}
