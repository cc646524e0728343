#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One launcher per data root: two would write the same part files and replace version folders
// under each other. The first takes a lock file in the data root and listens on a local socket
// named after it; a later one finds the lock held and asks the first to show its window.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    explicit InstanceGuard(const QString &dataRoot, QObject *parent = nullptr);
    ~InstanceGuard() override;

    // Takes the lock (a lock whose process is gone is taken over) and starts listening. False when
    // another launcher holds it; error, when given, is filled only when the lock could not even
    // be tried (data root not writable).
    bool acquire(QString *error = nullptr);
    // The process id of the launcher holding the lock, or 0 when unknown.
    qint64 holderProcessId() const;
    // Asks the holder to show its window; false when it does not take the request within timeoutMs.
    bool askHolderToShow(int timeoutMs) const;

    // The local socket name for the data root: the same for every launcher of that data root.
    static QString socketName(const QString &dataRoot);

Q_SIGNALS:
    // Another launcher of the same data root was started.
    void showRequested();

private:
    void listen();

    QString dataRoot;
    QLockFile lock;
    QLocalServer *server = nullptr;
};
