/*
 * Implements the Stitching Status window and the free functions around its one global instance.
 * The constructor builds the window from its template, finds its controls and connects the button,
 * and Start arms it for a build. StitchProgressCallback runs on the build's thread and forwards
 * each percentage to OnProgress, which updates atomics and posts at most one queued refresh at a
 * time to the GUI thread. Cancel and Abort set the run state to -1, and the next callback hands
 * that back to the build. CreateStitchStatusDialog and DestroyStitchStatusDialog manage
 * g_pStitchStatusDlg.
 */
#include "export/ui/StitchStatusDlg.h"

#include "res/ui/DialogBuilder.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

using lumavo::ui::DialogBuilder;

// StitchProgressCallback reads this from the build's thread, so it must stay valid while a build
// runs.
CStitchStatusDlg* g_pStitchStatusDlg = nullptr;

namespace {

const QString kStitching = QStringLiteral("Stitching images...\r\n");
const QString kSaving = QStringLiteral("Save TMAP File...\r\n\r\n");
const QString kSaved = QStringLiteral("Save TMAP File Finished!");
const QString kCancelledText = QStringLiteral("Stitching progress canceled!");

// The label text without the carriage returns the texts carry.
QString Shown(const QString& text)
{
    // The copy is needed because QString::remove changes the string it is called on.
    QString t = text;
    return t.remove(QLatin1Char('\r'));
}

}  // namespace

CStitchStatusDlg::CStitchStatusDlg(const lumavo::res::ResourceLibrary* library) : QDialog(nullptr)
{
    lumavo::ui::buildDialog(this, kTemplateId, library);
    m_button = DialogBuilder::control<QPushButton>(this, kButton);
    m_progress = DialogBuilder::control<QProgressBar>(this, kProgress);
    m_status = DialogBuilder::control<QLabel>(this, kStatusText);
    m_finished = DialogBuilder::control<QLabel>(this, kFinishedText);
    m_counter = DialogBuilder::control<QLabel>(this, kCounterText);
    if (m_button)
        connect(m_button, &QPushButton::clicked, this, &CStitchStatusDlg::OnCancelButton);
    // OnInitDialog: a bar of 0 to 1000 at 0.
    if (m_progress) {
        // Construction sets a 0 to 1000 range, and Start narrows it to 0 to 100 so that
        // percentages map straight onto the bar.
        m_progress->setRange(0, 1000);
        m_progress->setValue(0);
        m_progress->setTextVisible(false);
    }
}

CStitchStatusDlg::~CStitchStatusDlg()
{
    // The pointer is cleared only when it names this window, so deleting the registered window
    // directly leaves no dangling global.
    if (g_pStitchStatusDlg == this)
        g_pStitchStatusDlg = nullptr;
}

int CStitchStatusDlg::Start(int current, int total)
{
    m_nCurrent = current;
    m_nTotal = total;
    m_nRunState = kRunning;
    if (m_button)
        m_button->setText(QStringLiteral("Cancel"));
    m_strStatus = kStitching;
    if (m_progress)
        m_progress->setRange(0, 100);
    return 1;
}

int CStitchStatusDlg::OnProgress(int percent)
{
    // A negative percentage answers -1 at once, without touching the state or posting an update.
    if (percent < 0)
        return kCancelled;
    // For example, 130 is stored as 100.
    percent = std::min(percent, 100);
    m_nPercent = percent;
    // 2 only for a build that was not cancelled.
    if (percent == 100) {
        // The exchange moves only a running build to finished, so a 100 that arrives after Cancel
        // leaves the state at -1 and is answered with -1.
        int running = kRunning;
        m_nRunState.compare_exchange_strong(running, kFinished);
    }
    // One update waits on the GUI thread at a time; it shows the latest
    // percentage.
    if (!m_bUpdatePosted.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is cleared before the percentage is read, so a callback that arrives
                // during this update posts the next one. Percentages that arrive while an update
                // is queued are merged: 40, 41 and 42 before the GUI thread runs show only 42.
                m_bUpdatePosted = false;
                const int p = m_nPercent.load();
                m_strStatus = kSaving;
                m_strFinished = QStringLiteral("Finished: %1 %").arg(p);
                // m_nCurrent and m_nTotal are plain ints written by Start, and they are read here
                // on the GUI thread.
                m_strCounter = QStringLiteral("StitchingNo: %1 / %2 ").arg(m_nCurrent).arg(m_nTotal);
                if (p == 100 && m_nRunState.load() == kFinished) {
                    m_strStatus = kSaved;
                    if (m_button)
                        m_button->setText(QStringLiteral("OK"));
                }
                if (m_progress)
                    m_progress->setValue(p);
                UpdateData();
            },
            Qt::QueuedConnection);
    // The result is read after the possible change to finished, so the call for 100 returns 2 for
    // a running build. The queued refresh runs later.
    return m_nRunState.load();
}

void CStitchStatusDlg::ShowFailure(const QString& text)
{
    m_strStatus = text;
    // With the state finished, a later click only closes the window, and Abort does nothing.
    m_nRunState = kFinished;
    if (m_button)
        m_button->setText(QStringLiteral("OK"));
    UpdateData();
}

void CStitchStatusDlg::UpdateData()
{
    if (m_status)
        m_status->setText(Shown(m_strStatus));
    if (m_finished)
        m_finished->setText(m_strFinished);
    if (m_counter)
        m_counter->setText(m_strCounter);
}

void CStitchStatusDlg::OnCancelButton()
{
    // On a finished build the button says "OK" and only hides the window. Otherwise the cancel
    // text is shown and the state becomes -1, which the build's next callback receives.
    if (m_nRunState.load() != kFinished) {
        m_strStatus = kCancelledText;
        UpdateData();
        m_nRunState = kCancelled;
    }
    // The base class's cancel: the window hides and is kept.
    QDialog::reject();
}

void CStitchStatusDlg::Abort()
{
    // State 0 (before Start), 2 (finished) and -1 (already cancelled) are all left alone.
    if (m_nRunState.load() == kRunning)
        OnCancelButton();
}

void CStitchStatusDlg::reject()
{
    // Escape and the close box hide the window; the run state stays.
    QDialog::reject();
}

// These read the controls, so they show what UpdateData last pushed, not the pending m_str texts.
QString CStitchStatusDlg::StatusText() const { return m_status ? m_status->text() : QString(); }
QString CStitchStatusDlg::FinishedText() const { return m_finished ? m_finished->text() : QString(); }
QString CStitchStatusDlg::CounterText() const { return m_counter ? m_counter->text() : QString(); }
int CStitchStatusDlg::ProgressPosition() const { return m_progress ? m_progress->value() : 0; }
QString CStitchStatusDlg::ButtonText() const { return m_button ? m_button->text() : QString(); }

CStitchStatusDlg* CreateStitchStatusDialog(const lumavo::res::ResourceLibrary* library)
{
    // Later calls return the existing window, and their library argument is not used.
    if (!g_pStitchStatusDlg) {
        // The window has no parent, so only DestroyStitchStatusDialog deletes it.
        g_pStitchStatusDlg = new CStitchStatusDlg(library);
        g_pStitchStatusDlg->hide();
    }
    return g_pStitchStatusDlg;
}

void DestroyStitchStatusDialog()
{
    delete g_pStitchStatusDlg;
    g_pStitchStatusDlg = nullptr;
}

int StitchProgressCallback(int column, int row, int percent)
{
    (void)column;
    (void)row;
    // The global is read once, so the null check and the call use the same pointer. With no window
    // the answer is -1, which stops the build.
    CStitchStatusDlg* dialog = g_pStitchStatusDlg;
    return dialog ? dialog->OnProgress(percent) : CStitchStatusDlg::kCancelled;
}
