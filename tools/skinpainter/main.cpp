// skinpainter OUTDIR [--sheet FILE [--zoom N]]
// skinpainter --app-icons OUTDIR
//
// Draws every skin picture into OUTDIR/png/NAME.png, the loading animation into
// OUTDIR/gif/LOADING_GIF.gif and the application icon into OUTDIR/icon/ICON_LOGO.png, then
// writes OUTDIR/resources.manifest ("TYPE NAME FILE" per line) for the embedding tool. The
// manifest is written last, so it only exists after a complete run.
//
// With --app-icons it draws the same application icon for the desktop's icon theme instead:
// OUTDIR/<N>x<N>/apps/vexopress.png for every size the hicolor theme is installed with.
#include <Magick++.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ContactSheet.h"
#include "LoadingGif.h"
#include "Painters.h"
#include "PictureTable.h"

namespace fs = std::filesystem;
using namespace skinpainter;

namespace {

constexpr int kIconSize = 256;
constexpr int kGifSize = 120;
constexpr int kGifFrames = 12;
constexpr int kGifDelayCentiseconds = 8;

bool WritePng(cairo_surface_t* surface, const fs::path& path) {
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "skinpainter: cannot write %s: %s\n", path.c_str(),
                     cairo_status_to_string(status));
        return false;
    }
    return true;
}

cairo_surface_t* RenderIcon(int size = kIconSize) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    PaintAppIcon(cr, size);
    cairo_destroy(cr);
    return surface;
}

// The icon theme's copies are drawn at each size rather than scaled from one picture, so the
// small ones stay sharp.
int RunAppIcons(const fs::path& out) {
    bool ok = true;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const fs::path folder = out / name / "apps";
        fs::create_directories(folder);
        cairo_surface_t* icon = RenderIcon(size);
        ok = WritePng(icon, folder / "vexopress.png") && ok;
        cairo_surface_destroy(icon);
    }
    return ok ? 0 : 1;
}

int Run(const fs::path& out, const std::string& sheetPath, int zoom) {
    for (const char* folder : {"png", "gif", "icon"}) fs::create_directories(out / folder);

    std::string manifest;
    std::vector<std::pair<std::string, cairo_surface_t*>> drawn;
    bool ok = true;
    for (const Picture& picture : Pictures()) {
        const fs::path file = out / "png" / (std::string(picture.name) + ".png");
        cairo_surface_t* surface = RenderPicture(picture);
        ok = WritePng(surface, file) && ok;
        drawn.emplace_back(picture.name, surface);
        manifest += std::string("PNG ") + picture.name + " " + file.string() + "\n";
    }

    cairo_surface_t* icon = RenderIcon();
    const fs::path iconFile = out / "icon" / "ICON_LOGO.png";
    ok = WritePng(icon, iconFile) && ok;
    drawn.emplace_back("ICON_LOGO", icon);
    manifest += "ICON ICON_LOGO " + iconFile.string() + "\n";

    const fs::path gifFile = out / "gif" / "LOADING_GIF.gif";
    WriteLoadingGif(gifFile.string(), kGifSize, kGifFrames, kGifDelayCentiseconds);
    manifest += "GIF LOADING_GIF " + gifFile.string() + "\n";

    if (!sheetPath.empty() && !WriteContactSheet(drawn, zoom, sheetPath)) {
        std::fprintf(stderr, "skinpainter: cannot write %s\n", sheetPath.c_str());
        ok = false;
    }
    for (auto& entry : drawn) cairo_surface_destroy(entry.second);
    if (!ok) return 1;

    const fs::path manifestFile = out / "resources.manifest";
    const fs::path partial = out / "resources.manifest.partial";
    std::ofstream(partial, std::ios::binary) << manifest;
    fs::rename(partial, manifestFile);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: skinpainter OUTDIR [--sheet FILE [--zoom N]]\n"
                     "       skinpainter --app-icons OUTDIR\n");
        return 2;
    }
    if (std::string(argv[1]) == "--app-icons") {
        if (argc != 3) {
            std::fprintf(stderr, "usage: skinpainter --app-icons OUTDIR\n");
            return 2;
        }
        try {
            return RunAppIcons(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "skinpainter: %s\n", error.what());
            return 1;
        }
    }
    std::string sheetPath;
    int zoom = 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sheet")
            sheetPath = argv[i + 1];
        else if (option == "--zoom")
            zoom = std::max(1, std::atoi(argv[i + 1]));
    }
    try {
        Magick::InitializeMagick(argv[0]);
        return Run(argv[1], sheetPath, zoom);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "skinpainter: %s\n", error.what());
        return 1;
    }
}
