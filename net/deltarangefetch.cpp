/*
 * Downloads chosen byte ranges of an archive with at most parallelRequests RangeRequests running
 * at once. Each request has its own buffer for partial blocks and passes every whole block to the
 * sink with its block number. When a request finishes, the next range is started; the fetch
 * succeeds once no range is left and none is running. The first failure stops every request and
 * emits finished once with the error.
 */
#include "net/deltarangefetch.h"

#include "net/rangerequest.h"

#include <memory>

DeltaRangeFetch::DeltaRangeFetch(QNetworkAccessManager *manager, const QString &buildVersion, QObject *parent)
    : QObject(parent), manager(manager), buildVersion(buildVersion)
{
}

void DeltaRangeFetch::start(const QUrl &source, qint64 size, int blocks, const QList<Range> &wanted, BlockSink receiver)
{
    url = source;
    archiveSize = size;
    blockSize = blocks;
    ranges = wanted;
    sink = std::move(receiver);
    // The total is the sum of the range lengths, the denominator of every progress signal.
    for (const Range &range : ranges)
        total += range.end - range.start;
    if (ranges.isEmpty()) {
        // With nothing to fetch, finished is emitted from within start itself, so listeners must
        // be connected beforehand.
        Q_EMIT finished(true, QString());
        return;
    }
    while (running < parallelRequests && next < ranges.size())
        startNext();
}

void DeltaRangeFetch::startNext()
{
    const Range range = ranges.at(next++);
    auto *request = new RangeRequest(manager, buildVersion, this);
    ++running;
    // The bytes of the block being received, and where that block starts.
    auto pending = std::make_shared<QByteArray>();
    auto blockStart = std::make_shared<qint64>(range.start);
    connect(request, &RangeRequest::finished, this, [this, request](bool ok, const QString &error) {
        request->deleteLater();
        --running;
        // Once stopped, late finishes from requests only free themselves.
        if (stopped)
            return;
        if (!ok)
            return stop(error);
        if (next < ranges.size())
            startNext();
        else if (running == 0)
            Q_EMIT finished(true, QString());
    });
    request->start(url, range.start, range.end - 1, archiveSize,
                   [this, pending, blockStart](QByteArrayView bytes, QString *error) {
                       received += bytes.size();
                       pending->append(bytes);
                       qsizetype used = 0;
                       // For example, with 4096-byte blocks, a 10000-byte archive and a range
                       // 8192..10000, the last block is min(4096, 1808) = 1808 bytes long and is
                       // numbered 8192 / 4096 = 2.
                       while (*blockStart < archiveSize) {
                           const qint64 length = qMin<qint64>(blockSize, archiveSize - *blockStart);
                           if (pending->size() - used < length)
                               break;
                           if (!sink(*blockStart / blockSize, pending->constData() + used, error))
                               return false;
                           used += length;
                           *blockStart += length;
                       }
                       // Only bytes of whole delivered blocks are dropped, and a partial block
                       // waits for the next call.
                       pending->remove(0, used);
                       Q_EMIT progress(received, total);
                       return true;
                   });
}

void DeltaRangeFetch::stop(const QString &error)
{
    stopped = true;
    // The requests still running go without a word, and with them this fetch's children.
    for (RangeRequest *request : findChildren<RangeRequest *>())
        request->abort();
    Q_EMIT finished(false, error);
}
