#include "cli/estate/estatepool.h"

#include "engine/serversessions.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace cli::estate {

int runEstatePool(int count, int jobs, const std::function<void(int, EstateWorker&)>& work,
                  const std::function<bool(int)>& deliver, const std::stop_token& stopAsked,
                  const EstateGate& gate) {
    std::mutex mutex;
    // Woken when a data set ends, and when a stop is asked.
    std::condition_variable_any ended;
    int next = 0;
    bool stop = false; // nothing more begun
    std::vector<char> done(size_t(std::max(count, 0)), 0);
    const int canaries = std::clamp(gate.canaries, 0, std::max(count, 0));
    int canariesEnded = 0;
    bool canaryFailed = false;
    int failures = 0;

    // Under the lock: whether a worker may begin `next` now (true), is to
    // wait at the canaries' gate (false), or is to begin nothing more (none).
    const auto mayBegin = [&]() -> std::optional<bool> {
        if (stop || next >= count || stopAsked.stop_requested())
            return std::nullopt;
        return next < canaries || canariesEnded == canaries;
    };

    std::vector<std::thread> workers;
    const int threads = std::clamp(jobs, 1, std::max(count, 1));
    for (int slot = 0; slot < threads && slot < count; ++slot) {
        workers.emplace_back([&, slot] {
            // Its logins end with it, on its own thread.
            EstateWorker worker{slot, std::make_shared<engine::ServerSessions>()};
            for (;;) {
                int index = 0;
                {
                    std::unique_lock lock(mutex);
                    ended.wait(lock, stopAsked, [&] { return mayBegin() != false; });
                    if (!mayBegin().value_or(false))
                        return;
                    index = next++;
                }
                work(index, worker);
                const bool failed = gate.failed && gate.failed(index);
                {
                    const std::lock_guard lock(mutex);
                    done[size_t(index)] = 1;
                    failures += failed ? 1 : 0;
                    if (index < canaries) {
                        ++canariesEnded;
                        canaryFailed = canaryFailed || failed;
                    }
                    // A canary that failed ends the run once the canaries
                    // have, as the failure budget does once it is spent.
                    if ((canariesEnded == canaries && canaryFailed) ||
                        (gate.maxFailures > 0 && failures >= gate.maxFailures))
                        stop = true;
                }
                ended.notify_all();
            }
        });
    }

    for (int index = 0; index < count; ++index) {
        {
            std::unique_lock lock(mutex);
            const auto deliverable = [&] {
                return done[size_t(index)] != 0 || (stop && index >= next);
            };
            if (!ended.wait(lock, stopAsked, deliverable)) {
                // Asked to stop: what was begun ends and is delivered; from
                // here on no worker begins another.
                stop = true;
                ended.notify_all();
            }
            if (index >= next)
                break;
            ended.wait(lock, [&] { return done[size_t(index)] != 0; });
        }
        if (!deliver(index)) {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            ended.notify_all();
            break;
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    const std::lock_guard lock(mutex);
    return next;
}

} // namespace cli::estate
