#pragma once

#include "net/requestpurpose.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

// One artifact transfer: the reply and the ".part" file it streams into. The reply's read
// buffer is bounded and every block goes to the file as it arrives, so memory stays flat
// however large the artifact and however much faster the network is than the disk. The
// transfer ends itself, by aborting its reply, as soon as it has more bytes than expected, a
// write fails, nothing arrives for a while or too little arrives for a long while; the reply then
// finishes through the access manager like any other.
//
// An interrupted transfer can go on later from its part file: beside it, "<part>.resume"
// keeps the URL and the validator (ETag, or else Last-Modified) of the response that began
// it. The next attempt asks for the rest with Range and If-Range and appends only to a 206
// that starts where the file ends; any other answer starts again from the first byte.
class ArtifactDownload : public QObject
{
    Q_OBJECT

public:
    enum class Stop { None, TooLong, OverCap, WriteFailed, Stalled, TooSlow };
    // A transfer that receives nothing for this long is given up, so that a host that stops
    // sending cannot leave the window waiting for ever.
    static constexpr int stallLimitMs = 30000;
    // Nor can one that sends a byte now and then: less than this in any window of that length
    // is given up too.
    static constexpr int slowWindowMs = 60000;
    static constexpr qint64 slowWindowMinimumBytes = 1024;

    // expectedSize above 0 is the size the manifest announces: the progress total, and a limit.
    ArtifactDownload(const QString &partPath, qint64 expectedSize, QObject *parent = nullptr);
    // For a Gateway installer without an expected size: the most the host may send.
    void setSizeCap(qint64 bytes) { sizeCap = bytes; }

    // Opens the part file for url: a resumable one is kept and appended to, anything else is
    // replaced by an empty file. False with the file's error text.
    bool open(const QUrl &url, QString *error);
    // Bytes already in the part file that this transfer will ask the host to skip.
    qint64 resumeOffset() const { return offset; }
    void start(QNetworkAccessManager *manager, const QString &buildVersion, RequestPurpose purpose);
    QNetworkReply *reply() const { return activeReply; }
    // Writes what is left of the finished reply and closes the file.
    void finish();
    // Ends a running transfer; the part file stays, resumable where the host allows it.
    void abort();
    // Removes the part file and its resume record: nothing of this transfer can be used again.
    void discard();
    // Whether the part file may be continued by a later attempt.
    bool isResumable() const;
    // After a transfer that did not succeed: keeps the part file only when a later attempt can
    // continue it, and discards it otherwise.
    void keepOnlyIfResumable();

    Stop stopReason() const { return stop; }
    // Why the transfer ended itself, in the words the window shows; empty when it did not.
    QString stopMessage() const;
    qint64 bytesReceived() const { return received; }
    void setStallLimit(int milliseconds) { stallTimer.setInterval(milliseconds); }
    void setSlowWindow(int milliseconds) { slowTimer.setInterval(milliseconds / slowWindowSamples); }

Q_SIGNALS:
    void progress(qint64 received, qint64 total);

private:
    void takeHeaders();
    void readAvailable();
    bool carriesArtifact() const;
    void stopTransfer(Stop reason);
    void checkPace();
    QString resumeRecordPath() const { return file.fileName() + QStringLiteral(".resume"); }
    bool writeResumeRecord(const QByteArray &validator);

    QFile file;
    const qint64 expectedSize;
    QUrl url;
    QByteArray validator;
    qint64 offset = 0;
    QPointer<QNetworkReply> activeReply;
    QTimer stallTimer;
    // The pace is sampled this many times per window; the oldest sample is one window old.
    static constexpr int slowWindowSamples = 6;
    QTimer slowTimer;
    QList<qint64> paceSamples;
    qint64 sizeCap = 0;
    RequestPurpose purpose = ClientZip;
    QByteArray buffer;
    qint64 received = 0;
    Stop stop = Stop::None;
    // The host answered with a status outside 2xx: whatever came was no part of the artifact.
    bool refusedByHost = false;
    // Kept apart: closing the file clears its error.
    QString writeFailure;
};
