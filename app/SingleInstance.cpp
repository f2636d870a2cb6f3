#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace lumavo::app {

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent), m_name(serverName.isEmpty() ? DefaultServerName() : serverName)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::DefaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("lumavo-instance"));
}

bool SingleInstance::SignalRunningInstance(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kMinimiseRequest);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::IsOpenTarget(const QString& target)
{
    if (target.isEmpty())
        return false;
    for (QChar c : target)
        if (c.category() == QChar::Other_Control)
            return false;
    if (target.toUtf8().size() + qstrlen(kOpenRequest) + 1 > kMaxRequestBytes)
        return false;
    return target.startsWith(u'/') || target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive);
}

bool SingleInstance::SendOpenRequest(const QString& target, int timeoutMs)
{
    if (!IsOpenTarget(target))
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name, QIODevice::ReadWrite);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(QByteArray(kOpenRequest) + target.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    const QByteArray accepted(kOpenAccepted);
    while (reply.size() < accepted.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
            break;
        reply += socket.read(accepted.size() - reply.size());
    }
    socket.abort();
    return reply == accepted;
}

bool SingleInstance::Listen()
{
    if (IsListening())
        return true;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->setMaxPendingConnections(4);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    // A live instance keeps the name. (Listening alone would not tell: the
    // server is set up beside the name and renamed over it.) A socket file
    // left by an instance that ended is replaced.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(m_name);
    return m_server->listen(m_name);
}

bool SingleInstance::IsListening() const { return m_server && m_server->isListening(); }

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A peer that says nothing is dropped after a while.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    // The request so far is kept on the socket until it is complete.
    QByteArray bytes = socket->property("request").toByteArray() + socket->readAll();
    if (bytes.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    const QByteArray minimise(kMinimiseRequest);
    const QByteArray open(kOpenRequest);
    if (bytes == minimise) {
        socket->abort();
        emit minimiseRequested();
        return;
    }
    if (minimise.startsWith(bytes) || open.startsWith(bytes)) {
        socket->setProperty("request", bytes);
        return;
    }
    if (!bytes.startsWith(open)) {
        socket->abort();
        return;
    }
    const qsizetype end = bytes.indexOf('\n', open.size());
    if (end < 0) {
        socket->setProperty("request", bytes);
        return;
    }
    const QByteArray raw = bytes.mid(open.size(), end - open.size());
    const QString target = QString::fromUtf8(raw);
    if (end + 1 != bytes.size() || target.toUtf8() != raw || !IsOpenTarget(target)) {
        socket->abort();
        return;
    }
    // A later start that gave up waiting opens the slide itself.
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(kOpenAccepted);
    socket->flush();
    socket->disconnectFromServer();
    // Opened from the event loop, after the later start has its answer.
    QMetaObject::invokeMethod(this, [this, target] { emit openRequested(target); }, Qt::QueuedConnection);
}

}  // namespace lumavo::app
