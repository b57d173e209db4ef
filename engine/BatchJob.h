#pragma once
// The batch: every image of a snapshot re-encoded in list order, each reported when it ends.
// It knows nothing of windows; the main window turns its reports into window messages.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ImageEncoder.h"
#include "intake/ImageItem.h"

// The output settings, fixed when the batch starts.
struct BatchSettings {
    bool originalFolder = true;  // outputs next to their sources
    bool customFolder = false;   // outputs in outputFolder
    std::string outputFolder;
    std::string format = "jpg";               // encoder format and output extension
    int32_t quality = 0;                      // encoder quality
    JpegRoute jpegRoute = JpegRoute::Direct;  // ImageMagickOnly: benchmarks compare with it
};

// What the batch works on: copies of the items (paths, output names, probe state) taken when
// it starts, and the settings. Changes to the list afterwards do not reach a running batch.
struct BatchSnapshot {
    std::vector<ImageItem> items;
    BatchSettings settings;
};

// How the batch reports. All calls come from the thread that runs the batch.
class IBatchReport {
public:
    virtual ~IBatchReport() = default;
    // Asked before each image; false stops the batch there.
    virtual bool KeepRunning() = 0;
    // Item `index` had not been probed: it was probed first, `probed` holds the result.
    virtual void ItemProbed(int index, const ImageItem& probed) = 0;
    // Item `index` has ended: `result` says how its encode went; null when the batch stopped
    // before it (the batch ends after that report).
    virtual void ItemEnded(int index, const EncodeResult* result) = 0;
};

// Where item `item` is written under `settings` (empty when neither folder mode is set).
std::string BatchOutputPath(const ImageItem& item, const BatchSettings& settings);

// Encodes one item of the batch in this process; never throws.
EncodeResult EncodeBatchItem(const ImageItem& item, const std::string& outputPath,
                             const BatchSettings& settings);

// Runs the batch on the calling thread. Nothing is encoded when neither folder mode is set.
// An image that fails is reported and skipped; the batch goes on. Returns the folder to open
// afterwards (see FolderToOpen), empty when there is none.
std::string RunBatchJob(const BatchSnapshot& snapshot, IBatchReport& report);
