#include "platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The code the worker ends the waiting loop with; an application exit ends
// it with its own code (or keeps it from starting: -1).
constexpr int kWorkEnded = 0x4C4D4257;

struct WorkState {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

// Ends the waiting loop when the worker's event arrives. A plain event is
// posted (the queue's lock orders it), never a functor, whose reference
// count the two threads would share.
class LoopEnder final : public QObject {
public:
    explicit LoopEnder(QEventLoop& loop) : m_loop(loop) {}
    static QEvent::Type Type()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != Type())
            return QObject::event(e);
        m_loop.exit(kWorkEnded);
        return true;
    }

private:
    QEventLoop& m_loop;
};

}  // namespace

bool RunInBackground(const std::function<void()>& work, const BackgroundStop& control)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread() && !QCoreApplication::closingDown();
    const int pollMs = std::max(control.pollMs, 1);

    bool stopped = false;
    const auto stopOnce = [&] {
        if (stopped)
            return;
        stopped = true;
        if (control.stop)
            control.stop();
    };
    const auto askStop = [&] {
        if (!stopped && control.requested && control.requested())
            stopOnce();
    };

    auto state = std::make_shared<WorkState>();
    std::optional<QEventLoop> loop;
    std::optional<LoopEnder> ender;
    if (guiThread) {
        loop.emplace();
        ender.emplace(*loop);
    }
    QEventLoop* waiting = loop ? &*loop : nullptr;
    QObject* wake = ender ? &*ender : nullptr;
    // The event that ends the wait is made here, on the thread that reads
    // it, and only posted by the worker.
    QEvent* const ended = wake ? new QEvent(LoopEnder::Type()) : nullptr;

    std::thread worker([&work, state, wake, ended] {
        try {
            work();
        } catch (...) {
            // The work reports its own outcome; an escaped exception only
            // ends it.
        }
        {
            std::lock_guard<std::mutex> hold(state->lock);
            state->done = true;
        }
        state->ended.notify_all();
        // Delivered on the waiting thread; the receiver outlives this thread
        // (it is joined first), and one whose loop has already returned
        // drops the event with itself.
        if (wake)
            QCoreApplication::postEvent(wake, ended);
    });

    if (waiting) {
        QTimer poll;
        poll.setInterval(pollMs);
        QObject::connect(&poll, &QTimer::timeout, askStop);
        poll.start();
        // A new loop drops the quit requests posted to the application when
        // it starts (an automatic quit after the last window closed is one):
        // they are delivered first, so a quit asked for is carried out.
        QCoreApplication::sendPostedEvents(app, QEvent::Quit);
        if (waiting->exec() != kWorkEnded) {
            // The application is quitting: no loop may run until the main
            // loop has returned, so unfinished work is stopped and awaited.
            bool done = false;
            {
                std::lock_guard<std::mutex> hold(state->lock);
                done = state->done;
            }
            if (!done)
                stopOnce();
        }
        poll.stop();
    } else {
        std::unique_lock<std::mutex> hold(state->lock);
        while (!state->done) {
            if (state->ended.wait_for(hold, std::chrono::milliseconds(pollMs), [&] { return state->done; }))
                break;
            hold.unlock();
            askStop();
            hold.lock();
        }
    }
    worker.join();
    return !stopped;
}
