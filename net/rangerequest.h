#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// One GET of a single byte range of an artifact, sent like the artifact's own download (same
// user agent, same address). Only the exact answer counts: a 206 whose Content-Range names the
// range asked for (and the whole size, when the caller knows it) and whose body has exactly
// the range's length. A host that sends the whole file, refuses the range, answers another
// range or more bytes gets an error, never a wrong body. The body goes to the sink block by
// block as it arrives, through a bounded read buffer, so a large range needs no memory.
class RangeRequest : public QObject
{
    Q_OBJECT

public:
    // Takes one block of the body; false ends the request with error filled.
    using Sink = std::function<bool(QByteArrayView block, QString *error)>;

    RangeRequest(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent = nullptr);
    ~RangeRequest() override;

    // Asks for bytes [first, last] of url, 0 <= first <= last; totalSize above 0 is the size the
    // whole file must have. Ignored while a request runs.
    void start(const QUrl &url, qint64 first, qint64 last, qint64 totalSize, Sink sink);
    // The same, keeping the body for body(): for small ranges only.
    void startCollecting(const QUrl &url, qint64 first, qint64 last, qint64 totalSize);
    QByteArray body() const { return collected; }
    bool isRunning() const { return !reply.isNull(); }
    // Ends a running request without a finished signal.
    void abort();
    void setStallLimit(int milliseconds) { stallTimer.setInterval(milliseconds); }

Q_SIGNALS:
    void finished(bool ok, const QString &error);

private:
    QString describe(const QString &problem) const;
    void checkHeaders();
    void readAvailable();
    void replyFinished();
    void fail(const QString &error);
    void end(bool ok, const QString &error);

    QNetworkAccessManager *const manager;
    const QString buildVersion;
    QUrl url;
    qint64 first = 0;
    qint64 last = -1;
    qint64 totalSize = 0;
    Sink sink;
    QByteArray collected;
    QByteArray buffer;
    qint64 received = 0;
    bool headersAccepted = false;
    QString failure;
    QPointer<QNetworkReply> reply;
    QTimer stallTimer;
};
