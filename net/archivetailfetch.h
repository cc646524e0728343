#pragma once

#include "install/zipcentraldirectory.h"
#include "net/rangerequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Reads a remote zip archive's central directory without downloading the archive: first its
// last bytes (the end records with room for the longest comment), then, when the directory
// starts earlier, the rest of it. Anything short of a consistent directory (a host without
// ranges, a damaged archive, a directory too large to be a client's) leaves the directory
// unknown, which is never an error of its own: the caller goes on with an estimate.
class ArchiveTailFetch : public QObject
{
    Q_OBJECT

public:
    ArchiveTailFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent = nullptr);

    // archiveSize is the size the release announces; without one (0), or for an address that is
    // not http(s), the directory stays unknown. finished always comes later, never from inside
    // this call.
    void start(const QUrl &url, qint64 archiveSize);
    void setStallLimit(int milliseconds) { request.setStallLimit(milliseconds); }
    // Valid after finished(true).
    const ZipCentralDirectory &directory() const { return centralDirectory; }

Q_SIGNALS:
    // known false: reason says why the directory is not known.
    void finished(bool known, const QString &reason);

private:
    void onTail(bool ok, const QString &error);
    void onDirectory(bool ok, const QString &error);
    void conclude(const QByteArray &bytes);
    void unknown(const QString &reason);

    RangeRequest request;
    QUrl url;
    qint64 archiveSize = 0;
    QByteArray tail;
    ZipCentralDirectory centralDirectory;
};
