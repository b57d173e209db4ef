#include "engine/PooledBatchJob.h"

#include "engine/OutputRules.h"
#include "engine/ReplaceFile.h"
#include "engine/RunInListOrder.h"

namespace {

// How many images may be under way beyond the one the batch waits for: enough to keep every
// worker busy behind a large image (a photograph of 18 MP takes as long as a dozen or more of
// the usual sizes, and the other workers go on with those meanwhile), few enough that a stop
// gives up little work.
size_t ImagesAhead(const CWorkerPool& pool) {
    return 8 * static_cast<size_t>(pool.Workers());
}

// The encode's result, with its staged output committed over the target.
EncodeResult FinishEncode(WorkerAnswer& answer, const ImageItem& item,
                          const std::string& outputPath, const BatchSettings& settings) {
    if (answer.outcome == WorkerOutcome::StartFailed)
        return EncodeBatchItem(item, outputPath, settings);
    EncodeResult result = answer.encode;
    if (result.status != EncodeStatus::Ok) return result;
    std::string error;
    if (!CommitReplacement(answer.stagingPath, outputPath, error)) {
        result.status = EncodeStatus::WriteError;
        result.message = error;
    }
    return result;
}

}  // namespace

std::string RunBatchJobOnPool(const BatchSnapshot& snapshot, IBatchReport& report,
                              CWorkerPool& pool) {
    const BatchSettings& settings = snapshot.settings;
    const std::vector<ImageItem>& items = snapshot.items;
    if (!settings.originalFolder && !settings.customFolder) return {};

    ListOrderSteps steps;
    steps.requestsFor = [&](size_t index) {
        const ImageItem& item = items[index];
        std::vector<WorkerRequest> requests;
        if (!item.probed)
            requests.push_back(WorkerRequest::Probe(item.sourcePath, item.thumbnailPath));
        const int64_t area = item.probed ? int64_t(item.width) * int64_t(item.height) : 0;
        requests.push_back(WorkerRequest::Encode(item.sourcePath, BatchOutputPath(item, settings),
                                                 settings.quality, settings.format, area,
                                                 settings.jpegRoute));
        return requests;
    };
    steps.keepRunning = [&] { return report.KeepRunning(); };
    steps.deliver = [&](size_t index, std::vector<WorkerAnswer>& answers) {
        ImageItem item = items[index];
        if (answers.size() == 2) {
            if (answers[0].outcome == WorkerOutcome::StartFailed)
                item.Probe();
            else
                ApplyProbeAnswer(answers[0], item);
            report.ItemProbed(int(index), item);
        }
        const EncodeResult result =
            FinishEncode(answers.back(), item, BatchOutputPath(item, settings), settings);
        report.ItemEnded(int(index), &result);
    };
    const size_t delivered = RunInListOrder(pool, items.size(), ImagesAhead(pool), steps);

    size_t reached = delivered;
    if (delivered < items.size()) {
        report.ItemEnded(int(delivered), nullptr);
        reached = delivered + 1;
    }
    const std::string lastReachedSource = reached > 0 ? items[reached - 1].sourcePath : "";
    return FolderToOpen(settings.originalFolder, reached, lastReachedSource, settings.outputFolder);
}
