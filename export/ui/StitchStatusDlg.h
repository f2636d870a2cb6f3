#pragma once
// The modeless "Stitching Status" window (template 146): the progress of a
// slide build and its Cancel button. The application makes one hidden
// instance at start-up (CreateStitchStatusDialog) and deletes it at exit
// (DestroyStitchStatusDialog); Extract Region shows it, arms it with Start
// and hands StitchProgressCallback to CQL_Interface::CreateTmapFile.
//
// The build runs on a thread of its own, so the callback is called there:
// it only publishes the progress (the window shows it through a queued
// call on the GUI thread) and answers with the run state, which Cancel
// sets on the GUI thread. Escape and the close box only hide the window;
// a build under way goes on.

#include <QDialog>
#include <QString>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumavo::res {
class ResourceLibrary;
}

class CStitchStatusDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 146;
    static constexpr int kButton = 1009;
    static constexpr int kProgress = 1006;
    static constexpr int kStatusText = 1007;
    static constexpr int kFinishedText = 1010;
    static constexpr int kCounterText = 1027;

    // Run states.
    static constexpr int kRunning = 1;
    static constexpr int kFinished = 2;
    static constexpr int kCancelled = -1;

    explicit CStitchStatusDlg(const lumavo::res::ResourceLibrary* library = nullptr);
    ~CStitchStatusDlg() override;

    // Arms the window for a build: counter values, run state 1, the button
    // "Cancel", the status text "Stitching images...\r\n" (shown with the
    // next update) and the bar's range 0 to 100. Returns 1.
    int Start(int current, int total);
    int RunState() const { return m_nRunState.load(); }

    // The callback's work for one percentage (any thread): returns the run
    // state after it; the texts reach the window on the GUI thread.
    int OnProgress(int percent);
    // The build ended without reaching 100: the status text tells so, the
    // button says "OK" and the window stays until it is clicked.
    void ShowFailure(const QString& text);

    // The texts and the bar as the window shows them (GUI thread).
    QString StatusText() const;
    QString FinishedText() const;
    QString CounterText() const;
    int ProgressPosition() const;
    QString ButtonText() const;
    QPushButton* Button() const { return m_button; }

    void OnCancelButton();
    // The build is stopped from elsewhere (its slide or the program
    // closes): as Cancel, without waiting for a click.
    void Abort();

protected:
    void reject() override;

private:
    void UpdateData();

    QPushButton* m_button = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_finished = nullptr;
    QLabel* m_counter = nullptr;

    // Written by the callback's thread, read by the GUI.
    std::atomic<int> m_nRunState{0};
    std::atomic<int> m_nPercent{0};
    std::atomic<bool> m_bUpdatePosted{false};
    int m_nCurrent = 0;
    int m_nTotal = 0;
    QString m_strStatus;
    QString m_strFinished;
    QString m_strCounter;
};

// The one Stitching Status window, or null.
extern CStitchStatusDlg* g_pStitchStatusDlg;

// Start-up: creates the window hidden, without a parent, when there is
// none yet; returns it.
CStitchStatusDlg* CreateStitchStatusDialog(const lumavo::res::ResourceLibrary* library = nullptr);
// Exit: deletes it and clears g_pStitchStatusDlg.
void DestroyStitchStatusDialog();

// The TmapProgressProc of Extract Region: column and row are not used; a
// percent below 0 returns -1 at once, one above 100 counts as 100. Returns
// the run state of g_pStitchStatusDlg (-1 when there is none).
int StitchProgressCallback(int column, int row, int percent);
