#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct GatewayRelease
{
    QString product;
    QString edition;
    QString channel;
    QString latestVersion;
    QString minimumVersion;
    QString installerUrl;
    QString installerSha256;
    qint64 installerSizeBytes = 0; // optional; 0 when absent
    bool hasUpgrade = false;
    QString upgradeUrl;
    QString upgradeFullLatestVersion;
};

struct ClientRelease
{
    QString product;
    QString channel;
    QString latestVersion;
    QString minimumVersion;
    QString artifactUrl;
    QString artifactSha256;
    qint64 artifactSizeBytes = 0;
    QString launchExePath;
    QStringList launchArgs;
    // artifact.deltaIndexUrl: a block index of the archive. Optional, so that releases without
    // one stay as they were; present but not text leaves the URL empty, which no rule accepts.
    bool hasDeltaIndex = false;
    QString deltaIndexUrl;
};

// On failure `release` is the default record: nothing partly filled leaves the parser.
struct GatewayReleaseResult
{
    GatewayRelease release;
    QString error;
};

struct ClientReleaseResult
{
    ClientRelease release;
    QString error;
};

GatewayReleaseResult parseGatewayRelease(const QByteArray &body);
ClientReleaseResult parseClientRelease(const QByteArray &body);

// "kova-demo" for demo, "kova-full" for full, empty for anything else.
QString productIdForEdition(const QString &edition);
