/*
 * Turns end-of-session signals into a call on the main thread. The signal handler only sets a flag
 * and writes one byte to a socket pair, and a QSocketNotifier on the read end runs the callback
 * from the event loop. A signal that arrives before the loop runs leaves its byte waiting, so the
 * callback still runs once the loop starts.
 */
#include "core/sessionend.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor {

namespace {

int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gRequested{false};

extern "C" void OnEndSignal(int)
{
    // Only what is safe in a signal handler: a flag and one byte into the pipe.
    gRequested = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

} // namespace

void InstallSessionEndHandler(std::function<void()> onEnd)
{
    // A second install does nothing, because the pair already exists.
    if (gSignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onEnd = std::move(onEnd)] {
        char buffer[16];
        // Up to 16 bytes are drained at once, so several quick signals may lead to a single call.
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], buffer, sizeof buffer);
        if (onEnd)
            onEnd();
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

bool SessionEndRequested()
{
    return gRequested;
}

} // namespace vantor
