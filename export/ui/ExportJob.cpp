/*
 * Runs one export work function on its own std::thread and carries calls from it to the GUI thread
 * as queued invocations on the context object. Each run gets a fresh State, shared by the job and
 * every queued call. Abandon marks that State abandoned under its mutex, which makes queued calls
 * drop themselves and wakes a work thread blocked in CallOnGui, and then joins the thread. A
 * finished run is joined on the GUI thread before its finished callback, and that join also clears
 * Running.
 */
#include "export/ui/ExportJob.h"

#include <QMetaObject>

#include <system_error>

CExportJob::CExportJob(QObject* context) : m_context(context), m_state(std::make_shared<State>()) {}

CExportJob::~CExportJob() { Abandon(); }

bool CExportJob::Start(Work work, std::function<void()> finished)
{
    // A thread not yet joined counts as running, because the join happens only in the posted
    // completion.
    if (m_running || m_thread.joinable())
        return false;
    // A fresh State keeps an earlier run's stop and abandoned flags from reaching this one.
    m_state = std::make_shared<State>();
    m_running = true;
    try {
        m_thread = std::thread([this, work = std::move(work), finished = std::move(finished)] {
            work(*this);
            PostToGui([this, finished] {
                // The thread has ended its work: it is joined here, on the
                // GUI thread, before `finished` runs.
                if (m_thread.joinable())
                    m_thread.join();
                m_running = false;
                if (finished)
                    finished();
            });
        });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void CExportJob::PostToGui(std::function<void()> fn)
{
    QObject* context = m_context;
    if (!context)
        return;
    // The queued call holds its own reference to State, so it can still see abandoned after the
    // job itself is gone.
    std::shared_ptr<State> state = m_state;
    QMetaObject::invokeMethod(
        context,
        [state, fn = std::move(fn)] {
            {
                std::lock_guard lock(state->mutex);
                if (state->abandoned)
                    return;
            }
            fn();
        },
        Qt::QueuedConnection);
}

bool CExportJob::CallOnGui(const std::function<void()>& fn)
{
    QObject* context = m_context;
    if (!context)
        return false;
    std::shared_ptr<State> state = m_state;
    // The flag lives on the heap because the queued call may run after this function has returned
    // on abandonment.
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context,
        [state, fn, done] {
            {
                std::lock_guard lock(state->mutex);
                if (state->abandoned)
                    return;
            }
            fn();
            std::lock_guard lock(state->mutex);
            *done = true;
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->mutex);
    // Blocks the work thread until fn has run or the job is abandoned, and returns false in the
    // second case.
    state->changed.wait(lock, [&] { return *done || state->abandoned; });
    return *done;
}

void CExportJob::Abandon()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->abandoned = true;
        m_state->stop = true;
        m_state->changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}

// ---- Sink ------------------------------------------------------------------------------

CJobTileExportSink::CJobTileExportSink(CExportJob& job, ITileExportSink& gui) : m_job(job), m_gui(gui) {}

// The callbacks are copied into what is posted: the sink lives on the
// work's stack and may be gone when they run.
void CJobTileExportSink::SetStatusText(const std::string& text)
{
    if (onStatusText)
        m_job.PostToGui([show = onStatusText, text] { show(text); });
}

void CJobTileExportSink::SetProgress(int percent)
{
    // Only changes travel.
    if (onProgress && m_lastProgress.exchange(percent) != percent)
        m_job.PostToGui([show = onProgress, percent] { show(percent); });
}

// 0 tells the export to stop, and 1 tells it to go on.
int CJobTileExportSink::PumpMessages() { return m_job.StopRequested() ? 0 : 1; }

// The answers live on the heap: a question still open when the job is
// abandoned finishes without touching the work's stack.
bool CJobTileExportSink::AskDeleteJpegFiles()
{
    auto yes = std::make_shared<bool>(false);
    ITileExportSink* gui = &m_gui;
    m_job.CallOnGui([yes, gui] { *yes = gui->AskDeleteJpegFiles(); });
    // Stays false when the job was abandoned before the question ran.
    return *yes;
}

void CJobTileExportSink::ShowMessage(int stringId, const std::string& text)
{
    ITileExportSink* gui = &m_gui;
    m_job.CallOnGui([gui, stringId, text] { gui->ShowMessage(stringId, text); });
}
