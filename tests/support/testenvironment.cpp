/*
 * Points HOME and every XDG folder the launcher resolves into a temporary folder and strips proxy
 * variables, with helpers that set a proxy, read files as lines and make repeatable random data.
 */
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

IsolatedHome::IsolatedHome()
{
    QVERIFY2(dir.isValid(), "cannot create a temporary HOME");
    const QByteArray home = QFile::encodeName(dir.path());
    qputenv("HOME", home);
    // dataRoot() and logsFolder() are built under this same folder, so they stay in step with what
    // QStandardPaths reports.
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    // The test servers are reached directly, whatever proxy the shell names.
    clearProxyVariables();
}

void setHttpsProxy(const QString &address)
{
    qputenv("https_proxy", QStringLiteral("http://%1").arg(address).toUtf8());
    // Set to empty instead of unset, so an inherited exemption list cannot send some hosts around
    // the proxy.
    qputenv("no_proxy", "");
}

void clearProxyVariables()
{
    for (const char *name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"})
        qunsetenv(name);
}

QString IsolatedHome::dataRoot() const
{
    return dir.path() + QStringLiteral("/.local/share/Kova Engine");
}

QString IsolatedHome::logsFolder() const
{
    return dir.path() + QStringLiteral("/.local/share/Selwyth/KovaLauncher/logs");
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A final line end would otherwise add an empty line: "a\nb\n" gives "a" and "b".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // Left uninitialised because the loop below writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    // bounded(256) draws each byte over its full range, so the data does not compress, and the
    // fixed seed repeats the sequence.
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}
