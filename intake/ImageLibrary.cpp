#include "intake/ImageLibrary.h"

void InitImageLibrary() {
    Magick::InitializeMagick(nullptr);
    Magick::ResourceLimits::width(kImageMaxSide);
    Magick::ResourceLimits::height(kImageMaxSide);
    Magick::ResourceLimits::area(kImageMaxArea);
    Magick::ResourceLimits::memory(kImageMaxMemory);
    Magick::ResourceLimits::map(kImageMaxMap);
    Magick::ResourceLimits::disk(kImageMaxDisk);
}

void DecodeImage(Magick::Image& image, const std::string& bytes, const std::string& formatKey) {
    if (bytes.empty()) throw Magick::ErrorCorruptImage("empty file");
    // A plain "hint.<key>" name: the key comes from our own table (letters and digits), so it
    // cannot carry read syntax; content signatures still win over it.
    image.fileName(formatKey.empty() ? std::string() : "hint." + formatKey);
    try {
        image.read(Magick::Blob(bytes.data(), bytes.size()));
    } catch (const Magick::Warning& warning) {
        if (image.columns() == 0 || image.rows() == 0)
            throw Magick::ErrorCorruptImage(warning.what());
    }
    if (image.columns() == 0 || image.rows() == 0)
        throw Magick::ErrorCorruptImage("no image was decoded");
    image.quiet(true);
}

Magick::Blob EncodeImage(Magick::Image& image) {
    Magick::Blob blob;
    try {
        image.write(&blob);
    } catch (const Magick::Warning&) {
        // The encoder finished with a remark; the bytes it produced are used if there are any.
    }
    if (blob.length() == 0) throw Magick::ErrorCoder("the encoder produced no data");
    return blob;
}
