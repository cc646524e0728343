#include "app/instanceguard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

const QByteArray showRequest("show\n");

} // namespace

InstanceGuard::InstanceGuard(const QString &dataRoot, QObject *parent)
    : QObject(parent),
      dataRoot(QDir::cleanPath(QDir(dataRoot).absolutePath())),
      lock(QDir(this->dataRoot).absoluteFilePath(QStringLiteral("launcher.lock")))
{
    // Only a dead holder makes the lock stale: a launcher may run for hours.
    lock.setStaleLockTime(0);
}

InstanceGuard::~InstanceGuard()
{
    // The server goes first, so a launcher started now finds the lock free rather than no answer.
    delete server;
}

bool InstanceGuard::acquire(QString *error)
{
    // The lock cannot exist without its folder; making it is the only thing done before the lock.
    if (!QDir().mkpath(dataRoot)) {
        if (error)
            *error = QStringLiteral("Unable to create data root: %1").arg(dataRoot);
        return false;
    }
    if (!lock.tryLock(0)) {
        if (error && lock.error() != QLockFile::LockFailedError)
            *error = QStringLiteral("Unable to lock the data root: %1").arg(lock.fileName());
        return false;
    }
    listen();
    return true;
}

qint64 InstanceGuard::holderProcessId() const
{
    qint64 pid = 0;
    return lock.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

bool InstanceGuard::askHolderToShow(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketName(dataRoot));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    return socket.waitForBytesWritten(timeoutMs);
}

QString InstanceGuard::socketName(const QString &dataRoot)
{
    // A path is no valid socket name everywhere; its digest is, and stays short enough for Unix.
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(QDir(dataRoot).absolutePath()).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("KovaLauncher-%1").arg(QString::fromLatin1(digest.toHex().left(32)));
}

void InstanceGuard::listen()
{
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socketName(dataRoot);
    // A socket left by a killed holder would block the name; holding the lock, it is ours to remove.
    QLocalServer::removeServer(name);
    if (!server->listen(name))
        return;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(showRequest.trimmed()))
                    Q_EMIT showRequested();
            });
        }
    });
}
