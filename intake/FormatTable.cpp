/*
 * Keeps the set of accepted file extensions in one global map, filled by a build step and queried
 * by exact key. The build must run before the first lookup, since until then every key gives 0.
 * Lookups match case, so "JPG" gives 0 while "jpg" gives 1; callers need to lower the extension
 * first.
 */
#include "intake/FormatTable.h"

#include <array>

std::map<std::string, int32_t> g_formatTable;

void BuildFormatTable() {
    // The first entries are the common formats; "svg" appears twice and the second insert is a
    // no-op, so the table ends with 122 keys.
    static constexpr std::array keys = {
        "jpg",  "png",  "gif",   "jpeg",  "bmp",    "webp",      "pcx",    "tiff",  "tga",
        "exif", "svg",  "psd",   "cdr",   "fli",    "flc",       "emf",    "ico",   "pcd",
        "dxf",  "eps",  "hdr",   "svg",   "raw",    "heic",      "aai",    "art",   "arw",
        "avs",  "bpg",  "cals",  "cgm",   "cin",    "clipboard", "cmyk",   "cmyka", "cr2",
        "crw",  "cur",  "dcm",   "dcx",   "dds",    "dib",       "djvu",   "dng",   "dpi",
        "dpx",  "epdf", "epsf",  "epsi",  "ept",    "exr",       "fax",    "fig",   "fits",
        "gplt", "gray", "graya", "hpgl",  "hrz",    "html",      "isobrl", "j2c",   "j2k",
        "jbig", "jng",  "miff",  "mng",   "mono",   "mrw",       "mtv",    "nef",   "orf",
        "otb",  "palm", "pbm",   "pcds",  "pdb",    "pdf",       "pef",    "pes",   "pfa",
        "pfb",  "pfm",  "pgm",   "pict",  "pix",    "png24",     "png32",  "png48", "png64",
        "png8", "pnm",  "ppm",   "ps",    "psb",    "ptif",      "pwp",    "rad",   "rgb",
        "rgba", "rla",  "rle",   "sct",   "sfw",    "sgi",       "sid",    "sun",   "tim",
        "ttf",  "uyvy", "vicar", "viff",  "wbmp",   "wmf",       "wpg",    "x3f",   "xbm",
        "xcf",  "xpm",  "xwd",   "ycbcr", "ycbcra", "yuv",
    };
    // insert leaves an existing key alone, so running the build a second time changes nothing.
    for (const char* key : keys) g_formatTable.insert({key, 1});
}

int32_t LookupFormat(const std::string& key) {
    // Uses find because operator[] would add a missing key with value 0 and so change the table on
    // a mere query.
    const auto found = g_formatTable.find(key);
    return found == g_formatTable.end() ? 0 : found->second;
}
