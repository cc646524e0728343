#include "app/eventloopprobe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace {

// Short enough to see a stall of a few milliseconds, long enough to cost nothing measurable.
constexpr int tickMs = 5;

struct Probe
{
    QElapsedTimer sinceLastTick;
    qint64 longestMs = 0;
};

} // namespace

void startEventLoopProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    const auto probe = std::make_shared<Probe>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(tickMs);
    // A tick that comes late was held up by whatever the loop was doing in between. Counting
    // starts at the first tick: before it, the loop was not running yet.
    QObject::connect(timer, &QTimer::timeout, timer, [probe] {
        if (!probe->sinceLastTick.isValid()) {
            probe->sinceLastTick.start();
            return;
        }
        const qint64 stallMs = probe->sinceLastTick.restart() - tickMs;
        if (stallMs <= probe->longestMs)
            return;
        probe->longestMs = stallMs;
        qInfo().noquote() << QStringLiteral("Event loop stall: %1 ms, the longest so far").arg(stallMs);
    });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, timer, [timer, probe] {
        qInfo().noquote() << QStringLiteral("Event loop stall: %1 ms at the longest").arg(probe->longestMs);
        timer->stop();
    });
    timer->start();
}
