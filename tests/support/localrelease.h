#pragma once

#include "ui/launchersettings.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A release host on disk: manifests and artifacts in a temporary folder, reached through file
// URLs, so a whole run goes through the access manager without any server.
class LocalRelease
{
public:
    LocalRelease();

    QString path(const QString &name) const;
    // A demo Gateway 2026.7.24 whose two manifest locations are the files of this host.
    LauncherSettings settings() const;

    // Current Gateway 2026.7.24, installer a recording script, full edition 2027.1.0 offered.
    QJsonObject gatewayManifest() const;
    // Client 2026.7.24 from the given archive (digest and size taken from the file), started as
    // bin/kova-client with three arguments, one with a space and one empty.
    QJsonObject clientManifest(const QString &archivePath) const;
    void publishGateway(const QJsonObject &manifest) const;
    void publishClient(const QJsonObject &manifest) const;

    // A zip of bin/kova-client (a recording script with its execute bit, when asked for) and
    // readme.txt; with payloadBytes, also data/payload.bin of that size, stored uncompressed.
    QString buildClientArchive(const QString &name, bool withExecutable = true, qint64 payloadBytes = 0) const;
    // Builds the standard archive and publishes both standard manifests; gives the archive path.
    QString publishStandardRelease() const;

    QString clientMarkerPath() const { return path(QStringLiteral("client-started")); }
    QString installerMarkerPath() const { return path(QStringLiteral("installer-started")); }
    QString installerPath() const { return path(QStringLiteral("gateway-setup.exe")); }

private:
    static bool writePayload(const QString &filePath, qint64 bytes);

    QTemporaryDir dir;
};

// What a recording script saw when it was started.
struct StartRecord
{
    QString workingDirectory;
    QStringList arguments;
};

// A shell script that writes its working directory, argument count and arguments (one a line)
// to markerPath, through a temporary name so that a reader never sees half a record.
QByteArray recordingScript(const QString &markerPath);
// Empty working directory and no arguments when the marker is missing or malformed.
StartRecord readStartRecord(const QString &markerPath);

// A client version folder under the data root as an earlier run would have left it; with the
// executable, a recording script that writes to markerPath.
void placeClientVersion(const QString &dataRoot, const QString &product, const QString &version,
                        const QString &markerPath, bool withExecutable = true);
// A compact state file with one product entry; a non-empty dismissedMajor is stored under "demo".
QByteArray stateJson(const QString &product, const QString &active, const QString &previous,
                     const QString &dismissedMajor = QString());
// The state file's JSON in compact form, for comparing content regardless of layout.
QByteArray compactJsonOfFile(const QString &path);

bool writeFile(const QString &path, const QByteArray &content, bool executable = false);
QString sha256OfContent(const QString &path);

// Sets the member at a "/"-separated path such as "artifact/sha256"; an invalid variant removes it.
void setJsonMember(QJsonObject &object, const QString &path, const QVariant &value);
