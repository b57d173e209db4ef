// One file through the program's own steps, for the hostile-file runner: the probe a new list
// item gets, then the per-image encode into a folder of its own. Run once per file in a child
// process of its own (with time and memory limits set by the runner), so a crash or a hang
// shows as this process's end rather than taking the runner with it.
//
//   vx_hostile_step SOURCE OUTPUT_FOLDER
//
// Prints two lines and exits 0 whatever the file holds:
//   probe WIDTH HEIGHT PROBED SIZE_TEXT
//   encode STATUS DECODED WIDTH HEIGHT MESSAGE
// Exits 2 when the program's own set-up fails ($XDG_DATA_HOME must name a fresh folder).
#include <cstdio>
#include <string>

#include "engine/ImageEncoder.h"
#include "intake/FormatTable.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"

namespace {

const char* StatusName(EncodeStatus status) {
    switch (status) {
        case EncodeStatus::Ok:
            return "ok";
        case EncodeStatus::ImageError:
            return "image-error";
        case EncodeStatus::OutOfMemory:
            return "out-of-memory";
        case EncodeStatus::WriteError:
            return "write-error";
    }
    return "unknown";
}

// The message on one line, so the runner can read it back.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vx_hostile_step SOURCE OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = std::string(argv[2]) + "/out.jpg";

    InitAppFolders();
    if (g_tempFolder.empty() || !InitImageLibrary({g_tempFolder + "magick", {}})) return 2;
    BuildFormatTable();

    ImageItem item(source);
    item.Probe();
    std::printf("probe %d %d %d %s\n", item.width, item.height, item.probed ? 1 : 0,
                item.sizeText.empty() ? "-" : item.sizeText.c_str());
    std::fflush(stdout);

    const EncodeResult result = EncodeImageFile(source, output, 75, "jpg");
    std::printf("encode %s %d %d %d %s\n", StatusName(result.status), result.decoded ? 1 : 0,
                result.width, result.height, OneLine(result.message).c_str());
    std::fflush(stdout);
    ShutdownImageLibrary();
    return 0;
}
