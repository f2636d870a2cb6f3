/*
 * Runs the Open Group Files dialog. Create builds the window from its template, wires each button
 * and the list's double click to a handler, and calls Refresh, which hands the main window's file
 * list to Load. Load tags each path, records it in m_requested and starts one batch on the main
 * frame's thumbnail reader. OnThumbnail matches each result to its tag, inserts a slot and a list
 * item in tag order and, when no reads are pending, drops the batches and emits loadingFinished.
 * m_bInHandler marks a running handler so DestroyDialogWindow defers deletion, and CancelLoading
 * stops every batch before the dialog goes.
 */
#include "app/GroupFilesDlg.h"

#include "app/DocumentSeams.h"
#include "app/MainFrame.h"
#include "res/MessageService.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "res/ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace lumavo::app {

namespace ids = res::ids;
using ui::DialogBuilder;

CGroupFilesDlg::CGroupFilesDlg(CDialogSlot* slot, CMainFrame& frame) : CDialogSlotLink(slot), m_frame(&frame) {}

CGroupFilesDlg::~CGroupFilesDlg() { CancelLoading(); }

bool CGroupFilesDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    DialogBuilder builder(*res::resources().dialogTemplate(ids::dlg::GroupFiles));
    builder.setFactory(ids::ctl::GroupList,
                       [](QWidget* p, const res::DialogControl&) -> QWidget* { return new CThumbListCtrl(p); });
    builder.build(this);
    m_listThumbs = DialogBuilder::control<CThumbListCtrl>(this, ids::ctl::GroupList);
    if (!m_listThumbs)
        return false;
    const std::pair<int, void (CGroupFilesDlg::*)()> commands[] = {
        {ids::ctl::GroupOpen, &CGroupFilesDlg::OnOpen},         {ids::ctl::GroupRefresh, &CGroupFilesDlg::Refresh},
        {ids::ctl::GroupAddFiles, &CGroupFilesDlg::OnAddFiles}, {ids::ctl::GroupRemove, &CGroupFilesDlg::OnRemove},
        {ids::ctl::GroupChangeRB, &CGroupFilesDlg::OnChangeRB},
    };
    // A control missing from the template is skipped, so its command is simply unavailable.
    for (const auto& [id, handler] : commands)
        if (auto* button = DialogBuilder::control<QAbstractButton>(this, id))
            connect(button, &QAbstractButton::clicked, this, [this, handler = handler] {
                // The flag tells DestroyDialogWindow that this object is still on the call stack,
                // so it must not be deleted at once.
                m_bInHandler = true;
                (this->*handler)();
                m_bInHandler = false;
            });
    connect(m_listThumbs, &QListWidget::itemDoubleClicked, this, [this] {
        m_bInHandler = true;
        OnOpen();
        m_bInHandler = false;
    });
    // The list starts filling while the dialog is still hidden.
    hide();
    Refresh();
    return true;
}

void CGroupFilesDlg::DestroyDialogWindow()
{
    CancelLoading();
    // Inside a handler the dialog is only hidden and deleted later from the event loop; outside
    // one it is deleted at once.
    if (m_bInHandler) {
        hide();
        deleteLater();
        return;
    }
    delete this;
}

void CGroupFilesDlg::closeEvent(QCloseEvent* event)
{
    // The close box ends the dialog; the next "Open Group Files..." makes
    // a new one that lists the slides afresh.
    event->accept();
    // Loading is cancelled before hiding so no thumbnail arrives for a closing dialog. Clearing
    // m_bGroupDlgShown tells the frame the dialog is gone, and deleteLater is used because this
    // runs inside the dialog's own event handler.
    CancelLoading();
    if (m_frame)
        m_frame->m_bGroupDlgShown = false;
    hide();
    deleteLater();
}

void CGroupFilesDlg::keyPressEvent(QKeyEvent* event)
{
    // Return or keypad Enter with no other modifier runs Open; the mask drops KeypadModifier so
    // keypad Enter counts. With a push button focused, the key goes to QDialog's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !qobject_cast<QPushButton*>(focusWidget())) {
        m_bInHandler = true;
        OnOpen();
        m_bInHandler = false;
        return;
    }
    QDialog::keyPressEvent(event);
}

void CGroupFilesDlg::CancelLoading()
{
    // Cancelled batches deliver nothing further, and clearing m_requested makes OnThumbnail ignore
    // any tag already queued.
    for (const auto& batch : m_batches)
        batch->Cancel();
    m_batches.clear();
    m_requested.clear();
    m_nPending = 0;
}

void CGroupFilesDlg::ClearSlots()
{
    m_slots.clear();
    if (m_listThumbs)
        m_listThumbs->clear();
}

void CGroupFilesDlg::HandSlots()
{
    if (m_listThumbs)
        m_listThumbs->SetThumbnails(m_slots.data(), static_cast<int>(m_slots.size()));
}

void CGroupFilesDlg::Refresh()
{
    if (!m_listThumbs || !m_frame)
        return;
    // The control's thumbnails are reset even when the file list is empty and nothing more is
    // loaded.
    m_listThumbs->SetThumbnails(nullptr, 0);
    if (m_frame->m_arrFileList.isEmpty())
        return;
    CancelLoading();
    ClearSlots();
    Load(m_frame->m_arrFileList, false);
}

void CGroupFilesDlg::Load(const QStringList& paths, bool toFileList)
{
    if (!m_frame || paths.isEmpty())
        return;
    std::vector<CThumbnailReader::Request> requests;
    for (const QString& path : paths) {
        // Tags only grow, so a later request always has a higher tag; OnThumbnail relies on this
        // to keep list order.
        const int tag = m_nextTag++;
        requests.push_back({tag, path});
        m_requested.emplace_back(tag, path);
    }
    m_nPending += static_cast<int>(requests.size());
    // The callback holds a QPointer, so a result delivered after the dialog is deleted does
    // nothing.
    const QPointer<CGroupFilesDlg> self(this);
    m_batches.push_back(m_frame->ThumbnailReader().Start(
        requests, m_frame->RemoteLogin(), this, [self, toFileList](int tag, std::shared_ptr<CDib> thumbnail) {
            if (self)
                self->OnThumbnail(tag, std::move(thumbnail), toFileList);
        }));
}

void CGroupFilesDlg::OnThumbnail(int tag, std::shared_ptr<CDib> thumbnail, bool toFileList)
{
    // An unknown tag belongs to a cancelled load and is dropped without touching m_nPending.
    const auto asked =
        std::find_if(m_requested.begin(), m_requested.end(), [tag](const auto& r) { return r.first == tag; });
    if (asked == m_requested.end())
        return;
    const QString path = asked->second;
    m_requested.erase(asked);
    --m_nPending;
    // A slide whose thumbnail cannot be read is left out, without a message.
    if (thumbnail && !thumbnail->IsEmpty()) {
        // Only slots holding a picture count toward kMaxSlots; once 260 have one, further slides
        // are listed with a null thumbnail and never join the file list.
        const auto withPicture =
            std::count_if(m_slots.begin(), m_slots.end(), [](const auto& s) { return s.thumbnail; });
        GroupFileSlot slot;
        slot.path = path;
        slot.tag = tag;
        const bool stored = withPicture < kMaxSlots;
        if (stored)
            slot.thumbnail = std::move(thumbnail);
        // Items stay in the order they were asked for.
        const auto at = std::find_if(m_slots.begin(), m_slots.end(), [tag](const auto& s) { return s.tag > tag; });
        const int row = static_cast<int>(at - m_slots.begin());
        m_slots.insert(at, std::move(slot));
        auto* item = new QListWidgetItem(path);
        item->setToolTip(path);
        m_listThumbs->insertItem(row, item);
        // The slot array is handed again after each insert because the vector's storage may have
        // moved.
        HandSlots();
        if (toFileList && stored && m_frame)
            m_frame->m_arrFileList.append(path);
    }
    // Every result counts, including null ones left out, so the signal follows the last of all
    // requested paths.
    if (m_nPending == 0) {
        m_batches.clear();
        emit loadingFinished();
    }
}

QList<int> CGroupFilesDlg::SelectedRows() const
{
    QList<int> rows;
    if (!m_listThumbs)
        return rows;
    // Sorted and made unique so callers get each row once, in ascending order; OnRemove depends on
    // that order.
    for (const QModelIndex& index : m_listThumbs->selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CGroupFilesDlg::OnOpen()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty() || !m_frame)
        return;
    // The item's text is the path it was listed with.
    const QString path = m_listThumbs->item(rows.first())->text();
    m_frame->OpenListedSlide(path);
}

void CGroupFilesDlg::OnAddFiles()
{
    ui::FileDialogOptions options;
    options.title = res::resources().string(ids::str::OpenFileDialog);
    options.filters = {{QStringLiteral("TMAP Files (*.TMAP)"), QStringLiteral("*.TMAP")}};
    options.multiple = true;
    // The current document's path is passed as the dialog's starting point; empty when no document
    // is open.
    const IShellDocument* current = m_frame ? m_frame->m_pCurrentDoc : nullptr;
    const ui::FileDialogResult chosen =
        ui::chooseFileToOpen(this, options, current ? current->GetPathName() : QString());
    if (!chosen.accepted || chosen.files.isEmpty())
        return;
    // Listed after what is listed now, in the order chosen; the same file
    // may be listed twice.
    Load(chosen.files, true);
}

void CGroupFilesDlg::OnRemove()
{
    const QList<int> rows = SelectedRows();
    // Rows are removed from the highest down so earlier indices stay valid: rows 1 and 3 selected
    // erase row 3 first, then row 1.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int row = *it;
        if (row < 0 || row >= static_cast<int>(m_slots.size()))
            continue;
        const QString path = m_slots[static_cast<size_t>(row)].path;
        m_slots.erase(m_slots.begin() + row);
        delete m_listThumbs->takeItem(row);
        HandSlots();
        if (m_frame) {
            // Only the first matching entry leaves the file list, so a path listed twice keeps one
            // entry there.
            const qsizetype listed = m_frame->m_arrFileList.indexOf(path);
            if (listed >= 0)
                m_frame->m_arrFileList.removeAt(listed);
        }
    }
    // The count is the number of selected rows, including any skipped as out of range.
    ui::messageService().inform(this, QStringLiteral("Remove %1 .").arg(rows.size()));
}

void CGroupFilesDlg::OnChangeRB()
{
    int success = 0, failure = 0;
    // Remote entries count as failures, since ToggleTmapRB returns false for them.
    for (int row : SelectedRows()) {
        if (ToggleTmapRB(m_listThumbs->item(row)->text()))
            ++success;
        else
            ++failure;
    }
    ui::messageService().inform(
        this,
        QStringLiteral("Success:%1, Failure:%2, among %3 selected").arg(success).arg(failure).arg(success + failure));
}

}  // namespace lumavo::app
