/*
 * Builds the pictures, raw image bytes and temporary folders that the tests work on, and runs code
 * in a child process with a time limit. Pictures are encoded to and decoded from memory blobs, and
 * only ReadAll and WriteAll touch the image files, so ImageMagick is not given their paths. The
 * PNG with huge dimensions is put together by hand from zlib output and checksummed chunks instead
 * of being encoded from a picture. Setup failures in TempFolder, WriteAll and PngBomb are thrown
 * as exceptions.
 */
#include "tests/intake/ImageFixtures.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testimages {

// XC, CANVAS, GRADIENT and PLASMA are ImageMagick's built-in picture generators, which count as
// coders and so need read rights. JPEG is not listed for writing because the policy itself already
// grants it.
ExtraCoderRights FixtureRights() {
    ExtraCoderRights rights;
    rights.read = {"XC", "CANVAS", "GRADIENT", "PLASMA"};
    rights.write = {"PNG", "GIF", "TIFF", "TGA", "BMP", "WEBP", "PPM", "PCX", "PSD"};
    return rights;
}

// mkdtemp replaces the six X characters in place, so the pattern has to be a writable string, and
// m_path takes it only after the call has succeeded.
TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// The overload taking an error_code is used so that a failed removal does not throw out of the
// destructor.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::operator/(const std::string& name) const {
    return (m_path / name).string();
}

// The picture is taken by value, so setting format and quality leaves the caller's copy alone. The
// format has to be set before writing, because a blob has no file name to derive it from.
void SaveImage(Magick::Image image, const std::string& path, const std::string& format,
               size_t quality) {
    image.magick(format);
    if (quality != 0) image.quality(quality);
    Magick::Blob blob;
    image.write(&blob);
    WriteAll(path, std::string(static_cast<const char*>(blob.data()), blob.length()));
}

// The canvas starts in the right-hand colour and the left half is painted over it. Rectangle
// corners are inclusive, hence the -1: a width of 30 paints columns 0 to 14.
Magick::Image TwoHalves(size_t width, size_t height, const std::string& left,
                        const std::string& right) {
    Magick::Image image(Magick::Geometry(width, height), Magick::Color(right));
    image.fillColor(Magick::Color(left));
    image.strokeColor(Magick::Color(left));
    image.draw(Magick::DrawableRectangle(0, 0, width / 2.0 - 1, height - 1.0));
    return image;
}

// Each pixel advances a 32-bit generator whose unsigned arithmetic wraps, which makes the noise
// repeatable. The state runs on in row order, so another width gives different noise at the same
// position, not a crop of the same picture.
std::vector<unsigned char> PhotoLikeRgb(size_t width, size_t height, unsigned seed) {
    std::vector<unsigned char> rgb(width * height * 3);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Uses the top 8 bits, since the low bits of such a generator repeat quickly. The
            // result lies between -0.5 and 0.5, so the factor 12 below moves a channel by at most
            // 6.
            const double noise = double(state >> 24) / 255.0 - 0.5;
            const double u = double(x) / width, v = double(y) / height;
            // Measured in fractions of each side, so the disc becomes an ellipse unless the
            // picture is square: at 100x80 it is centred on (60, 32) with radii 25 and 20.
            const bool disc = std::hypot(u - 0.6, v - 0.4) < 0.25;
            const double texture = 18 * std::sin(x * 0.7 + seed) * std::cos(y * 0.45);
            unsigned char* p = &rgb[(y * width + x) * 3];
            // Clamping comes before the cast because converting a double outside the range of
            // unsigned char is undefined.
            p[0] = static_cast<unsigned char>(
                std::clamp(60 + 150 * u + texture + 12 * noise + (disc ? 40 : 0), 0.0, 255.0));
            p[1] = static_cast<unsigned char>(
                std::clamp(200 - 120 * v + texture * 0.5 + 12 * noise, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(
                90 + 80 * std::sin(6 * u * v) + 12 * noise - (disc ? 60 : 0), 0.0, 255.0));
        }
    }
    return rgb;
}

Magick::Image PhotoLike(size_t width, size_t height, unsigned seed) {
    const std::vector<unsigned char> rgb = PhotoLikeRgb(width, height, seed);
    return Magick::Image(width, height, "RGB", Magick::CharPixel, rgb.data());
}

// Only the low byte of the orientation is stored, which is enough for the standard values 1 to 8.
Magick::Blob ExifWithOrientation(int orientation) {
    // "Exif\0\0", then a little-endian TIFF header and one IFD with tag 0x0112 (SHORT).
    const unsigned char bytes[] = {
        'E',
        'x',
        'i',
        'f',
        0,
        0,  // EXIF marker
        'I',
        'I',
        42,
        0,
        8,
        0,
        0,
        0,  // TIFF header, IFD at offset 8
        1,
        0,  // one entry
        0x12,
        0x01,
        3,
        0,
        1,
        0,
        0,
        0,  // orientation, SHORT, count 1
        static_cast<unsigned char>(orientation),
        0,
        0,
        0,  // value
        0,
        0,
        0,
        0,  // no next IFD
    };
    // Blob copies the bytes, so returning it from the local array is fine.
    return Magick::Blob(bytes, sizeof bytes);
}

namespace {

std::string BigEndian32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The checksum covers type and data but not the length field, and the length counts the data
// alone. An empty IEND chunk is therefore 12 bytes with length 0.
std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return BigEndian32(static_cast<uint32_t>(data.size())) + typed +
           BigEndian32(static_cast<uint32_t>(crc));
}

}  // namespace

// All rows are held unpacked while compressing, so memory here grows with the size asked for:
// 8000x8000 takes 1001 * 8000 = 8,008,000 bytes.
std::string PngBomb(uint32_t width, uint32_t height) {
    // Each row: filter byte 0 and width/8 bytes of zero bits.
    const size_t rowBytes = 1 + (width + 7) / 8;
    const std::vector<Bytef> raw(rowBytes * height, 0);
    // Starts as the worst-case size for the buffer; compress2 then lowers it to the bytes really
    // written, and only that many go into IDAT.
    uLongf packedSize = compressBound(raw.size());
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
    const std::string header = BigEndian32(width) + BigEndian32(height) +
                               std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit gray
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", std::string(packed.begin(), packed.begin() + packedSize)) +
           PngChunk("IEND", "");
}

std::string PngBytes(Magick::Image image, const std::string& layout) {
    if (!layout.empty()) image.defineValue("png", "format", layout);
    image.magick("PNG");
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// Changes the recorded gamma and not the pixels. modifyImage must come first: it gives this object
// its own copy of the underlying image before the raw structure is written to.
std::string LinearLightPng(size_t width, size_t height, unsigned seed) {
    Magick::Image image = PhotoLike(width, height, seed);
    image.modifyImage();
    image.image()->gamma = 1.0;
    return PngBytes(image);
}

// The offset counts from the first letter of "IDAT", so 4 is the first compressed byte. The PNG
// must contain that chunk and reach at least that far.
std::string WithFlippedPixelBit(std::string png, size_t offset) {
    png[png.find("IDAT") + offset] ^= 0x10;
    return png;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

Magick::Image LoadImage(const std::string& path) {
    const std::string bytes = ReadAll(path);
    Magick::Image image;
    image.read(Magick::Blob(bytes.data(), bytes.size()));
    return image;
}

// Does not descend into subfolders. Names are joined by single spaces, as in "a.jpg b.png", and an
// empty folder gives an empty string.
std::string ListFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

// Only the exit code comes back: variables the work changes and test failures it records stay in
// the child, so it has to put its verdict into the return value.
int ExitCodeWithin(const std::function<int()>& work, int limitSeconds, bool asNobody) {
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
    // and could print it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Groups are given up before the user id, because after setuid the process no longer has
        // the right to change them.
        if (asNobody &&
            (setgroups(0, nullptr) != 0 || setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0))
            _exit(125);
        // Stays 255 when the work throws. An exit code keeps just its low 8 bits, so a returned
        // 256 would arrive as 0.
        int code = 255;
        try {
            code = work();
        } catch (...) {
        }
        // _exit: the child must not run the parent's exit handlers or flush its buffers.
        _exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Waits again after the kill so that no zombie process is left behind.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testimages
