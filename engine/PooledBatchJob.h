#pragma once
// The batch on the worker pool: the images run in the pool's worker processes, several at
// once, while the batch looks to its caller exactly as RunBatchJob does.
#include <string>

#include "engine/BatchJob.h"
#include "engine/CWorkerPool.h"

// Runs the batch as RunBatchJob does (same reports, same folder to open), with the images on
// `pool`. Reports still come in list order, one image after the other, so a counter fed by
// them steps up by one; an image finishes (its output replaces the target) only when every
// image before it has. When the report says stop before an image, that image is reported
// unencoded and every image after it that was already under way is given up: a stopped batch
// leaves the outputs of a prefix of the list and no temporary file. An image whose worker
// crashed, hung or misbehaved fails like a corrupt file; one for which no worker could be
// started at all is encoded in this process.
std::string RunBatchJobOnPool(const BatchSnapshot& snapshot, IBatchReport& report,
                              CWorkerPool& pool);
