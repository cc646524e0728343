/*
 * Drives the minisign command-line tool to make unencrypted key pairs and detached signatures for
 * tests, so signature checks run against files made by the real tool. runMinisign is the single
 * way both key generation and signing start the process, and it merges the tool's output with any
 * start error for failure messages. Failures go to QTest::qFail and leave the pair without a
 * public key or give empty signature bytes, so callers check isValid() or the result.
 */
#include "minisigner.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

bool runMinisign(const QStringList &arguments, QString *output)
{
    // Merged channels, so a failure message holds what minisign wrote to stderr as well as stdout.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("minisign"), arguments);
    // Closed input: a key that wanted a password would fail instead of waiting for one.
    process.closeWriteChannel();
    // Gives false when the process never started, so a missing tool fails here after the attempt
    // rather than hanging.
    const bool finished = process.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool minisignAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty();
}

MinisignKeyPair::MinisignKeyPair(const QString &folder, const QString &name)
{
    const QString publicPath = folder + QLatin1Char('/') + name + QStringLiteral(".pub");
    const QString secretPath = folder + QLatin1Char('/') + name + QStringLiteral(".key");
    QString output;
    // -W makes a key without a password, which the closed input in runMinisign needs; -f
    // overwrites a pair already at these paths.
    if (!runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"),
                      publicPath, QStringLiteral("-s"), secretPath},
                     &output)) {
        QTest::qFail(qPrintable(QStringLiteral("minisign -G failed: %1").arg(output)), __FILE__, __LINE__);
        return;
    }
    QFile file(publicPath);
    if (!file.open(QIODevice::ReadOnly)) {
        QTest::qFail(qPrintable(QStringLiteral("cannot read %1").arg(publicPath)), __FILE__, __LINE__);
        return;
    }
    // A minisign .pub file holds a comment line and then the key itself.
    const QList<QByteArray> lines = file.readAll().split('\n');
    secretKey = secretPath;
    // A file with fewer than two lines leaves the key empty, so isValid() reports the pair as
    // unusable.
    publicKey = lines.size() > 1 ? QString::fromLatin1(lines.at(1).trimmed()) : QString();
}

QByteArray MinisignKeyPair::sign(const QString &filePath, const QStringList &extraArguments) const
{
    QString output;
    if (!runMinisign(QStringList{QStringLiteral("-S"), QStringLiteral("-s"), secretKey, QStringLiteral("-m"), filePath}
                         + extraArguments,
                     &output)) {
        QTest::qFail(qPrintable(QStringLiteral("minisign -S failed: %1").arg(output)), __FILE__, __LINE__);
        return QByteArray();
    }
    // Without -x, minisign puts the signature next to the signed file under this name.
    QFile signature(filePath + QStringLiteral(".minisig"));
    return signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
}
