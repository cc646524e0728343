#include "interruptcleanup.h"

#include <QDir>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic_bool interrupted{false};
volatile std::sig_atomic_t caughtSignal = 0;
// The handler only records the signal and wakes the event loop through this pipe.
int wakeFds[2] = {-1, -1};

void onSignal(int signal)
{
    caughtSignal = signal;
    interrupted.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

InterruptCleanup::InterruptCleanup()
{
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { exitIfInterrupted(); });
    setHandler(onSignal);
}

InterruptCleanup::~InterruptCleanup()
{
    if (!notifier)
        return;
    setHandler(SIG_DFL);
    delete notifier;
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

const std::atomic_bool *InterruptCleanup::flag() const
{
    return &interrupted;
}

void InterruptCleanup::exitIfInterrupted()
{
    if (!interrupted.load())
        return;
    for (const QString &folder : std::as_const(folders))
        QDir(folder).removeRecursively();
    // Ended by the signal itself, as the caller of the tool expects of an interrupted program.
    setHandler(SIG_DFL);
    ::raise(caughtSignal);
}
