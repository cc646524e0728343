#pragma once

#include "net/requestpurpose.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

class QUrl;

// The release tool's requests, sent as the launcher sends them (its user agent, its tagged GET,
// its bounded artifact download) and waited for in a local event loop. Each gives an error text,
// empty on success.
class HostFetch
{
public:
    explicit HostFetch(const QString &buildVersion);

    // A manifest or signature, held whole like the launcher holds it; the launcher's time-out applies.
    QString fetchDocument(const QUrl &url, RequestPurpose purpose, QByteArray *body);
    // An artifact streamed into filePath; expectedSize above 0 is also the most it may send.
    // Shows progress on stderr when that is a terminal.
    QString download(const QUrl &url, const QString &filePath, qint64 expectedSize, RequestPurpose purpose,
                     const QString &label);

private:
    QNetworkAccessManager manager;
    const QString buildVersion;
};
