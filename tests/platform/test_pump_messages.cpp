// The message pump of long operations on the GUI thread, and work run off it.

#include "platform/BackgroundWork.h"
#include "platform/PumpMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kWatchdogCode = 99;

// Runs body inside the application's event loop and returns the loop's
// exit code. A loop that does not end by itself is ended by a watchdog
// with kWatchdogCode.
int RunInEventLoop(const std::function<void()>& body) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kWatchdogCode); });
    watchdog.start(5000);
    QObject context;
    QTimer::singleShot(0, &context, body);
    return QCoreApplication::exec();
}

void Post(QObject* receiver, std::function<void()> call) {
    QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

TEST(PumpPendingMessages, DeliversQueuedEventsInOrder) {
    QObject receiver;
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) Post(&receiver, [&seen, i] { seen.push_back(i); });
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    // Nothing waiting: returns 1 at once.
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_EQ(seen.size(), 5u);
}

TEST(PumpPendingMessages, DeliversInsideTheEventLoop) {
    QObject receiver;
    int delivered = 0;
    int result = -1;
    const int code = RunInEventLoop([&] {
        Post(&receiver, [&] { ++delivered; });
        Post(&receiver, [&] { ++delivered; });
        result = PumpPendingMessages();
        EXPECT_EQ(delivered, 2);  // before control returned to the main loop
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, 7);
}

TEST(PumpPendingMessages, QuitEndsTheLongLoopAndStillTakesEffect) {
    std::vector<int> results;
    int steps = 0;
    const int code = RunInEventLoop([&] {
        // A long operation: pump after every step until told to stop.
        for (; steps < 1000; ++steps) {
            if (steps == 3) QCoreApplication::quit();
            const int r = PumpPendingMessages();
            results.push_back(r);
            if (r == 0) break;
        }
        // Asked again before control is back in the main loop: still 0.
        results.push_back(PumpPendingMessages());
    });
    EXPECT_EQ(code, 0);  // the main loop ended through the quit, not the watchdog
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 0, 0}));
}

TEST(PumpPendingMessages, QuitRequestedByADeliveredEvent) {
    QObject receiver;
    bool before = false;
    int result = -1;
    const int code = RunInEventLoop([&] {
        Post(&receiver, [&] { before = true; });
        Post(&receiver, [] { QCoreApplication::quit(); });
        result = PumpPendingMessages();
    });
    EXPECT_TRUE(before);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 0);
}

// A quit request posted to the application (as after the last window has
// closed) is carried out, not discarded by the pump's own loop.
TEST(PumpPendingMessages, PostedQuitRequestIsNotLost) {
    int result = -1;
    const int code = RunInEventLoop([&] {
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        result = PumpPendingMessages();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 0);
}

TEST(PumpPendingMessages, WorksAgainAfterTheLoopHasEnded) {
    const int code = RunInEventLoop([] { QCoreApplication::quit(); });
    EXPECT_EQ(code, 0);
    QObject receiver;
    bool delivered = false;
    Post(&receiver, [&] { delivered = true; });
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_TRUE(delivered);
}

// The tile loader calls the pump between tiles: on its own thread it
// returns 1 at once and never delivers the GUI thread's events.
TEST(PumpPendingMessages, OtherThreadsLeaveTheGuiQueueAlone) {
    QObject receiver;
    bool delivered = false;
    Post(&receiver, [&] { delivered = true; });
    int threadResult = -1;
    std::thread loader([&] { threadResult = PumpPendingMessages(); });
    loader.join();
    EXPECT_EQ(threadResult, 1);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_TRUE(delivered);
}

// ---- Work off the GUI thread ---------------------------------------------------------

// Work that waits until it is stopped or timeoutMs pass.
struct StoppableWork {
    std::mutex lock;
    std::condition_variable woken;
    bool stopped = false;
    bool endedByStop = false;  // Run ended because of Stop, not its time-out
    std::thread::id ranOn;
    void Run(int timeoutMs) {
        ranOn = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(lock);
        endedByStop = woken.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return stopped; });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopped = true;
        }
        woken.notify_all();
    }
};

TEST(RunInBackground, TheCallingThreadDeliversItsEventsMeanwhile) {
    std::thread::id ranOn;
    std::atomic<int> ticks{0};
    bool finished = false;
    const int code = RunInEventLoop([&] {
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        // The work ends once the calling thread has delivered three ticks of
        // its timer meanwhile (should it deliver none, after a minute).
        finished = RunInBackground(
            [&] {
                ranOn = std::this_thread::get_id();
                const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (ticks.load() < 3 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            {});
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(finished);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_GE(ticks.load(), 3);
}

TEST(RunInBackground, AStopRequestEndsTheWork) {
    StoppableWork work;
    int asked = 0, stops = 0;
    bool finished = true;
    std::thread::id stoppedOn;
    RunInEventLoop([&] {
        BackgroundStop control;
        control.pollMs = 10;
        control.requested = [&] { return ++asked >= 5; };
        control.stop = [&] {
            ++stops;
            stoppedOn = std::this_thread::get_id();
            work.Stop();
        };
        // Without the stop the work would wait a minute.
        finished = RunInBackground([&] { work.Run(60000); }, control);
        QCoreApplication::exit(0);
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(stoppedOn, std::this_thread::get_id());
    EXPECT_TRUE(work.endedByStop);
}

// A quit asked for while the work runs stops it, and the quit still ends
// the main loop.
TEST(RunInBackground, AQuitStopsTheWorkAndStillTakesEffect) {
    StoppableWork work;
    bool finished = true;
    int stops = 0;
    const int code = RunInEventLoop([&] {
        QTimer::singleShot(50, [] { QCoreApplication::exit(3); });
        BackgroundStop control;
        control.stop = [&] {
            ++stops;
            work.Stop();
        };
        finished = RunInBackground([&] { work.Run(5000); }, control);
    });
    EXPECT_EQ(code, 3);  // not the watchdog's
    EXPECT_FALSE(finished);
    EXPECT_EQ(stops, 1);
}

TEST(RunInBackground, AQuitPostedBeforeTheWaitIsNotLost) {
    StoppableWork work;
    bool finished = true;
    const int code = RunInEventLoop([&] {
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        BackgroundStop control;
        control.stop = [&] { work.Stop(); };
        finished = RunInBackground([&] { work.Run(5000); }, control);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(finished);
}

// Off the GUI thread nothing of the GUI's queue is delivered; the stop
// request is still asked.
TEST(RunInBackground, OtherThreadsWaitWithoutTheGuiQueue) {
    QObject receiver;
    bool delivered = false;
    Post(&receiver, [&] { delivered = true; });
    StoppableWork work;
    bool finished = true;
    int asked = 0;
    std::thread caller([&] {
        BackgroundStop control;
        control.pollMs = 10;
        control.requested = [&] { return ++asked >= 3; };
        control.stop = [&] { work.Stop(); };
        finished = RunInBackground([&] { work.Run(5000); }, control);
    });
    caller.join();
    EXPECT_FALSE(finished);
    EXPECT_GE(asked, 3);
    EXPECT_FALSE(delivered);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(delivered);
}

}  // namespace
