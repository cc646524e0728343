/*
 * Builds a throwaway release in a temporary folder for launcher tests. The gateway and client
 * manifests are local files, the client archive is made by the system zip tool, and the installer
 * and client are shell scripts that record how they were started. settings() points the launcher
 * at these files. Free helpers prepare and inspect marker files, state files and JSON.
 */
#include "localrelease.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include "testenvironment.h"

LocalRelease::LocalRelease()
{
    QVERIFY2(dir.isValid(), "cannot create the release folder");
    // The installer must exist before gatewayManifest() hashes it; it records its start in
    // installerMarkerPath().
    QVERIFY(writeFile(installerPath(), recordingScript(installerMarkerPath())));
}

QString LocalRelease::path(const QString &name) const
{
    return dir.filePath(name);
}

LauncherSettings LocalRelease::settings() const
{
    LauncherSettings settings;
    settings.gatewayManifestLocation = path(QStringLiteral("gateway.json"));
    settings.defaultGatewayManifestLocation = settings.gatewayManifestLocation;
    settings.clientManifestLocation = path(QStringLiteral("client.json"));
    settings.buildVersion = QStringLiteral("2026.7.24");
    settings.buildEdition = QStringLiteral("demo");
    return settings;
}

QJsonObject LocalRelease::gatewayManifest() const
{
    // installerSha256 is hashed from the installer file on disk when this is called, so a later
    // rewrite of the installer makes the hash stale.
    return QJsonObject{
        {QStringLiteral("product"), QStringLiteral("kova-gateway")},
        {QStringLiteral("edition"), QStringLiteral("demo")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("latestVersion"), QStringLiteral("2026.7.24")},
        {QStringLiteral("minimumVersion"), QStringLiteral("2026.7.1")},
        {QStringLiteral("installerUrl"), installerPath()},
        {QStringLiteral("installerSha256"), sha256OfContent(installerPath())},
        {QStringLiteral("upgrade"),
         QJsonObject{{QStringLiteral("url"), QStringLiteral("https://127.0.0.1/kova/full")},
                     {QStringLiteral("fullLatestVersion"), QStringLiteral("2027.1.0")}}},
    };
}

QJsonObject LocalRelease::clientManifest(const QString &archivePath) const
{
    // The archive must exist when this is called, or its sha256 is empty and its size 0. The
    // launch arguments include one with a space and an empty one, so quoting shows up in the start
    // record.
    return QJsonObject{
        {QStringLiteral("product"), QStringLiteral("kova-demo")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("latestVersion"), QStringLiteral("2026.7.24")},
        {QStringLiteral("minimumVersion"), QStringLiteral("2026.7.1")},
        {QStringLiteral("artifact"),
         QJsonObject{{QStringLiteral("url"), archivePath},
                     {QStringLiteral("sha256"), sha256OfContent(archivePath)},
                     {QStringLiteral("sizeBytes"), double(QFileInfo(archivePath).size())}}},
        {QStringLiteral("launch"),
         QJsonObject{{QStringLiteral("exePath"), QStringLiteral("bin/kova-client")},
                     {QStringLiteral("args"),
                      QJsonArray{QStringLiteral("--windowed"), QStringLiteral("two words"), QString()}}}},
    };
}

// Compact, so that a body quoted in the log stays on one line.
void LocalRelease::publishGateway(const QJsonObject &manifest) const
{
    QVERIFY(writeFile(path(QStringLiteral("gateway.json")), QJsonDocument(manifest).toJson(QJsonDocument::Compact)));
}

void LocalRelease::publishClient(const QJsonObject &manifest) const
{
    QVERIFY(writeFile(path(QStringLiteral("client.json")), QJsonDocument(manifest).toJson(QJsonDocument::Compact)));
}

QString LocalRelease::buildClientArchive(const QString &name, bool withExecutable, qint64 payloadBytes) const
{
    const QString source = path(QStringLiteral("source-%1").arg(name));
    // Clears an earlier source folder of the same name so that stale files are not archived.
    QDir(source).removeRecursively();
    bool written = writeFile(source + QStringLiteral("/readme.txt"), "KOVA client\n");
    if (withExecutable)
        written = written && writeFile(source + QStringLiteral("/bin/kova-client"), recordingScript(clientMarkerPath()), true);
    if (payloadBytes > 0)
        written = written && writePayload(source + QStringLiteral("/data/payload.bin"), payloadBytes);

    const QString archive = path(name);
    QFile::remove(archive);
    // Debian's zip keeps the Unix mode bits that the extraction turns into an executable file.
    QProcess zip;
    // The working folder is the source and the archived path is ".", so entries are named relative
    // to it, such as bin/kova-client.
    zip.setWorkingDirectory(source);
    // Stored, not deflated: a large payload is there to be extracted, not to slow the fixture down.
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-n"), QStringLiteral(".bin"), archive,
               QStringLiteral(".")});
    // Any failed file write and any failed zip run both fail the test. qFail only records the
    // failure, and the path is still returned.
    if (!written || !zip.waitForFinished(30000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("cannot build %1: %2").arg(archive, zip.errorString())), __FILE__, __LINE__);
    return archive;
}

bool LocalRelease::writePayload(const QString &filePath, qint64 bytes)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The 1 MiB block holds i*131 mod 251, a byte pattern with a period of 251.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 % 251);
    // Whole blocks are written, then the remainder. For 2.5 MiB, left goes 2621440, 1572864,
    // 524288, and the last write is 524288 bytes.
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        const qint64 size = qMin<qint64>(left, block.size());
        if (file.write(block.constData(), size) != size)
            return false;
    }
    return true;
}

QString LocalRelease::publishStandardRelease() const
{
    const QString archive = buildClientArchive(QStringLiteral("kova-demo.zip"));
    publishGateway(gatewayManifest());
    publishClient(clientManifest(archive));
    return archive;
}

QByteArray recordingScript(const QString &markerPath)
{
    // The script writes its working folder, its argument count and each argument on its own line
    // to marker.tmp, then renames that over the marker, so a reader sees either no record or a
    // whole one. The marker path sits inside single quotes in the script.
    return QByteArrayLiteral("#!/bin/sh\nmarker='") + QFile::encodeName(markerPath)
           + QByteArrayLiteral("'\n{ pwd; echo \"$#\"; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; }"
                               " > \"$marker.tmp\"\nmv \"$marker.tmp\" \"$marker\"\n");
}

StartRecord readStartRecord(const QString &markerPath)
{
    const QStringList lines = readLines(markerPath);
    // The count line must match the lines after it. Lines ["/w", "2", "--windowed", "two words"]
    // give folder /w and two arguments, and a missing or partial marker gives an empty record.
    if (lines.size() < 2 || lines.at(1).toInt() != lines.size() - 2)
        return {};
    return {lines.at(0), lines.mid(2)};
}

void placeClientVersion(const QString &dataRoot, const QString &product, const QString &version,
                        const QString &markerPath, bool withExecutable)
{
    const QString folder = QStringLiteral("%1/clients/%2/%3").arg(dataRoot, product, version);
    QVERIFY(writeFile(folder + QStringLiteral("/readme.txt"), "KOVA client " + version.toUtf8() + "\n"));
    if (withExecutable)
        QVERIFY(writeFile(folder + QStringLiteral("/bin/kova-client"), recordingScript(markerPath), true));
}

QByteArray stateJson(const QString &product, const QString &active, const QString &previous,
                     const QString &dismissedMajor)
{
    // The demo edition gets a dismissed major only when one is given; otherwise the object stays
    // empty.
    QJsonObject dismissed;
    if (!dismissedMajor.isEmpty())
        dismissed.insert(QStringLiteral("demo"), dismissedMajor);
    const QJsonObject entry{{QStringLiteral("activeVersion"), active}, {QStringLiteral("previousVersion"), previous}};
    const QJsonObject root{{QStringLiteral("clients"), QJsonObject{{product, entry}}},
                           {QStringLiteral("dismissedUpgradeMajorByEdition"), dismissed}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray compactJsonOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    // Re-serialized compactly so that it can be compared with stateJson output whatever the file's
    // formatting.
    return QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Compact);
}

bool writeFile(const QString &path, const QByteArray &content, bool executable)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    // Always sets mode 0644, or 0755 when executable, after closing; the result is that of
    // setPermissions.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(path, permissions);
}

QString sha256OfContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

void setJsonMember(QJsonObject &object, const QString &path, const QVariant &value)
{
    // Splits at the first slash and recurses. For "artifact/sha256" it copies the artifact object,
    // sets sha256 in the copy and inserts the copy back. A missing or non-object parent becomes a
    // new object, and an invalid QVariant removes the last key.
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QString key = path.left(slash);
        QJsonObject child = object.value(key).toObject();
        setJsonMember(child, path.mid(slash + 1), value);
        object.insert(key, child);
    } else if (value.isValid()) {
        object.insert(path, QJsonValue::fromVariant(value));
    } else {
        object.remove(path);
    }
}
