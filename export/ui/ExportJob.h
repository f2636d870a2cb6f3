#pragma once
// One long export run on a thread of its own while the GUI thread only
// shows its progress and takes its cancel.
//
// The work gets the job and may
//   - look at StopRequested() between its steps,
//   - post a function to the GUI thread (PostToGui), or run one there and
//     wait for it (CallOnGui: message boxes and questions),
// and when it returns, `finished` runs on the GUI thread, unless the job
// was abandoned first.
//
// Destroying the job (or Abandon) asks the work to stop, wakes it from a
// CallOnGui wait (which then returns false) and waits until its thread has
// ended; nothing it posted runs afterwards. The owner destroys the job
// before anything the work uses goes away.

#include "export/TileExport.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CExportJob {
public:
    using Work = std::function<void(CExportJob&)>;

    // context: a GUI-thread object that outlives the job; posted functions
    // run in its thread and are dropped once it is gone.
    explicit CExportJob(QObject* context);
    ~CExportJob();
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;

    // Starts work on a new thread; false when one runs already or no
    // thread could be made.
    bool Start(Work work, std::function<void()> finished = {});
    // True from Start until `finished` has run (or the job was abandoned).
    bool Running() const { return m_running; }

    void RequestStop() { m_state->stop = true; }
    bool StopRequested() const { return m_state->stop.load(); }
    // The stop request as a flag the work may hand on (valid while it runs).
    const std::atomic<bool>* StopFlag() const { return &m_state->stop; }

    // From the work's thread.
    void PostToGui(std::function<void()> fn);
    bool CallOnGui(const std::function<void()>& fn);

    // Stops the work and waits for its thread (GUI thread).
    void Abandon();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<bool> stop{false};
        bool abandoned = false;  // guarded by mutex
    };

    // Outlives the job (its owner), so the work's thread may read it.
    QObject* m_context;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_running = false;
};

// A tile-export sink for an export run by a CExportJob: the status text
// and progress go to the GUI thread through onStatusText and onProgress,
// the question and the messages are asked there through the message
// service (the work waits for the answer), and PumpMessages only tells
// whether the export may go on.
class CJobTileExportSink : public ITileExportSink {
public:
    CJobTileExportSink(CExportJob& job, ITileExportSink& gui);

    // Run on the GUI thread.
    std::function<void(const std::string&)> onStatusText;
    std::function<void(int)> onProgress;

    void SetStatusText(const std::string& text) override;
    void SetProgress(int percent) override;
    int PumpMessages() override;
    bool AskDeleteJpegFiles() override;
    void ShowMessage(int stringId, const std::string& text) override;

private:
    CExportJob& m_job;
    ITileExportSink& m_gui;  // asks and shows on the GUI thread
    std::atomic<int> m_lastProgress{-1};
};
