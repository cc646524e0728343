/*
 * Turns a request purpose tag into words for logs, sorts purposes into artifact downloads and
 * signature fetches, and cuts a reply body down to something that fits on one log line.
 */
#include "net/requestpurpose.h"

#include "net/logtext.h"

QString requestPurposeLabel(qint32 purpose)
{
    switch (purpose) {
    case GatewayManifest:
        return QStringLiteral("gateway manifest");
    case GatewayInstaller:
        return QStringLiteral("gateway installer");
    case ClientManifest:
        return QStringLiteral("client manifest");
    case ClientZip:
        return QStringLiteral("client zip");
    case GatewayManifestSignature:
        return QStringLiteral("gateway manifest signature");
    case ClientManifestSignature:
        return QStringLiteral("client manifest signature");
    case ArchiveRange:
        return QStringLiteral("archive range");
    case DeltaIndex:
        return QStringLiteral("delta index");
    default:
        // Any value outside the eight named purposes falls back to this generic label rather than
        // failing.
        return QStringLiteral("request");
    }
}

bool isDownloadPurpose(qint32 purpose)
{
    // ArchiveRange and DeltaIndex are not counted here, though they also fetch artifact bytes.
    return purpose == GatewayInstaller || purpose == ClientZip;
}

bool isSignaturePurpose(qint32 purpose)
{
    return purpose == GatewayManifestSignature || purpose == ClientManifestSignature;
}

QString bodyForLog(const QByteArray &body)
{
    constexpr qsizetype limit = 2048;
    if (body.isEmpty())
        return QStringLiteral("<empty>");
    // A multi-byte sequence cut at the limit decodes to the replacement character.
    QString text = escapeForLog(QString::fromUtf8(body.left(limit)));
    // The limit is in bytes, not characters: a 3000-byte body logs its first 2048 bytes followed
    // by the marker.
    if (body.size() > limit)
        text += QStringLiteral("... <truncated>");
    return text;
}
