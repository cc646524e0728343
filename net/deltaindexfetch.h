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
// header: at most the header's limit until the blank line has come, then exactly what the
// header implies, through the manifests' bounded reader. Fails on anything but a 2xx answer
// holding an index of that archive, and when nothing arrives for the stall limit.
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
    void readHeader();
    void replyFinished();
    void end(const QString &error);

    QNetworkAccessManager *const manager;
    const QString buildVersion;
    QUrl url;
    qint64 archiveSize = 0;
    bool headerRead = false;
    QString refusal;
    QPointer<QNetworkReply> reply;
    QTimer stallTimer;
    ZsyncIndex read;
};
