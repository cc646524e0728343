#include "app/eventloopprobe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Short enough to see a stall of a few milliseconds, long enough to cost nothing measurable.
constexpr int tickMs = 5;

} // namespace

void startEventLoopProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto *clock = new QElapsedTimer;
    auto *longestMs = new qint64(0);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(tickMs);
    // A tick that comes late was held up by whatever the loop was doing in between. Counting
    // starts at the first tick: before it, the loop was not running yet.
    QObject::connect(timer, &QTimer::timeout, timer, [clock, longestMs] {
        if (!clock->isValid()) {
            clock->start();
            return;
        }
        const qint64 stallMs = clock->restart() - tickMs;
        if (stallMs <= *longestMs)
            return;
        *longestMs = stallMs;
        qInfo().noquote() << QStringLiteral("Event loop stall: %1 ms, the longest so far").arg(stallMs);
    });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, timer, [timer, clock, longestMs] {
        qInfo().noquote() << QStringLiteral("Event loop stall: %1 ms at the longest").arg(*longestMs);
        timer->stop();
        delete clock;
        delete longestMs;
    });
    timer->start();
}
