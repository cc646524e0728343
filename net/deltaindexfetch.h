#pragma once

#include "net/zsyncindex.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches and reads the block index of an archive of a known size. The body is held to its
// header: a header of at most its limit, then exactly the records the header implies; the
// reply's buffer stays small and is emptied as the bytes come, so an index of any size flows.
// Fails on anything but a 2xx answer holding an index of that archive, and when nothing arrives
// for the stall limit.
class DeltaIndexFetch : public QObject
{
    Q_OBJECT

public:
    DeltaIndexFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent = nullptr);
    ~DeltaIndexFetch() override;

    void start(const QUrl &url, qint64 archiveSize);
    const ZsyncIndex &index() const { return read; }

Q_SIGNALS:
    void finished(bool ok, const QString &error);

private:
    void readBody();
    void replyFinished();
    void end(const QString &error);

    QNetworkAccessManager *const manager;
    const QString buildVersion;
    QUrl url;
    qint64 archiveSize = 0;
    // 0 until the header has come, then the whole index's size.
    qint64 indexSize = 0;
    QByteArray body;
    bool tooLong = false;
    QString refusal;
    QPointer<QNetworkReply> reply;
    QTimer stallTimer;
    ZsyncIndex read;
};
