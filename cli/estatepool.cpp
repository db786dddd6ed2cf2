/*
 * Worker threads take indexes from one shared counter while the calling thread waits for each
 * index in turn and delivers it. A single mutex guards the counter, the stop flag and the done
 * marks.
 */
#include "estatepool.h"

#include "serversessions.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int runEstatePool(int count, int jobs, const std::function<void(int, EstateWorker&)>& work,
                  const std::function<bool(int)>& deliver) {
    std::mutex mutex;
    std::condition_variable ended;
    int next = 0;
    bool stop = false;
    std::vector<char> done(size_t(std::max(count, 0)), 0);

    std::vector<std::thread> workers;
    // No more threads than items: 8 jobs for 3 items start 3, and 0 jobs still start 1. For a
    // count of 0 the loop condition starts none.
    const int threads = std::clamp(jobs, 1, std::max(count, 1));
    for (int slot = 0; slot < threads && slot < count; ++slot) {
        workers.emplace_back([&, slot] {
            // Its logins end with it, on its own thread.
            EstateWorker worker{slot, std::make_shared<practice::ServerSessions>()};
            for (;;) {
                int index = 0;
                {
                    const std::lock_guard lock(mutex);
                    if (stop || next >= count)
                        return;
                    index = next++;
                }
                // Run without the mutex, or the workers would take turns.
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
            ended.wait(lock, [&] { return done[size_t(index)] != 0; });
        }
        if (!deliver(index)) {
            const std::lock_guard lock(mutex);
            stop = true;
            break;
        }
    }
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& worker : workers)
        worker.join();
    const std::lock_guard lock(mutex);
    return next;
}
