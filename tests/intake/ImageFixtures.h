#pragma once

#include <Magick++.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "intake/MagickPolicy.h"

namespace testimages {

// What the fixtures need of ImageMagick beyond the program's rights: reading plain canvases,
// gradients and plasma, and writing the formats the tests feed to the program.
ExtraCoderRights FixtureRights();

// A fresh folder under the system temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Path of `name` inside the folder.
    std::string operator/(const std::string& name) const;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Encodes `image` in `format` (quality when non-zero) and writes it to `path` byte for byte,
// so any file name is taken literally.
void SaveImage(Magick::Image image, const std::string& path, const std::string& format,
               size_t quality = 0);

// A picture of the given size with a left half of `left` and a right half of `right`.
Magick::Image TwoHalves(size_t width, size_t height, const std::string& left = "red",
                        const std::string& right = "blue");

// A photograph-like picture as 8-bit RGB rows: smooth colour gradients, fine texture and hard
// edges, different along each axis (so a turned or mirrored copy differs), the same for the
// same size and seed.
std::vector<unsigned char> PhotoLikeRgb(size_t width, size_t height, unsigned seed);
Magick::Image PhotoLike(size_t width, size_t height, unsigned seed);

// An EXIF block (as stored in a JPEG APP1 segment) holding only the orientation tag.
Magick::Blob ExifWithOrientation(int orientation);

// A valid 1-bit PNG of the given size whose pixels are all black: tiny on disk, enormous
// once decoded.
std::string PngBomb(uint32_t width, uint32_t height);

// `image` encoded as a PNG; `layout` ("png8", "png24", "png32", "png48") forces the pixel
// format.
std::string PngBytes(Magick::Image image, const std::string& layout = {});

// A PNG whose gAMA chunk says linear light (1.0): ImageMagick reads it as linear RGB.
std::string LinearLightPng(size_t width, size_t height, unsigned seed);

// `png` with one bit flipped `offset` bytes into its pixel data, its checksum left as it was.
std::string WithFlippedPixelBit(std::string png, size_t offset);

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// Decodes a file written by the program (thumbnail, output) through its bytes.
Magick::Image LoadImage(const std::string& path);

// Names of the entries of a folder, sorted.
std::string ListFolder(const std::filesystem::path& folder);

// The unprivileged user the permission tests run as when the tests themselves run as root.
constexpr unsigned kNobodyId = 65534;

// Runs `work` in a forked child and returns its exit code (0 to 255). -1 when the child did not
// end within `limitSeconds` (it is killed then, so a stalling call fails the test instead of
// hanging it) or ended by a signal. With `asNobody` the child first becomes user and group
// kNobodyId without supplementary groups (needs root; exit code 125 when that fails).
int ExitCodeWithin(const std::function<int()>& work, int limitSeconds = 60, bool asNobody = false);

}  // namespace testimages
