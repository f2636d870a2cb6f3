#pragma once
// Finding the running instances of the program. Every instance listens on
// a local socket of its own in one folder of the user's runtime folder. A
// later start asks the instances found there in turn, the one that started
// first first, to minimise their main window, until one does (an instance
// that shows a slide keeps its window and says so), and then starts up
// beside them. So whichever instances still run answer, also after the one
// that started first has ended. A socket left by an instance that ended
// without closing it is removed by the next start that finds it.
//
// The sockets are reachable by the same user only, and an instance answers
// nothing but the one fixed request. The asking never blocks the event
// loop on an answer: each answer is awaited on the loop, for a bounded time.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace lumavo::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kMaxRequestBytes = 64;
    static constexpr int kRequestTimeoutMs = 2000;
    static constexpr const char* kMinimiseRequest = "minimise\n";
    static constexpr const char* kMinimisedAnswer = "minimised\n";
    static constexpr const char* kKeptAnswer = "kept\n";

    // `folder`: where the instances keep their sockets; DefaultFolder()
    // when empty.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder in the user's runtime folder.
    static QString DefaultFolder();
    QString Folder() const { return m_folder; }
    // This instance's own socket while it listens, else empty.
    QString ServerName() const;

    // Asks the running instances in turn to minimise, the one that started
    // first first, until one does. True when a running instance was
    // reached; the answers come later, on the event loop, and
    // askingEnded() tells how the asking ended.
    bool SignalRunningInstance();
    // Listens for later starts on a socket of its own in the folder.
    bool Listen();
    bool IsListening() const;

    // Decides, on a later start's request, whether this instance minimises;
    // the answer goes back to the one that asked. Without a handler the
    // instance keeps its window.
    void SetMinimiseHandler(std::function<bool()> handler) { m_minimise = std::move(handler); }

    // The sockets of the instances in the folder, the one that started
    // first first (this instance's own included).
    QStringList RunningInstanceSockets() const;

signals:
    // A later start asked this instance to minimise.
    void minimiseRequested();
    // The asking of SignalRunningInstance() ended: `minimised` when an
    // instance minimised its window.
    void askingEnded(bool minimised);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    // Asks the next instance of m_pending; ends the asking when none is left.
    void askNext();
    void onAnswer();
    // Ends the question to the instance asked now; asks the next one unless
    // that one minimised.
    void endQuestion(bool minimised);

    QString m_folder;
    QLocalServer* m_server = nullptr;
    std::function<bool()> m_minimise;
    // The asking of a start: the sockets not asked yet, the one asked now.
    QStringList m_pending;
    QLocalSocket* m_asking = nullptr;
    QTimer m_answerTimer;
    bool m_reached = false;
};

}  // namespace lumavo::app
