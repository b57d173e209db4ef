// Measures the two per-image steps on a folder of JPEGs: probing (decode at reduced scale plus
// the 395 x 302 thumbnail) and re-encoding at quality 55. Prints images/s and MP/s; it measures,
// it never judges. Corpus: the "corpus" folder that bench/anchors.sh builds from real photos.
//
//   vx_bench_probe FOLDER [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ImageEncoder.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compares a lowercased copy of the extension, so "IMG.JPG" and "a.Jpeg" both count.
bool IsJpegName(const fs::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg";
}

// Running totals for one step over all rounds. A failed image still counts in `images` and its
// time in `seconds`, so failures affect the printed rates.
struct Measure {
    const char* name;
    double seconds = 0;
    int images = 0;
    int failures = 0;
    double megapixels = 0;
};

// The images/s division is in floating point because `seconds` is a double: 200 images in 4 s
// print as 50.00.
void PrintRow(const Measure& m) {
    std::printf("%-18s %8d %8d %10.3f %9.2f %9.1f\n", m.name, m.images, m.failures, m.seconds,
                m.images / m.seconds, m.megapixels / m.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    // std::atoi gives 0 for text that is not a number, and std::max raises that and negative
    // counts to one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        if (entry.is_regular_file() && IsJpegName(entry.path())) sources.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes every round and run visit the images
    // in the same sequence.
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", argv[1]);
        return 2;
    }

    // The process id keeps the outputs of benchmarks running at the same time apart.
    const fs::path output = fs::temp_directory_path() / ("vx-bench-" + std::to_string(getpid()));
    fs::create_directories(output);
    InitImageLibrary({(output / "magick").string(), {}});

    Measure probe{"probe+thumbnail"};
    Measure encode{"encode q55"};
    for (int round = 0; round < rounds; ++round) {
        int index = 0;
        for (const fs::path& source : sources) {
            // A new item each round starts unprobed, so no result carries over from the round
            // before.
            ImageItem item(source.string());
            item.thumbnailPath = (output / ("t" + std::to_string(index++) + ".jpg")).string();
            auto start = Clock::now();
            item.Probe();
            probe.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++probe.images;
            probe.failures += item.probed ? 0 : 1;
            // The cast makes the product floating point: 6000 x 4000 gives 24 MP. A failed probe
            // has no usable size and adds 0.
            const double megapixels = item.probed ? item.width * double(item.height) / 1e6 : 0;
            probe.megapixels += megapixels;

            start = Clock::now();
            const EncodeResult result =
                EncodeImageFile(source.string(), (output / source.filename()).string(), 55, "jpg");
            encode.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++encode.images;
            encode.failures += result.status == EncodeStatus::Ok ? 0 : 1;
            // Uses the size found by the probe, so an image whose probe failed adds encode time
            // but no megapixels.
            encode.megapixels += megapixels;
        }
    }
    fs::remove_all(output);

    std::printf("%zu JPEGs from %s, %d round(s), ImageMagick thread limit %llu\n", sources.size(),
                argv[1], rounds, static_cast<unsigned long long>(Magick::ResourceLimits::thread()));
    std::printf("%-18s %8s %8s %10s %9s %9s\n", "step", "images", "failed", "seconds", "img/s",
                "MP/s");
    PrintRow(probe);
    PrintRow(encode);
    return 0;
}
