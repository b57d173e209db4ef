/*
 * Re-encodes the images of a snapshot one after another on the calling thread. For each one the
 * loop works out the output path, asks the report whether to go on, probes the image if that is
 * still to be done, then encodes it and reports the result. The last source reached and its
 * position finally decide, through FolderToOpen, which folder is returned.
 */
#include "engine/BatchJob.h"

#include "engine/OutputRules.h"

// The source folder wins when both modes are set.
std::string BatchOutputPath(const ImageItem& item, const BatchSettings& settings) {
    if (settings.originalFolder) return OutputPathInSourceFolder(item.sourcePath, item.outputName);
    if (settings.customFolder) return OutputPathInFolder(settings.outputFolder, item.outputName);
    return {};
}

EncodeResult EncodeBatchItem(const ImageItem& item, const std::string& outputPath,
                             const BatchSettings& settings) {
    try {
        return EncodeImageFile(item.sourcePath, outputPath, settings.quality, settings.format,
                               settings.jpegRoute);
    } catch (...) {
        // The encoder reports its failures itself; anything else counts as an image error.
        EncodeResult result;
        result.status = EncodeStatus::ImageError;
        return result;
    }
}

std::string RunBatchJob(const BatchSnapshot& snapshot, IBatchReport& report) {
    const BatchSettings& settings = snapshot.settings;
    std::string lastReachedSource;
    size_t reached = 0;
    if (settings.originalFolder || settings.customFolder) {
        for (size_t i = 0; i < snapshot.items.size(); ++i) {
            // A copy, because the snapshot is const and Probe writes its results into the item.
            ImageItem item = snapshot.items[i];
            const int index = int(i);
            const std::string outputPath = BatchOutputPath(item, settings);
            lastReachedSource = item.sourcePath;
            // Counted before KeepRunning is asked, so a batch stopped at its third image returns
            // with `reached` 3.
            reached = i + 1;
            if (!report.KeepRunning()) {
                report.ItemEnded(index, nullptr);
                break;
            }
            if (!item.probed) {
                item.Probe();
                report.ItemProbed(index, item);
            }
            // Runs even after a failed probe; the encoder works from the source path.
            const EncodeResult result = EncodeBatchItem(item, outputPath, settings);
            report.ItemEnded(index, &result);
        }
    }
    return FolderToOpen(settings.originalFolder, reached, lastReachedSource, settings.outputFolder);
}
