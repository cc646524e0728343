#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <atomic>

// Takes SIGINT and SIGTERM for as long as it lives: the folders it was given are removed, then the
// tool ends by the same signal, so that an interrupted run leaves nothing in the temporary folder.
// Waits in an event loop notice the signal at once; long steps without one watch flag() and stop,
// and the step that follows calls exitIfInterrupted(). One at a time.
class InterruptCleanup
{
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup &) = delete;
    InterruptCleanup &operator=(const InterruptCleanup &) = delete;

    void removeOnInterrupt(const QString &folder) { folders.append(folder); }
    const std::atomic_bool *flag() const;
    void exitIfInterrupted();

private:
    QStringList folders;
    QSocketNotifier *notifier = nullptr;
};
