/*
 * Keeps submitted items in a queue whose front is the next one to deliver. Each pass tops the
 * queue up, asks whether to go on, then collects the front item's answers and hands them over.
 * Later items may finish early, but their answers stay in their tickets until their turn.
 */
#include "engine/RunInListOrder.h"

#include <unistd.h>

#include <deque>

#include "engine/ReplaceFile.h"

namespace {

struct Submitted {
    std::vector<WorkerTicket> tickets;
};

std::vector<WorkerAnswer> AnswersOf(Submitted& item) {
    std::vector<WorkerAnswer> answers;
    for (WorkerTicket& ticket : item.tickets) answers.push_back(ticket.answer.get());
    return answers;
}

}  // namespace

size_t RunInListOrder(CWorkerPool& pool, size_t count, size_t ahead, const ListOrderSteps& steps) {
    std::deque<Submitted> inFlight;  // items delivered + 0, 1, ... in order
    size_t submitted = 0;
    const size_t window = ahead == 0 ? 1 : ahead;
    for (size_t index = 0; index < count; ++index) {
        // With ahead 2, index 0 submits items 0 and 1, and index 1 adds item 2. A window of at
        // least 1 means front() below has an item.
        while (submitted < count && submitted < index + window) {
            Submitted item;
            for (WorkerRequest& request : steps.requestsFor(submitted))
                item.tickets.push_back(pool.Submit(std::move(request)));
            inFlight.push_back(std::move(item));
            ++submitted;
        }
        if (!steps.keepRunning()) {
            // Give up every request before collecting any answer.
            for (Submitted& item : inFlight)
                for (WorkerTicket& ticket : item.tickets) pool.Abandon(ticket.id);
            // Requests that ended before they were given up may have staged an output.
            for (Submitted& item : inFlight)
                for (WorkerAnswer& answer : AnswersOf(item))
                    if (!answer.stagingPath.empty()) DiscardStaged(answer.stagingPath);
            return index;
        }
        std::vector<WorkerAnswer> answers = AnswersOf(inFlight.front());
        inFlight.pop_front();
        steps.deliver(index, answers);
    }
    return count;
}
