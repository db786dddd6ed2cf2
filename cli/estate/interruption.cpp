#include "cli/estate/interruption.h"

#include "engine/engineerror.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace cli::estate {

namespace interruption {

namespace {

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> received{0};

// Never destroyed: the watching thread may still be told of a signal while
// the program ends.
std::stop_source& stopSource() {
    static auto* source = new std::stop_source;
    return *source;
}

void watch(sigset_t watchedSet) {
    int signal = 0;
    if (sigwait(&watchedSet, &signal) != 0)
        return;
    received.store(signal);
    // The callbacks run here, on an ordinary thread: the pool wakes, the
    // notice is written.
    stopSource().request_stop();
    // A second signal takes its default action: this thread no longer
    // blocks them, every other one still does.
    pthread_sigmask(SIG_UNBLOCK, &watchedSet, nullptr);
    for (;;)
        pause();
}

} // namespace

void watchSignals() {
    sigset_t watchedSet;
    sigemptyset(&watchedSet);
    bool any = false;
    for (const int signal : watched) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
            sigaddset(&watchedSet, signal);
            any = true;
        }
    }
    stopSource(); // made before any signal can need it
    if (!any || pthread_sigmask(SIG_BLOCK, &watchedSet, nullptr) != 0)
        return;
    try {
        std::thread(watch, watchedSet).detach();
    } catch (const std::system_error&) {
        // No thread to take them: they keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &watchedSet, nullptr);
    }
}

int signalReceived() {
    return received.load();
}

std::stop_token stopToken() {
    return stopSource().get_token();
}

QString signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signal);
}

int exitStatus(int signal) {
    return 128 + signal;
}

void stopHereIfAsked(const QString& what) {
    if (const int signal = signalReceived())
        throw engine::EngineError(
            QStringLiteral("Interrupted by %1 before %2.").arg(signalName(signal), what));
}

} // namespace interruption

} // namespace cli::estate
