#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace engine {
class ServerSessions;
}

namespace cli::estate {

// What one worker of the pool keeps across the data sets it runs.
struct EstateWorker {
    int slot = 0; // 0 .. jobs - 1: its line of the progress
    // Its logins to servers, kept from one data set to the next.
    std::shared_ptr<engine::ServerSessions> sessions;
};

// When a run stops beginning data sets of its own accord (apply --canary,
// --max-failures).
struct EstateGate {
    // The first `canaries` run first, several at once as the jobs allow;
    // the others begin only once every one of them has ended, and none
    // failed. 0: none.
    int canaries = 0;
    // Nothing more begins once this many have failed. 0: no limit.
    int maxFailures = 0;
    // Whether i, which has just ended, failed; asked on its worker's
    // thread as it ends. None: none fails.
    std::function<bool(int i)> failed;
};

// Runs work(i, worker) for i = 0 .. count - 1 on at most `jobs` threads at
// once, begun in the order of i. Hands each i that has ended to deliver(i)
// on the calling thread in the order of i, as soon as every one before it
// has been: what is reported keeps its order, whatever order the work ends
// in. deliver returns false to stop: nothing more is begun, what runs ends,
// nothing more is delivered. A stop requested through STOP begins nothing
// more either, nor does GATE once it closes; what was begun is still
// delivered. Returns how many were begun: those are 0 .. begun - 1. work
// must not throw.
int runEstatePool(int count, int jobs, const std::function<void(int, EstateWorker&)>& work,
                  const std::function<bool(int)>& deliver, const std::stop_token& stop = {},
                  const EstateGate& gate = {});

} // namespace cli::estate
