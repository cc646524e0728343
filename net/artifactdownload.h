#pragma once

#include "net/requestpurpose.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QUrl;

// One artifact transfer: the reply and the ".part" file it streams into. The reply's read
// buffer is bounded and every block goes to the file as it arrives, so memory stays flat
// however large the artifact and however much faster the network is than the disk. The
// transfer ends itself, by aborting its reply, as soon as it has more bytes than expected or a
// write fails; the reply then finishes through the access manager like any other.
class ArtifactDownload : public QObject
{
    Q_OBJECT

public:
    enum class Stop { None, TooLong, WriteFailed };

    // expectedSize above 0 is the size the manifest announces: the progress total, and a limit.
    ArtifactDownload(const QString &partPath, qint64 expectedSize, QObject *parent = nullptr);

    // Creates or truncates the part file; false with the file's error text.
    bool open(QString *error);
    void start(QNetworkAccessManager *manager, const QUrl &url, const QString &buildVersion, RequestPurpose purpose);
    QNetworkReply *reply() const { return activeReply; }
    // Writes what is left of the finished reply and closes the file.
    void finish();
    // Ends a running transfer; the part file stays.
    void abort();

    Stop stopReason() const { return stop; }
    qint64 bytesReceived() const { return received; }
    qint64 expectedBytes() const { return expectedSize; }
    QString writeError() const { return writeFailure; }

Q_SIGNALS:
    void progress(qint64 received, qint64 total);

private:
    void readAvailable();
    bool carriesArtifact() const;
    void stopTransfer(Stop reason);

    QFile file;
    const qint64 expectedSize;
    QPointer<QNetworkReply> activeReply;
    QByteArray buffer;
    qint64 received = 0;
    Stop stop = Stop::None;
    // Kept apart: closing the file clears its error.
    QString writeFailure;
};
