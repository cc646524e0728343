#pragma once

#include <QByteArray>
#include <QString>

// What a reply is for; stored on the reply as a dynamic property.
enum RequestPurpose : qint32 {
    GatewayManifest = 0,
    GatewayInstaller = 1,
    ClientManifest = 2,
    ClientZip = 3,
    GatewayManifestSignature = 4,
    ClientManifestSignature = 5,
    // A byte range of an artifact; the range request itself takes the reply, not the dispatcher.
    ArchiveRange = 6,
    // An archive's block index; taken by its fetch, like the ranges.
    DeltaIndex = 7,
};

inline constexpr char RequestPurposeProperty[] = "kovaRequestPurpose";
inline constexpr char RequestStartedAtProperty[] = "kovaRequestStartedAtMs";
// "host:port" of the proxy the request went through; empty when it went straight to the host.
inline constexpr char RequestProxyProperty[] = "kovaRequestProxy";
// A signature reply also carries the manifest it must sign and the name it must be signed for.
inline constexpr char SignedManifestProperty[] = "kovaSignedManifest";
inline constexpr char SignedManifestNameProperty[] = "kovaSignedManifestName";

QString requestPurposeLabel(qint32 purpose);
bool isDownloadPurpose(qint32 purpose);
bool isSignaturePurpose(qint32 purpose);

// A body made fit for one log line: at most 2048 bytes, escaped, "<empty>" for nothing.
QString bodyForLog(const QByteArray &body);
