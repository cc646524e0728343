#pragma once

#include "install/stepcontrol.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

// Runs one piece of work at a time on a thread of its own, so that the window keeps answering
// while a client of gigabytes is hashed or extracted. Progress and the end reach this object's
// thread as signals. Destroying the task asks the work to stop and waits until it has; long
// steps notice that at least every few megabytes.
class BackgroundTask : public QObject
{
    Q_OBJECT

public:
    // Gives true on success, or false with the reason in error.
    using Work = std::function<bool(const StepControl &control, QString *error)>;
    // Called in this object's thread once the work has returned.
    using Done = std::function<void(bool succeeded, const QString &error)>;

    explicit BackgroundTask(QObject *parent = nullptr);
    ~BackgroundTask() override;

    // Ignored while earlier work still runs.
    void start(Work work, Done done);

Q_SIGNALS:
    // Sent only when the whole percentage changes, so a fast step cannot flood the event loop.
    void progress(qint64 done, qint64 total);

private:
    void reportProgress(qint64 done, qint64 total);
    void collectThread();

    QThread *thread = nullptr;
    Done whenDone;
    std::atomic_bool cancelRequested{false};
    // Written by the worker only; read here after it has ended.
    int lastPercent = -1;
    bool succeeded = false;
    QString error;
};
