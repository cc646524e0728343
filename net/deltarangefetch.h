#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class RangeRequest;

// Fetches whole blocks of an archive, as ranges of neighbouring blocks, with a few single-range
// requests at a time. Each block goes to the sink as soon as all of its bytes are in; the first
// failure (a refused answer, a block the sink turns away) ends every request.
class DeltaRangeFetch : public QObject
{
    Q_OBJECT

public:
    // bytes holds the block's whole length; false ends the fetch with error filled.
    using BlockSink = std::function<bool(qint64 block, const char *bytes, QString *error)>;
    struct Range
    {
        qint64 start; // at a block boundary
        qint64 end;   // at a block boundary or the archive's end
    };
    static constexpr int parallelRequests = 4;

    DeltaRangeFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent = nullptr);

    void start(const QUrl &url, qint64 archiveSize, int blockSize, const QList<Range> &ranges, BlockSink sink);

Q_SIGNALS:
    void progress(qint64 received, qint64 total);
    void finished(bool ok, const QString &error);

private:
    void startNext();
    void stop(const QString &error);

    QNetworkAccessManager *const manager;
    const QString buildVersion;
    QUrl url;
    qint64 archiveSize = 0;
    int blockSize = 0;
    QList<Range> ranges;
    BlockSink sink;
    qsizetype next = 0;
    int running = 0;
    qint64 total = 0;
    qint64 received = 0;
    bool stopped = false;
};
