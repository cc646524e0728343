#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

// What a long step (hashing, extraction) is handed when it runs on a worker thread: where to
// report how far it got, and a flag asking it to stop at its next safe point. Both may be absent.
struct StepControl
{
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic_bool *cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void report(qint64 done, qint64 total) const { if (progress) progress(done, total); }
};
