#include "intake/MagickPolicy.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Text for an XML attribute value.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

enum Rights { kRead = 1, kWrite = 2 };

const char* RightsText(int rights) {
    switch (rights) {
        case kRead:
            return "read";
        case kWrite:
            return "write";
        default:
            return "read|write";
    }
}

}  // namespace

const std::vector<std::string>& ReadableImageFormats() {
    // Table keys in ImageMagick's spelling, then the names content detection gives for files
    // with those extensions (JPEG for jpg, PNG for png8..png64, TIFF/TIFF64 for ptif and
    // BigTIFF, PCD for pcds, JP2/JPC for j2c and j2k, PSD for psb, PAM/PBM/PGM/PPM for pnm,
    // GIF87 for old GIFs). Left out: clipboard and emf (Windows only); eps, epdf, epsf, epsi,
    // ept, pdf, ps, pfa, pfb (Ghostscript); arw, cr2, crw, dng, mrw, nef, orf, pef, x3f
    // (camera raw through an external converter); cdr, cgm, dxf, fig, gplt, hpgl (external
    // converters); html and isobrl (ImageMagick only writes them); bpg, dpi, flc, fli, sid
    // (no reader in ImageMagick); jbig (its decoder allocates from an unchecked header).
    static const std::vector<std::string> formats = {
        "AAI",   "ART",    "AVS",   "BMP",   "CALS",  "CIN",   "CMYK",   "CMYKA", "CUR",  "DCM",
        "DCX",   "DDS",    "DIB",   "DJVU",  "DPX",   "EXIF",  "EXR",    "FAX",   "FITS", "GIF",
        "GIF87", "GRAY",   "GRAYA", "HDR",   "HEIC",  "HRZ",   "ICO",    "J2C",   "J2K",  "JNG",
        "JP2",   "JPC",    "JPEG",  "JPG",   "MIFF",  "MNG",   "MONO",   "MTV",   "OTB",  "PALM",
        "PAM",   "PBM",    "PCD",   "PCDS",  "PCX",   "PDB",   "PES",    "PFM",   "PGM",  "PICT",
        "PIX",   "PNG",    "PNG24", "PNG32", "PNG48", "PNG64", "PNG8",   "PNM",   "PPM",  "PSB",
        "PSD",   "PTIF",   "PWP",   "RAD",   "RAW",   "RGB",   "RGBA",   "RLA",   "RLE",  "SCT",
        "SFW",   "SGI",    "SUN",   "SVG",   "TGA",   "TIFF",  "TIFF64", "TIM",   "TTF",  "UYVY",
        "VICAR", "VIFF",   "WBMP",  "WEBP",  "WMF",   "WPG",   "XBM",    "XCF",   "XPM",  "XWD",
        "YCBCR", "YCBCRA", "YUV",
    };
    return formats;
}

bool IsReadableImageFormat(const std::string& format) {
    const std::vector<std::string>& formats = ReadableImageFormats();
    return std::find(formats.begin(), formats.end(), Upper(format)) != formats.end();
}

const std::vector<std::string>& WritableImageFormats() {
    static const std::vector<std::string> formats = {"JPEG", "JPG"};
    return formats;
}

const std::vector<std::string>& InternalDrawingFormats() {
    static const std::vector<std::string> formats = {"MSVG", "MVG"};
    return formats;
}

std::string BuildMagickPolicy(const std::string& workFolder, const ExtraCoderRights& extra) {
    std::map<std::string, int> coders;
    for (const std::string& name : ReadableImageFormats()) coders[name] |= kRead;
    for (const std::string& name : InternalDrawingFormats()) coders[name] |= kRead;
    for (const std::string& name : WritableImageFormats()) coders[name] |= kRead | kWrite;
    for (const std::string& name : extra.read) coders[Upper(name)] |= kRead;
    for (const std::string& name : extra.write) coders[Upper(name)] |= kWrite;

    const std::string folder = XmlEscaped(workFolder);
    std::string policy = "<policymap>\n";
    auto resource = [&](const char* name, const std::string& value) {
        policy += "  <policy domain=\"resource\" name=\"" + std::string(name) + "\" value=\"" +
                  value + "\"/>\n";
    };
    resource("temporary-path", folder);
    resource("width", std::to_string(kImageMaxSide));
    resource("height", std::to_string(kImageMaxSide));
    resource("area", std::to_string(kImageMaxPixels));
    resource("memory", std::to_string(kImageMaxMemory));
    resource("map", std::to_string(kImageMaxMap));
    resource("disk", std::to_string(kImageMaxDisk));
    policy += "  <policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>\n";
    // Each coder is checked against every entry in order and the last match wins, so one
    // entry per coder carries all its rights.
    policy += "  <policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>\n";
    for (const auto& [name, rights] : coders)
        policy += "  <policy domain=\"coder\" rights=\"" + std::string(RightsText(rights)) +
                  "\" pattern=\"" + XmlEscaped(name) + "\"/>\n";
    policy += "  <policy domain=\"path\" rights=\"none\" pattern=\"*\"/>\n";
    policy += "  <policy domain=\"path\" rights=\"read|write\" pattern=\"" + folder + "*\"/>\n";
    for (const std::string& pattern : extra.paths)
        policy += "  <policy domain=\"path\" rights=\"read|write\" pattern=\"" +
                  XmlEscaped(pattern) + "\"/>\n";
    policy += "</policymap>\n";
    return policy;
}
