#pragma once

#include <QByteArray>
#include <QString>

// What a reply is for; stored on the reply as a dynamic property.
enum RequestPurpose : qint32 {
    GatewayManifest = 0,
    GatewayInstaller = 1,
    ClientManifest = 2,
    ClientZip = 3,
};

inline constexpr char RequestPurposeProperty[] = "kovaRequestPurpose";
inline constexpr char RequestStartedAtProperty[] = "kovaRequestStartedAtMs";

QString requestPurposeLabel(qint32 purpose);
bool isDownloadPurpose(qint32 purpose);

// A body made fit for one log line: at most 2048 bytes, "<empty>" for nothing.
QString bodyForLog(const QByteArray &body);
