#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace practice {
class ServerSessions;
}

// What one worker of the pool keeps across the data sets it runs.
struct EstateWorker {
    int slot = 0; // 0 .. jobs - 1: its line of the progress
    // Its logins to servers, kept from one data set to the next.
    std::shared_ptr<practice::ServerSessions> sessions;
};

// Runs work(i, worker) for i = 0 .. count - 1 on at most `jobs` threads at
// once, begun in the order of i. Hands each i that has ended to deliver(i)
// on the calling thread in the order of i, as soon as every one before it
// has been: what is reported keeps its order, whatever order the work ends
// in. deliver returns false to stop: nothing more is begun, what runs ends,
// nothing more is delivered. A stop requested through STOP begins nothing
// more either; what was begun is still delivered. Returns how many were
// begun. work must not throw.
int runEstatePool(int count, int jobs, const std::function<void(int, EstateWorker&)>& work,
                  const std::function<bool(int)>& deliver, const std::stop_token& stop = {});
