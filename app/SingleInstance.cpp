/*
 * Listen() opens this process's own socket in a folder that only the owner can reach, and
 * onNewConnection() and onReadyRead() answer the one request with the minimise handler's choice.
 * SignalRunningInstance() queues the other sockets, oldest first, in m_pending. askNext() connects
 * to them one by one, sends the request and starts m_answerTimer. onAnswer(), or the timer running
 * out, hands the result to endQuestion(), which either ends the asking or goes on to the next
 * socket. Only one question is open at a time, held in m_asking.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

namespace lumavo::app {

namespace {

// Sockets of one process are told apart by a running number.
std::atomic<int> g_nextSocket{1};

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(QDir::cleanPath(folder.isEmpty() ? DefaultFolder() : folder))
{
    // Single-shot, so a timeout ends only the question asked now, and it counts as a window kept.
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { endQuestion(false); });
}

SingleInstance::~SingleInstance()
{
    // The open question's socket is a child of this object; disconnecting first keeps its signals
    // from reaching onAnswer() during teardown.
    if (m_asking)
        m_asking->disconnect(this);
    if (m_server)
        m_server->close();
}

QString SingleInstance::DefaultFolder()
{
    // Example: a runtime location of /run/user/1000 gives /run/user/1000/lumavo-instances; the
    // temporary folder is used only when Qt reports no runtime location.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("lumavo-instances"));
}

QString SingleInstance::ServerName() const { return IsListening() ? m_server->fullServerName() : QString(); }

// Errors end the scan quietly, so a missing folder gives an empty list, and an entry whose kind
// cannot be read is skipped. An entry whose time cannot be read gets file_time_type::min() and
// sorts first.
QStringList SingleInstance::RunningInstanceSockets() const
{
    namespace fs = std::filesystem;
    struct Found {
        fs::file_time_type made;
        QString path;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (fs::directory_iterator it(QFile::encodeName(m_folder).toStdString(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code kind;
        if (!it->is_socket(kind))
            continue;
        std::error_code when;
        const fs::file_time_type made = it->last_write_time(when);
        found.push_back({made, QDir(m_folder).filePath(
                                   QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())))});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.made != b.made ? a.made < b.made : a.path < b.path; });
    QStringList sockets;
    for (const Found& f : found)
        sockets.append(f.path);
    return sockets;
}

bool SingleInstance::SignalRunningInstance()
{
    // An asking still under way is dropped, unanswered, so two askings never overlap.
    if (m_asking) {
        m_asking->disconnect(this);
        m_asking->abort();
        m_asking->deleteLater();
        m_asking = nullptr;
    }
    m_answerTimer.stop();
    m_pending = RunningInstanceSockets();
    // ServerName() is empty while not listening, and then nothing is removed.
    m_pending.removeAll(ServerName());
    m_reached = false;
    // Connecting happens inside this call, so m_reached is already final on return. When no socket
    // connects, askingEnded(false) is emitted before the return.
    askNext();
    return m_reached;
}

void SingleInstance::askNext()
{
    while (!m_pending.isEmpty()) {
        const QString peer = m_pending.takeFirst();
        auto* socket = new QLocalSocket(this);
        socket->connectToServer(peer);
        // Each connect blocks for up to kConnectTimeoutMs; only the answer is awaited on the event
        // loop.
        if (!socket->waitForConnected(kConnectTimeoutMs)) {
            // Nothing listens there: the instance ended without closing its
            // socket. (One that is only busy has its connection accepted.)
            const QLocalSocket::LocalSocketError error = socket->error();
            delete socket;
            // Only a refused connection shows a socket left behind. After a timeout or any other
            // error the file stays.
            if (error == QLocalSocket::ConnectionRefusedError)
                QFile::remove(peer);
            continue;
        }
        m_reached = true;
        m_asking = socket;
        connect(socket, &QLocalSocket::readyRead, this, &SingleInstance::onAnswer);
        // A peer that closes without answering also ends up in onAnswer(), which counts it as
        // kept.
        connect(socket, &QLocalSocket::disconnected, this, &SingleInstance::onAnswer);
        socket->write(kMinimiseRequest);
        socket->flush();
        m_answerTimer.start(kRequestTimeoutMs);
        return;
    }
    // Also reached after a connection succeeded: every remaining instance kept its window or could
    // not be reached.
    emit askingEnded(false);
}

void SingleInstance::onAnswer()
{
    if (!m_asking)
        return;
    const QByteArray minimised(kMinimisedAnswer);
    const QByteArray kept(kKeptAnswer);
    const qint64 longest = std::max(minimised.size(), kept.size());
    // peek leaves the bytes in the socket, so a partial answer is read again whole on the next
    // readyRead. The longer answer is 10 bytes: "minimised\n" must fill them exactly, while
    // "kept\n" is 5 bytes and matches as a prefix.
    const QByteArray answer = m_asking->peek(longest);
    if (answer == minimised || answer.startsWith(kept)) {
        endQuestion(answer == minimised);
        return;
    }
    // Half an answer waits for the rest; a closed connection or anything
    // else counts as a window kept.
    const bool partial = minimised.startsWith(answer) || kept.startsWith(answer);
    if (!partial || m_asking->state() != QLocalSocket::ConnectedState)
        endQuestion(false);
}

void SingleInstance::endQuestion(bool minimised)
{
    // Runs from the timer with false and from onAnswer(). deleteLater is needed because this may
    // run inside one of the socket's own signals.
    m_answerTimer.stop();
    if (m_asking) {
        // Disconnecting before abort() keeps abort's disconnected signal from re-entering
        // onAnswer().
        m_asking->disconnect(this);
        m_asking->abort();
        m_asking->deleteLater();
        m_asking = nullptr;
    }
    if (minimised) {
        m_pending.clear();
        emit askingEnded(true);
        return;
    }
    askNext();
}

bool SingleInstance::Listen()
{
    if (IsListening())
        return true;
    // The server is made once and reused when a later Listen() retries.
    if (!m_server) {
        m_server = new QLocalServer(this);
        // Only the owning user may connect to the socket.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->setMaxPendingConnections(4);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    if (!QDir().mkpath(m_folder))
        return false;
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Example: pid 4321 with running number 1 gives "4321-000001". Each attempt takes a new
    // number, even one that fails.
    const QString name = QDir(m_folder).filePath(
        QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(g_nextSocket++, 6, 10, QLatin1Char('0')));
    // A socket of that name was left by an ended process of the same number.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool SingleInstance::IsListening() const { return m_server && m_server->isListening(); }

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A peer that says nothing is dropped after a while.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes that came before the readyRead connection would raise no further signal.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    // The request is 9 bytes. Up to kMaxRequestBytes pending, nothing is read until all 9 are
    // there.
    const qint64 request = qstrlen(kMinimiseRequest);
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < request)
        return;
    const QByteArray bytes = socket->read(request);
    if (bytes != kMinimiseRequest) {
        socket->abort();
        return;
    }
    emit minimiseRequested();
    const bool minimised = m_minimise && m_minimise();
    // disconnectFromServer() lets the written answer go out before the connection closes.
    socket->write(minimised ? kMinimisedAnswer : kKeptAnswer);
    socket->disconnectFromServer();
}

}  // namespace lumavo::app
