/*
 * Runs each piece of work on a new QThread. Progress leaves as a signal, and the done callback
 * runs in this object's thread once the thread has been collected.
 */
#include "install/backgroundtask.h"

#include <QThread>

#include <utility>

BackgroundTask::BackgroundTask(QObject *parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask()
{
    if (!thread)
        return;
    cancelRequested = true;
    // The work still uses this object's fields, so it must end before they are destroyed.
    thread->wait();
    delete thread;
}

void BackgroundTask::start(Work work, Done done)
{
    if (thread)
        return;
    whenDone = std::move(done);
    cancelRequested = false;
    lastPercent = -1;
    succeeded = false;
    error.clear();
    thread = QThread::create([this, work = std::move(work)] {
        const StepControl control{[this](qint64 done, qint64 total) { reportProgress(done, total); },
                                  &cancelRequested};
        succeeded = work(control, &error);
    });
    // Emitted by the worker itself, so it arrives here queued, after the work has returned.
    connect(thread, &QThread::finished, this, &BackgroundTask::collectThread);
    thread->start();
}

void BackgroundTask::reportProgress(qint64 done, qint64 total)
{
    // Whole percent: 512 of 2048 gives 25. A total of zero or less gives -1, which equals the
    // starting value, so such reports are never sent.
    const int percent = total > 0 ? int(done * 100 / total) : -1;
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    Q_EMIT progress(done, total);
}

void BackgroundTask::collectThread()
{
    thread->wait();
    delete thread;
    thread = nullptr;
    // The callback may start the next piece of work.
    const Done done = std::exchange(whenDone, nullptr);
    if (done)
        done(succeeded, error);
}
