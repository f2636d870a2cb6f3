#pragma once
// CGroupFilesDlg: the modeless Open Group Files dialog (template 244). It
// shows the slides of the main window's file list as overview thumbnails,
// opens one on a double click (or Enter), adds TMAP files to the list,
// removes slides from it and flips the red/blue flag of the selected TMAP
// files. At most one exists, registered in g_slotGroupFiles.
//
// Thumbnails are read by the main window's thumbnail reader on worker
// threads: the list fills item by item in file-list order while the window
// keeps answering, and closing the dialog cancels the reading at once.

#include "app/GroupThumbnails.h"
#include "app/SmallControls.h"
#include "platform/DialogSlot.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

namespace lumavo::app {

class CMainFrame;

class CGroupFilesDlg : public QDialog, public CDialogSlotLink {
    Q_OBJECT
public:
    // Slides with a thumbnail slot; a further one is listed without picture.
    static constexpr int kMaxSlots = 260;

    CGroupFilesDlg(CDialogSlot* slot, CMainFrame& frame);
    ~CGroupFilesDlg() override;

    // Builds the window from its template over parent (hidden) and starts
    // filling the list. False when the template is missing.
    bool Create(QWidget* parent);
    void DestroyDialogWindow() override;

    // Command 1122: rebuilds the list from the main window's file list.
    void Refresh();
    // Command 1120 and a double click: opens the first selected slide.
    void OnOpen();
    // Command 1128: TMAP files chosen in a file dialog join the list and the
    // main window's file list once their thumbnails are read.
    void OnAddFiles();
    // Command 1127: the selected slides leave the list and the main
    // window's file list; tells how many.
    void OnRemove();
    // Command 1126: flips the red/blue flag of each selected TMAP file;
    // tells the successes and failures.
    void OnChangeRB();

    CThumbListCtrl* List() const { return m_listThumbs; }
    const std::vector<GroupFileSlot>& Slots() const { return m_slots; }
    // Whether thumbnails are still being read.
    bool IsLoading() const { return m_nPending > 0; }

signals:
    // The last thumbnail of a Refresh or Add file(s) has arrived.
    void loadingFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter while no push button has the focus is the default button's
    // command, Open.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Starts reading the thumbnails of paths; each that arrives is listed
    // in the order of the paths (after what is listed); with toFileList
    // its path also joins the main window's file list.
    void Load(const QStringList& paths, bool toFileList);
    void OnThumbnail(int tag, std::shared_ptr<CDib> thumbnail, bool toFileList);
    void ClearSlots();
    void HandSlots();
    QList<int> SelectedRows() const;
    void CancelLoading();

    QPointer<CMainFrame> m_frame;
    CThumbListCtrl* m_listThumbs = nullptr;
    // The listed slides in list order, item i with slot i.
    std::vector<GroupFileSlot> m_slots;
    // Paths being read, by tag.
    std::vector<std::pair<int, QString>> m_requested;
    std::vector<std::shared_ptr<ThumbnailCancel>> m_batches;
    int m_nextTag = 0;
    int m_nPending = 0;
    bool m_bInHandler = false;
};

}  // namespace lumavo::app
