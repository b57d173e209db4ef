#pragma once
// A batch report for tests: records every report as text ("probed 0 40x30", "ended 0 ok") and
// stops the batch before image `stopBefore` (-1: never). With `outputsAt` set, it also keeps
// what that function says at each image's end (e.g. which outputs exist by then).

#include <functional>
#include <string>
#include <vector>

#include "engine/BatchJob.h"
#include "engine/ImageEncoder.h"
#include "intake/ImageItem.h"

class BatchRecorder : public IBatchReport {
public:
    bool KeepRunning() override { return int(asked++) != stopBefore; }
    void ItemProbed(int index, const ImageItem& probed) override {
        events.push_back("probed " + std::to_string(index) + " " + std::to_string(probed.width) +
                         "x" + std::to_string(probed.height));
    }
    void ItemEnded(int index, const EncodeResult* result) override {
        std::string status = "stopped";
        if (result) status = result->status == EncodeStatus::Ok ? "ok" : "failed";
        events.push_back("ended " + std::to_string(index) + " " + status);
        if (outputsAt) outputsSeen.push_back(outputsAt());
    }
    int stopBefore = -1;
    size_t asked = 0;
    std::vector<std::string> events;
    std::function<std::string()> outputsAt;
    std::vector<std::string> outputsSeen;
};
