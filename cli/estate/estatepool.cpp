#include "estatepool.h"

#include "serversessions.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

int runEstatePool(int count, int jobs, const std::function<void(int, EstateWorker&)>& work,
                  const std::function<bool(int)>& deliver, const std::stop_token& stopAsked) {
    std::mutex mutex;
    // Woken when a data set ends, and when a stop is asked.
    std::condition_variable_any ended;
    int next = 0;
    bool stop = false; // nothing more begun
    std::vector<char> done(size_t(std::max(count, 0)), 0);

    std::vector<std::thread> workers;
    const int threads = std::clamp(jobs, 1, std::max(count, 1));
    for (int slot = 0; slot < threads && slot < count; ++slot) {
        workers.emplace_back([&, slot] {
            // Its logins end with it, on its own thread.
            EstateWorker worker{slot, std::make_shared<practice::ServerSessions>()};
            for (;;) {
                int index = 0;
                {
                    const std::lock_guard lock(mutex);
                    if (stop || next >= count || stopAsked.stop_requested())
                        return;
                    index = next++;
                }
                work(index, worker);
                {
                    const std::lock_guard lock(mutex);
                    done[size_t(index)] = 1;
                }
                ended.notify_all();
            }
        });
    }

    for (int index = 0; index < count; ++index) {
        {
            std::unique_lock lock(mutex);
            if (!ended.wait(lock, stopAsked, [&] { return done[size_t(index)] != 0; })) {
                // Asked to stop: what was begun ends and is delivered; from
                // here on no worker begins another.
                stop = true;
                if (index >= next)
                    break;
                ended.wait(lock, [&] { return done[size_t(index)] != 0; });
            }
        }
        if (!deliver(index)) {
            const std::lock_guard lock(mutex);
            stop = true;
            break;
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    const std::lock_guard lock(mutex);
    return next;
}
