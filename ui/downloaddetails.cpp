#include "ui/downloaddetails.h"

#include <QStringList>

#include <cmath>

namespace {

constexpr qint64 speedWindowMs = 5000;
constexpr qint64 shortestSpeedSpanMs = 1000;

QString formatScaled(double value, const char *unitSuffix)
{
    static const char *const prefixes[] = {"", "k", "M", "G", "T", "P"};
    int prefix = 0;
    // The unit is chosen after rounding, so 999.96 kB shows as "1.0 MB", not "1000 kB".
    while (prefix < 5 && std::round(value * 10) / 10 >= 999.5) {
        value /= 1000;
        ++prefix;
    }
    const bool whole = prefix == 0 || value >= 99.95;
    return QStringLiteral("%1 %2%3")
        .arg(value, 0, 'f', whole ? 0 : 1)
        .arg(QLatin1String(prefixes[prefix]), QLatin1String(unitSuffix));
}

} // namespace

void DownloadDetails::update(qint64 received, qint64 total, qint64 nowMs)
{
    // A download that starts again (or a new one) makes the old samples meaningless.
    if (!samples.isEmpty() && received < samples.last().received)
        samples.clear();
    this->total = total;
    samples.append({nowMs, received});
    // Keep one sample at or before the window's start, so the average covers the whole window.
    while (samples.size() > 2 && samples.at(1).atMs <= nowMs - speedWindowMs)
        samples.removeFirst();
}

void DownloadDetails::clear()
{
    samples.clear();
    total = 0;
}

double DownloadDetails::bytesPerSecond() const
{
    if (samples.size() < 2)
        return 0;
    const qint64 spanMs = samples.last().atMs - samples.first().atMs;
    if (spanMs < shortestSpeedSpanMs)
        return 0;
    return double(samples.last().received - samples.first().received) * 1000 / double(spanMs);
}

QString DownloadDetails::text() const
{
    if (total <= 0 || samples.isEmpty())
        return QString();
    const qint64 received = samples.last().received;
    QStringList parts{QStringLiteral("%1 of %2").arg(formatDataSize(received), formatDataSize(total))};
    const double speed = bytesPerSecond();
    if (speed > 0) {
        parts << formatTransferSpeed(speed);
        parts << QStringLiteral("%1 left").arg(formatTimeLeft(double(qMax<qint64>(0, total - received)) / speed));
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString formatDataSize(qint64 bytes)
{
    return formatScaled(double(qMax<qint64>(0, bytes)), "B");
}

QString formatTransferSpeed(double bytesPerSecond)
{
    return formatScaled(qMax(0.0, bytesPerSecond), "B/s");
}

QString formatTimeLeft(double seconds)
{
    const qint64 whole = qint64(std::ceil(qMax(0.0, seconds)));
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    // Minutes rounded up, so "left" never promises less than remains.
    const qint64 minutes = (whole + 59) / 60;
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}
