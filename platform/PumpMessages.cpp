#include "platform/PumpMessages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

namespace {
// The code our own marker event ends the nested loop with; an application
// exit ends it with the exit code instead.
constexpr int kDrained = 0x4C4D5650;
}  // namespace

int PumpPendingMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return 1;
    if (QThread::currentThread() != app->thread()) {
        if (QAbstractEventDispatcher::instance())
            QCoreApplication::processEvents();
        return 1;
    }
    if (QCoreApplication::closingDown())
        return 0;

    // A nested loop discards the quit requests posted to the application
    // when it starts (an automatic quit after the last window closed is
    // one), so they are delivered first: a quit that was asked for is
    // carried out, never lost.
    QCoreApplication::sendPostedEvents(app, QEvent::Quit);

    // The marker is posted behind every event waiting now, so the loop ends
    // once they have been delivered. An exit of the application ends every
    // running loop of the thread with its own code (the marker, delivered
    // later in the same pass, then leaves that code alone; an exit after the
    // marker replaces the marker's), and keeps new loops from starting
    // (exec returns -1) until the main loop has returned.
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop,
        [&loop] {
            if (loop.isRunning())
                loop.exit(kDrained);
        },
        Qt::QueuedConnection);
    return loop.exec() == kDrained ? 1 : 0;
}
