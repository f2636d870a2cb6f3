#pragma once
// Finding a running instance of the program. The first instance listens on
// a local socket in the user's runtime folder. A later start without a
// slide to open connects to it and asks it to minimise its main window,
// then starts up beside it. A later start that names a slide (a local path
// or an "http://" or "ftp://" URL) hands it to the running instance, which
// opens it; the later start then ends.
//
// The socket is reachable by the same user only. The instance answers two
// requests only: "minimise\n", and "open\n" followed by one absolute local
// path or URL and "\n" (UTF-8, no control characters, kMaxRequestBytes in
// all), which it acknowledges with "ok\n" before it opens the slide.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace lumavo::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kMaxRequestBytes = 8192;
    static constexpr int kRequestTimeoutMs = 2000;
    static constexpr const char* kMinimiseRequest = "minimise\n";
    static constexpr const char* kOpenRequest = "open\n";
    static constexpr const char* kOpenAccepted = "ok\n";

    // `serverName`: DefaultServerName() when empty.
    explicit SingleInstance(const QString& serverName = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder.
    static QString DefaultServerName();
    QString ServerName() const { return m_name; }

    // Asks a running instance to minimise; true when one was reached.
    bool SignalRunningInstance(int timeoutMs = kConnectTimeoutMs);
    // Hands `target` (an absolute local path or an http/ftp URL) to a
    // running instance; true when it accepted it.
    bool SendOpenRequest(const QString& target, int timeoutMs = kRequestTimeoutMs);
    // Whether `target` may be handed over: an absolute path or an http://
    // or ftp:// URL, without control characters, within the request size.
    static bool IsOpenTarget(const QString& target);
    // Listens for later starts. False when a live instance holds the name;
    // a socket left by an instance that ended is replaced.
    bool Listen();
    bool IsListening() const;

signals:
    // A later start asked this instance to minimise.
    void minimiseRequested();
    // A later start handed over a slide to open (checked by IsOpenTarget).
    void openRequested(const QString& target);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace lumavo::app
