#pragma once
// Runs the images of a list on the worker pool, several at once, while their results are
// handed on strictly in list order: what a batch needs so that its counter steps up one image
// at a time and a cancelled batch leaves the outputs of a prefix of the list only.
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/CWorkerPool.h"

struct ListOrderSteps {
    // The requests of item `index` (a probe before an encode, or only the encode); their
    // answers come back in the same order.
    std::function<std::vector<WorkerRequest>(size_t index)> requestsFor;
    // Asked before each item is handed on; false stops the run there.
    std::function<bool()> keepRunning;
    // Item `index` is done: its answers, in request order. A staged output in them is the
    // callee's to commit or remove.
    std::function<void(size_t index, std::vector<WorkerAnswer>& answers)> deliver;
};

// Submits items up to `ahead` beyond the one being waited for and delivers them in order.
// When keepRunning says stop before item i, every request of items i and later is abandoned
// and their staged outputs removed, so nothing of theirs is left on disk. Returns the number
// of items delivered.
size_t RunInListOrder(CWorkerPool& pool, size_t count, size_t ahead, const ListOrderSteps& steps);
