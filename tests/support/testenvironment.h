#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Gives the test process its own HOME and XDG folders, so nothing touches the real user's files,
// and no proxy.
// Create one in initTestCase(), before anything asks QStandardPaths.
class IsolatedHome
{
public:
    IsolatedHome();

    QString path() const { return dir.path(); }
    // What the launcher calls its data root under this HOME.
    QString dataRoot() const;
    // The folder that holds the daily log file.
    QString logsFolder() const;

private:
    QTemporaryDir dir;
};

// Sends the https requests of this process and of the programs it starts through the proxy at
// address ("host:port"), exempting no host.
void setHttpsProxy(const QString &address);
// Names no proxy, as IsolatedHome leaves it.
void clearProxyVariables();

// size bytes that do not compress, the same for the same seed.
QByteArray randomBytes(qint64 size, quint32 seed);

// The lines of the file, without line ends; empty when it is missing.
QStringList readLines(const QString &path);
