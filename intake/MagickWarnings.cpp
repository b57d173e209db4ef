#include "intake/MagickWarnings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

bool RemarkMeansDamagedPixels(const DecodeRemark& remark) {
    const std::string text = Lower(remark.text);
    // Words decoders use when the data ends before the picture does.
    static constexpr std::array kCutShort = {
        std::string_view("premature end"),
        std::string_view("unexpected end"),
        std::string_view("end-of-file"),
        std::string_view("end of file"),
        std::string_view("insufficient image data"),
        std::string_view("not enough image data"),
        std::string_view("truncated"),
    };
    for (std::string_view words : kCutShort)
        if (Contains(text, words)) return true;
    // Every corrupt-image remark counts, even libjpeg's "extraneous bytes before marker 0xd9":
    // bytes flipped inside the scan data give exactly that remark and nothing else.
    return remark.corruptImageClass;
}

bool WarningMeansDamagedPixels(const Magick::Warning& warning) {
    for (const Magick::Exception* entry = &warning; entry != nullptr; entry = entry->nested()) {
        DecodeRemark remark;
        remark.corruptImageClass =
            dynamic_cast<const Magick::WarningCorruptImage*>(entry) != nullptr;
        remark.text = entry->what();
        if (RemarkMeansDamagedPixels(remark)) return true;
    }
    return false;
}
