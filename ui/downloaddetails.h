#pragma once

#include <QList>
#include <QString>

// The line under the status while a download runs, e.g.
// "412 MB of 2.1 GB · 18.4 MB/s · 1 min 32 s left". Fed with progress reports and the time they
// came at; the speed is the average over the last few seconds, so one slow or fast burst does
// not make the time left jump.
class DownloadDetails
{
public:
    // A report at nowMs of a monotonic clock; a total of 0 or less is unknown.
    void update(qint64 received, qint64 total, qint64 nowMs);
    // Forgets the download, for the next one.
    void clear();
    // Empty while the total is unknown; size only until a speed is known.
    QString text() const;
    // Bytes per second over the last few seconds, or 0 while fewer than one second is known.
    double bytesPerSecond() const;

private:
    struct Sample
    {
        qint64 atMs;
        qint64 received;
    };

    QList<Sample> samples;
    qint64 total = 0;
};

// Decimal units, three significant digits at most: "950 B", "1.5 kB", "18.4 MB", "412 MB", "2.1 GB".
QString formatDataSize(qint64 bytes);
// "18.4 MB/s".
QString formatTransferSpeed(double bytesPerSecond);
// Rounded up to a whole second: "45 s", "1 min 32 s", "2 h 5 min".
QString formatTimeLeft(double seconds);
