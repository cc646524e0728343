#pragma once

#include "net/deltarangefetch.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class BackgroundTask;
class DeltaAssembler;
class DeltaIndexFetch;
class QNetworkAccessManager;

// A new client archive built from the installed version and the blocks it lacks.
struct DeltaUpdatePlan
{
    QUrl indexUrl;
    QUrl archiveUrl;
    qint64 archiveSize = 0;
    QString targetPath; // the archive is assembled in targetPath + ".part"
    // The seeds: the installed version's kept archive, or when that is gone its installed files.
    QString seedArchive;
    QString seedInstallDir;
};

struct DeltaUpdateSummary
{
    qint64 reusedBytes = 0;
    qint64 fetchedBytes = 0;
    int requests = 0;
};

// Builds the archive a full download would give, fetching only what the seeds lack: the block
// index, then the archive's last blocks (its central directory), then the seeds are read on a
// worker thread, then the missing blocks are fetched in single ranges. Every block is checked
// against the index before it is written. The result still has to pass the manifest's size and
// SHA-256 like a downloaded archive. Any failure ends the job with its reason and removes the
// part file; destroying the job stops it the same way.
class DeltaUpdateJob : public QObject
{
    Q_OBJECT

public:
    // Gaps of missing blocks up to this long are fetched with their neighbours, one request
    // instead of two.
    static constexpr qint64 mergeGapBytes = 16 * 1024;

    DeltaUpdateJob(const DeltaUpdatePlan &plan, QNetworkAccessManager *manager, const QString &buildVersion,
                   QObject *parent = nullptr);
    ~DeltaUpdateJob() override;

    void start();
    DeltaUpdateSummary summary() const { return totals; }

Q_SIGNALS:
    // The seeds are being read; progress then counts their bytes.
    void preparing();
    // The missing blocks are being fetched; progress then counts their bytes.
    void downloading();
    void progress(qint64 done, qint64 total);
    // The archive is at the plan's target path, not yet verified.
    void assembled();
    void failed(const QString &reason);

private:
    void indexFetched(bool ok, const QString &error);
    // Fetches the blocks from the one holding from up to the part of the tail already here.
    void extendTail(qint64 from, const std::function<void()> &then);
    void fetchBlocks(qint64 start, qint64 end, const std::function<void()> &then);
    // Fetches the ranges into sink, then calls then; a failure ends the job.
    DeltaRangeFetch *fetchRanges(const QList<DeltaRangeFetch::Range> &ranges, const DeltaRangeFetch::BlockSink &sink,
                                 const std::function<void()> &then);
    void tailFetched();
    void readSeeds();
    void fetchMissing();
    void finish();
    void fail(const QString &reason);
    bool takeFetched(qint64 block, const char *bytes, QString *error);

    const DeltaUpdatePlan plan;
    QNetworkAccessManager *const manager;
    const QString buildVersion;
    DeltaIndexFetch *indexFetch = nullptr;
    std::unique_ptr<DeltaAssembler> assembler;
    // The archive's last bytes, from tailStart on: its central directory and end records.
    QByteArray tail;
    qint64 tailStart = 0;
    BackgroundTask *worker;
    DeltaUpdateSummary totals;
    bool ended = false;
};
