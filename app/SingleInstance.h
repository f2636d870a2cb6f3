#pragma once
// Finding a running instance of the program. The first instance listens on
// a local socket in the user's runtime folder; a later start connects to it
// and asks it to minimise its main window, then starts up beside it.
//
// The socket is reachable by the same user only, and the instance answers
// nothing but the one fixed request.

#include <QObject>
#include <QString>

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

    // `serverName`: DefaultServerName() when empty.
    explicit SingleInstance(const QString& serverName = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder.
    static QString DefaultServerName();
    QString ServerName() const { return m_name; }

    // Asks a running instance to minimise; true when one was reached.
    bool SignalRunningInstance(int timeoutMs = kConnectTimeoutMs);
    // Listens for later starts. False when a live instance holds the name;
    // a socket left by an instance that ended is replaced.
    bool Listen();
    bool IsListening() const;

signals:
    // A later start asked this instance to minimise.
    void minimiseRequested();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace lumavo::app
