#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/ImageEncoder.h"
#include "engine/JpegReencode.h"
#include "intake/ImageLibrary.h"
#include "tests/intake/ExifBuilder.h"
#include "tests/intake/ImageFixtures.h"
#include "tests/intake/LibjpegWriter.h"

namespace {

using testimages::ReadAll;
using testimages::TempFolder;
using testimages::WriteAll;

const JpegReencodeLimits kNoLimits{};

using testimages::PhotoLike;
using testimages::PhotoLikeRgb;

std::string Encoded(Magick::Image image, size_t quality = 92) {
    image.magick("JPEG");
    image.quality(quality);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// The encoder's own result for `bytes` along `route`: its status and the bytes it wrote.
struct Written {
    EncodeResult result;
    std::string bytes;
};

Written EncodeThrough(const TempFolder& folder, const std::string& bytes, int quality,
                      JpegRoute route) {
    WriteAll(folder / "source.jpg", bytes);
    std::filesystem::remove(folder / "out.jpg");
    Written written{
        EncodeImageFile(folder / "source.jpg", folder / "out.jpg", quality, "jpg", route), ""};
    if (written.result.status == EncodeStatus::Ok) written.bytes = ReadAll(folder / "out.jpg");
    return written;
}

Magick::Image Decoded(const std::string& bytes) {
    Magick::Image image;
    image.read(Magick::Blob(bytes.data(), bytes.size()));
    return image;
}

// PSNR of `encoded` against the decoded source, over RGB.
double Psnr(const std::string& source, const std::string& encoded) {
    Magick::Image reference = Decoded(source);
    Magick::Image candidate = Decoded(encoded);
    reference.type(Magick::TrueColorType);
    candidate.type(Magick::TrueColorType);
    return reference.compare(candidate, MagickCore::PeakSignalToNoiseRatioMetric);
}

// The APPn and COM segments before the first scan: marker and payload, sorted.
std::vector<std::pair<int, std::string>> MetadataSegments(const std::string& jpeg) {
    std::vector<std::pair<int, std::string>> segments;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        const size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                              static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xDA || length < 2) break;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
            segments.emplace_back(marker, jpeg.substr(at + 4, length - 2));
        at += 2 + length;
    }
    std::sort(segments.begin(), segments.end());
    return segments;
}

std::string Describe(const std::vector<std::pair<int, std::string>>& segments) {
    std::string text;
    for (const auto& [marker, payload] : segments)
        text += "FF" + std::to_string(marker) + "/" + std::to_string(payload.size()) + " ";
    return text;
}

// A stand-in colour profile: a header for `space` ("RGB " or "GRAY") and filler; both paths
// copy it without interpreting it.
std::string Icc(size_t size, const char* space) {
    std::string icc(size, '\0');
    for (size_t i = 128; i < size; ++i) icc[i] = static_cast<char>(i * 7);
    icc[0] = char(size >> 24), icc[1] = char(size >> 16), icc[2] = char(size >> 8);
    icc[3] = char(size);
    icc.replace(12, 4, "mntr");
    icc.replace(16, 4, space);
    icc.replace(36, 4, "acsp");
    return icc;
}

const char kXmp[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

// Attaches an ICC profile as stored bytes (Magick++'s profile() would convert the pixels).
void AttachIcc(Magick::Image& image, const std::string& icc) {
    image.modifyImage();
    MagickCore::StringInfo* info = MagickCore::BlobToStringInfo(icc.data(), icc.size());
    MagickCore::SetImageProfile(image.image(), "icc", info);
    MagickCore::DestroyStringInfo(info);
}

// FaintTint: a gray picture with red raised by 2, so Cr sits one level above neutral:
// its chroma coefficients are small but not zero, and it must stay a colour file.
enum class Kind { Color, Gray, NeutralColor, FaintTint };
// InchExif: ImageMagick writes EXIF (300 dpi), ICC, XMP and a comment with a matching JFIF
// density. LateExif: a big-endian EXIF block saying 72 dots per centimetre is added after
// ImageMagick wrote the file, so only the EXIF tags carry the resolution. (ImageMagick
// rewrites the resolution rationals as rounded whole numbers, 144/2 as 72/1; the direct
// path copies EXIF untouched, so the table uses whole ones.)
enum class Metadata { None, InchExif, CentimetreJfif, LargeIcc, LateExif };

// `jpeg` with one more segment right after its JFIF header.
std::string WithSegment(const std::string& jpeg, int marker, const std::string& payload) {
    const size_t jfifEnd =
        4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
    const size_t length = payload.size() + 2;
    const std::string header = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                                static_cast<char>(length)};
    return jpeg.substr(0, jfifEnd) + header + payload + jpeg.substr(jfifEnd);
}

struct Source {
    size_t width, height;
    Kind kind;
    const char* sampling;  // for colour sources
    Metadata metadata;
    bool progressive = false;
    size_t quality = 92;
    // Written by libjpeg with a quantisation table of its own for each colour component
    // (ImageMagick shares one between both chroma components); no metadata.
    bool tablePerComponent = false;
};

// A colour JPEG from libjpeg with three quantisation tables: luma at `quality`, Cb coarser,
// Cr finer, all finer than the tables of quality 55. `sampling` is "2x2", "2x1" or "1x1".
std::string WithTablePerComponent(const std::vector<unsigned char>& rgb, size_t width,
                                  size_t height, const char* sampling, int quality) {
    return testjpeg::WriteWithLibjpeg(rgb, width, height, 3, [&](jpeg_compress_struct& cinfo) {
        cinfo.comp_info[0].h_samp_factor = sampling[0] - '0';
        cinfo.comp_info[0].v_samp_factor = sampling[2] - '0';
        // Table 1 (Cb) at a lower quality, table 2 (Cr) from the luma values at a higher one.
        jpeg_set_quality(&cinfo, std::max(1, quality - 15), TRUE);
        unsigned int cb[DCTSIZE2], cr[DCTSIZE2];
        for (int k = 0; k < DCTSIZE2; ++k) cb[k] = cinfo.quant_tbl_ptrs[1]->quantval[k];
        jpeg_set_quality(&cinfo, std::min(100, quality + 10), TRUE);
        for (int k = 0; k < DCTSIZE2; ++k) cr[k] = cinfo.quant_tbl_ptrs[0]->quantval[k];
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_add_quant_table(&cinfo, 1, cb, 100, TRUE);
        jpeg_add_quant_table(&cinfo, 2, cr, 100, TRUE);
        cinfo.comp_info[2].quant_tbl_no = 2;
    });
}

std::string MakeSource(const Source& s, unsigned seed) {
    if (s.tablePerComponent)
        return WithTablePerComponent(PhotoLikeRgb(s.width, s.height, seed), s.width, s.height,
                                     s.sampling, int(s.quality));
    Magick::Image image = PhotoLike(s.width, s.height, seed);
    if (s.kind == Kind::Gray) image.type(Magick::GrayscaleType);
    if (s.kind == Kind::NeutralColor || s.kind == Kind::FaintTint) {
        image.type(Magick::GrayscaleType);
        image.type(Magick::TrueColorType);  // three components of equal value
    }
    if (s.kind == Kind::FaintTint) {
        std::vector<unsigned char> rgb(s.width * s.height * 3);
        image.write(0, 0, s.width, s.height, "RGB", Magick::CharPixel, rgb.data());
        for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = std::min(255, rgb[i + 1] + 2);
        image = Magick::Image(s.width, s.height, "RGB", Magick::CharPixel, rgb.data());
    }
    if (s.kind != Kind::Gray) image.defineValue("jpeg", "sampling-factor", s.sampling);
    if (s.progressive) image.interlaceType(Magick::PlaneInterlace);
    switch (s.metadata) {
        case Metadata::None:
        case Metadata::LateExif:
            break;
        case Metadata::InchExif: {
            using testexif::Entry;
            const std::string exif = testexif::Exif(
                {{0x0112, 3, 6}, {0x011a, 5, 300}, {0x011b, 5, 300}, {0x0128, 3, 2}}, false);
            image.orientation(Magick::RightTopOrientation);
            image.resolutionUnits(Magick::PixelsPerInchResolution);
            image.density(Magick::Geometry(300, 300));
            image.profile("EXIF", Magick::Blob(exif.data(), exif.size()));
            const std::string icc = Icc(3000, s.kind == Kind::Gray ? "GRAY" : "RGB ");
            AttachIcc(image, icc);
            image.profile("XMP", Magick::Blob(kXmp, sizeof kXmp - 1));
            image.comment("made for the comparison table");
            break;
        }
        case Metadata::CentimetreJfif:
            image.resolutionUnits(Magick::PixelsPerCentimeterResolution);
            image.density(Magick::Geometry(118, 118));
            image.comment("density in the JFIF header only");
            break;
        case Metadata::LargeIcc: {
            const std::string icc = Icc(150000, "RGB ");  // three APP2 segments
            AttachIcc(image, icc);
            break;
        }
    }
    if (s.metadata == Metadata::LateExif) {
        const std::string exif = testexif::Exif(
            {{0x0112, 3, 1}, {0x011a, 5, 72}, {0x011b, 5, 72}, {0x0128, 3, 3}}, true);
        return WithSegment(Encoded(image, s.quality), 0xE1, exif);
    }
    return Encoded(image, s.quality);
}

// The direct path against ImageMagick on the same sources: same pixel size, quality read
// back, sampling and metadata; PSNR against the source at most 0.1 dB lower and a size within
// 3%. One-component outputs must even be byte for byte the same (same tables, DCT, Huffman
// optimisation, JFIF header and segment order), and the encoder must choose the direct path.
// Colour recompressed at quality 90 or below into tables no finer than the source's stays in
// the DCT domain; the rest goes through the planes: gray output, chroma too faint to judge
// from the coefficients (or without a whole chroma block), a higher quality than the
// source's, and qualities above 90.
TEST(ReencodeJpeg, MatchesImageMagickOnTheSameSources) {
    struct Case {
        const char* name;
        Source source;
        int quality;
        bool sameBytes;
        bool fromCoefficients;
    };
    const Case cases[] = {
        {"4:2:0 with EXIF, ICC, XMP, comment",
         {640, 480, Kind::Color, "2x2", Metadata::InchExif},
         55,
         false,
         true},
        {"4:2:0 odd size", {333, 217, Kind::Color, "2x2", Metadata::None}, 55, false, true},
        {"4:2:0 with EXIF resolution only",
         {320, 240, Kind::Color, "2x2", Metadata::LateExif},
         55,
         false,
         true},
        {"4:2:2 with JFIF density",
         {333, 217, Kind::Color, "2x1", Metadata::CentimetreJfif},
         27,
         false,
         true},
        {"4:4:4 with EXIF, high quality",
         {200, 150, Kind::Color, "1x1", Metadata::InchExif},
         95,
         false,
         false},
        {"4:2:0 large, multi-segment ICC",
         {1024, 683, Kind::Color, "2x2", Metadata::LargeIcc},
         11,
         false,
         true},
        {"4:2:0 progressive source",
         {400, 300, Kind::Color, "2x2", Metadata::InchExif, true},
         55,
         false,
         true},
        {"4:2:0 tiny", {17, 9, Kind::Color, "2x2", Metadata::None}, 55, false, false},
        {"4:2:0 quality 91", {120, 80, Kind::Color, "2x2", Metadata::None}, 91, false, false},
        {"4:2:0 quality 0 is 1", {120, 80, Kind::Color, "2x2", Metadata::None}, 0, false, true},
        {"4:2:0 quality 40 source at 55",
         {400, 300, Kind::Color, "2x2", Metadata::None, false, 40},
         55,
         false,
         false},
        {"4:2:0 with a table per component",
         {333, 217, Kind::Color, "2x2", Metadata::None, false, 85, true},
         55,
         false,
         true},
        {"gray with EXIF, ICC, XMP, comment",
         {301, 199, Kind::Gray, "", Metadata::InchExif},
         55,
         false,
         false},
        {"gray quality 100", {64, 48, Kind::Gray, "", Metadata::None}, 100, true, false},
        {"gray quality 91", {64, 48, Kind::Gray, "", Metadata::CentimetreJfif}, 91, true, false},
        {"neutral colour becomes gray",
         {160, 120, Kind::NeutralColor, "2x2", Metadata::None},
         55,
         true,
         false},
        {"faint tint stays colour",
         {160, 120, Kind::FaintTint, "2x2", Metadata::None},
         55,
         false,
         false},
    };
    TempFolder folder;
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = MakeSource(c.source, seed++);
        const JpegReencodeResult direct = ReencodeJpeg(source, c.quality, kNoLimits);
        ASSERT_TRUE(direct.done) << direct.whyNot;
        EXPECT_EQ(direct.fromCoefficients, c.fromCoefficients);
        const Written reference =
            EncodeThrough(folder, source, c.quality, JpegRoute::ImageMagickOnly);
        ASSERT_EQ(reference.result.status, EncodeStatus::Ok) << reference.result.message;
        const std::string& magick = reference.bytes;

        EXPECT_EQ(direct.width, int32_t(c.source.width));
        EXPECT_EQ(direct.height, int32_t(c.source.height));
        Magick::Image ours = Decoded(direct.bytes), theirs = Decoded(magick);
        EXPECT_EQ(ours.columns(), theirs.columns());
        EXPECT_EQ(ours.rows(), theirs.rows());
        EXPECT_EQ(ours.quality(), theirs.quality());
        EXPECT_EQ(ours.quality(), size_t(std::clamp(c.quality, 1, 100)));
        EXPECT_EQ(ours.attribute("jpeg:sampling-factor"), theirs.attribute("jpeg:sampling-factor"));
        EXPECT_EQ(ours.attribute("jpeg:colorspace"), theirs.attribute("jpeg:colorspace"));
        EXPECT_EQ(ours.interlaceType(), theirs.interlaceType());
        EXPECT_EQ(MetadataSegments(direct.bytes), MetadataSegments(magick))
            << "ours " << Describe(MetadataSegments(direct.bytes)) << "\ntheirs "
            << Describe(MetadataSegments(magick));
        const double ourPsnr = Psnr(source, direct.bytes), theirPsnr = Psnr(source, magick);
        EXPECT_GE(ourPsnr, theirPsnr - 0.1);
        const double sizeRatio = double(direct.bytes.size()) / magick.size();
        EXPECT_NEAR(sizeRatio, 1.0, 0.03) << direct.bytes.size() << " vs " << magick.size();
        if (c.sameBytes) {
            EXPECT_TRUE(direct.bytes == magick);
        }
        std::printf("  %-36s q%-3d %7zu vs %7zu bytes, PSNR %.2f vs %.2f dB\n", c.name, c.quality,
                    direct.bytes.size(), magick.size(), ourPsnr, theirPsnr);

        WriteAll(folder / "source.jpg", source);
        const EncodeResult encoded = EncodeImageFile(folder / "source.jpg", folder / "out.jpeg",
                                                     c.quality, seed % 2 ? "jpg" : "JPEG");
        ASSERT_EQ(encoded.status, EncodeStatus::Ok) << encoded.message;
        EXPECT_EQ(encoded.width, direct.width);
        EXPECT_EQ(encoded.height, direct.height);
        EXPECT_TRUE(ReadAll(folder / "out.jpeg") == direct.bytes);
    }
}

// A valid progressive JPEG of 1,892 scans: every AC coefficient of every component sent on its
// own and refined bit by bit. Legal, but no encoder makes one; the direct path must stop
// where ImageMagick stops (1,024 scans) rather than work through them all.
std::string JpegWithManyScans() {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2}, 0, 0, 0, 1});
    scans.push_back({3, {0, 1, 2}, 0, 0, 1, 0});
    for (int c = 0; c < 3; ++c) {
        for (int k = 1; k < 64; ++k) {
            scans.push_back({1, {c}, k, k, 0, 9});
            for (int al = 8; al >= 0; --al) scans.push_back({1, {c}, k, k, al + 1, al});
        }
    }
    std::vector<unsigned char> rgb(32 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32 * 3; ++x)
            rgb[size_t(y) * 32 * 3 + x] = static_cast<unsigned char>(x * 7 + y * 13);
    return testjpeg::WriteWithLibjpeg(rgb, 32, 16, 3, [&](jpeg_compress_struct& cinfo) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    });
}

bool HaveCjpeg() {
    return std::system("command -v cjpeg > /dev/null 2>&1") == 0;
}

// An arithmetic-coded JPEG made by libjpeg-turbo's cjpeg (ImageMagick cannot write one).
std::string ArithmeticJpeg(const TempFolder& folder, bool progressive) {
    const std::vector<unsigned char> rgb = PhotoLikeRgb(160, 120, 7);
    WriteAll(folder / "picture.ppm", "P6\n160 120\n255\n" + std::string(rgb.begin(), rgb.end()));
    const std::string command = std::string("cjpeg -arithmetic ") +
                                (progressive ? "-progressive " : "") + "-quality 90 '" +
                                (folder / "picture.ppm") + "' > '" + (folder / "arith.jpg") + "'";
    if (std::system(command.c_str()) != 0) return {};
    return ReadAll(folder / "arith.jpg");
}

// What the direct path leaves to ImageMagick, and what the encoder then writes: exactly
// ImageMagick's own result, or its failure.
TEST(ReencodeJpeg, StepsAsideForWhatItDoesNotTakeOnAndTheEncoderFallsBack) {
    ASSERT_TRUE(HaveCjpeg()) << "cjpeg (libjpeg-turbo-progs) is needed for arithmetic JPEGs";
    TempFolder folder;
    Magick::Image cmyk = PhotoLike(120, 90, 3);
    cmyk.colorSpace(Magick::CMYKColorspace);
    const std::string baseline = MakeSource({300, 200, Kind::Color, "2x2", Metadata::None}, 4);
    const std::string progressive =
        MakeSource({300, 200, Kind::Color, "2x2", Metadata::None, true}, 5);
    Magick::Image fourOneOne = PhotoLike(120, 90, 6);
    fourOneOne.defineValue("jpeg", "sampling-factor", "4x1");
    Magick::Image fourFourZero = PhotoLike(120, 90, 6);
    fourFourZero.defineValue("jpeg", "sampling-factor", "1x2");
    std::string trailingJunk = baseline;
    trailingJunk.insert(trailingJunk.size() - 2, "junk");  // bytes before the end marker
    std::string badScan = baseline;
    badScan.insert(badScan.size() / 2, "\xFF\xD5");  // a restart marker where none belongs

    // Frame headers libjpeg-turbo does not decode: 12-bit samples and lossless coding.
    std::string twelveBit = baseline, lossless = baseline;
    const size_t frame = baseline.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    twelveBit[frame + 4] = 12;  // sample precision
    lossless[frame + 1] = '\xC3';

    // The last scan of a progressive stream again and again: far more scans than any real
    // file, each one a progression libjpeg warns about.
    const size_t lastScan = progressive.rfind("\xFF\xDA");
    std::string manyScans = progressive.substr(0, lastScan);
    for (int i = 0; i < 1100; ++i)
        manyScans += progressive.substr(lastScan, progressive.size() - 2 - lastScan);
    manyScans += "\xFF\xD9";

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"CMYK", Encoded(cmyk)},
        {"arithmetic, progressive", ArithmeticJpeg(folder, true)},
        {"arithmetic, sequential", ArithmeticJpeg(folder, false)},
        {"4:1:1 sampling", Encoded(fourOneOne)},
        {"4:4:0 sampling", Encoded(fourFourZero)},
        {"12-bit samples", twelveBit},
        {"lossless", lossless},
        {"truncated baseline", baseline.substr(0, baseline.size() * 55 / 100)},
        {"truncated progressive", progressive.substr(0, progressive.size() * 70 / 100)},
        {"1,100 repeated scans", manyScans},
        {"1,892 valid scans", JpegWithManyScans()},
        {"junk before the end marker", trailingJunk},
        {"marker inside the scan data", badScan},
        {"garbage after the start marker", std::string("\xFF\xD8\xFF", 3) + std::string(300, 'x')},
        {"start marker only", std::string("\xFF\xD8\xFF\xD9", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 3u);
        const JpegReencodeResult direct = ReencodeJpeg(c.bytes, 55, kNoLimits);
        EXPECT_FALSE(direct.done);
        EXPECT_FALSE(direct.whyNot.empty());
        EXPECT_TRUE(direct.bytes.empty());

        // The program's encoder gives exactly what it gives along ImageMagick alone: the same
        // bytes, or the same failure.
        const Written ours = EncodeThrough(folder, c.bytes, 55, JpegRoute::Direct);
        const Written theirs = EncodeThrough(folder, c.bytes, 55, JpegRoute::ImageMagickOnly);
        EXPECT_EQ(ours.result.status, theirs.result.status) << ours.result.message;
        EXPECT_TRUE(ours.bytes == theirs.bytes);
        const bool failed = theirs.result.status != EncodeStatus::Ok;
        std::printf("  %-32s falls back (%s): %s\n", c.name, direct.whyNot.c_str(),
                    failed ? "ImageMagick fails too" : "ImageMagick's output");
    }
}

// A source read from its file as the work goes gives what the same bytes in memory give,
// through every route (the DCT domain, the planes, the planes twice for neutral chroma) and
// every refusal, and leaves the descriptor's offset where it was.
TEST(ReencodeJpeg, ReadingTheFileAsItGoesGivesWhatTheBytesGive) {
    ASSERT_TRUE(HaveCjpeg()) << "cjpeg (libjpeg-turbo-progs) is needed for arithmetic JPEGs";
    TempFolder folder;
    const std::string progressive =
        MakeSource({300, 200, Kind::Color, "2x2", Metadata::InchExif, true}, 5);
    Magick::Image cmyk = PhotoLike(120, 90, 3);
    cmyk.colorSpace(Magick::CMYKColorspace);
    struct Case {
        const char* name;
        std::string bytes;
        bool done;
    };
    const Case cases[] = {
        {"4:2:0 with metadata", MakeSource({640, 480, Kind::Color, "2x2", Metadata::InchExif}, 1),
         true},
        {"progressive", progressive, true},
        {"gray", MakeSource({333, 217, Kind::Gray, "", Metadata::None}, 2), true},
        {"neutral colour", MakeSource({200, 150, Kind::NeutralColor, "2x2", Metadata::None}, 3),
         true},
        {"faint tint", MakeSource({200, 150, Kind::FaintTint, "2x2", Metadata::None}, 4), true},
        {"larger than a read", MakeSource({1600, 1200, Kind::Color, "2x2", Metadata::None}, 6),
         true},
        {"truncated progressive", progressive.substr(0, progressive.size() * 70 / 100), false},
        {"CMYK", Encoded(cmyk), false},
        {"arithmetic", ArithmeticJpeg(folder, true), false},
        {"1,892 valid scans", JpegWithManyScans(), false},
        {"start marker only", std::string("\xFF\xD8\xFF\xD9", 4), false},
        {"not a JPEG", "GIF89a and so on", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JpegReencodeResult fromBytes = ReencodeJpeg(c.bytes, 55, kNoLimits);
        ASSERT_EQ(fromBytes.done, c.done) << fromBytes.whyNot;

        WriteAll(folder / "source.jpg", c.bytes);
        const int fd = open((folder / "source.jpg").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
        JpegInput input;
        input.fd = fd;
        input.size = c.bytes.size();
        const JpegReencodeResult fromFile = ReencodeJpeg(input, 55, kNoLimits);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
        close(fd);
        EXPECT_EQ(fromFile.done, fromBytes.done) << fromFile.whyNot;
        EXPECT_TRUE(fromFile.bytes == fromBytes.bytes);
        EXPECT_EQ(fromFile.width, fromBytes.width);
        EXPECT_EQ(fromFile.height, fromBytes.height);
        EXPECT_EQ(fromFile.fromCoefficients, fromBytes.fromCoefficients);
        EXPECT_EQ(fromFile.whyNot.empty(), fromBytes.whyNot.empty());
    }
}

// The encoder's quality rule: 0 and below encode as 1, above 100 as 100.
TEST(ReencodeJpeg, ClampsTheQualityLikeTheEncoder) {
    const std::string source = MakeSource({96, 64, Kind::Color, "2x2", Metadata::None}, 11);
    const struct { int asked, meant; } cases[] = {{0, 1}, {-20, 1}, {101, 100}, {1000, 100}};
    for (const auto& c : cases) {
        const JpegReencodeResult asked = ReencodeJpeg(source, c.asked, kNoLimits);
        const JpegReencodeResult meant = ReencodeJpeg(source, c.meant, kNoLimits);
        ASSERT_TRUE(asked.done && meant.done) << c.asked;
        EXPECT_TRUE(asked.bytes == meant.bytes) << c.asked;
        EXPECT_EQ(Decoded(asked.bytes).quality(), size_t(c.meant)) << c.asked;
    }
}

TEST(ReencodeJpeg, LeavesImagesOverTheLimitsToTheGeneralPath) {
    const std::string source = MakeSource({200, 100, Kind::Color, "2x2", Metadata::None}, 8);
    struct Case {
        JpegReencodeLimits limits;
        bool done;
    };
    const Case cases[] = {
        {{200, 100, 20000}, true},
        {{199, 0, 0}, false},
        {{0, 99, 0}, false},
        {{0, 0, 19999}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReencodeJpeg(source, 55, c.limits).done, c.done)
            << c.limits.maxWidth << " " << c.limits.maxHeight << " " << c.limits.maxArea;
    }
}

// Damaged streams of every kind (bytes overwritten anywhere, cut anywhere) never crash the
// direct path; whatever it still accepts decodes to the source's size.
TEST(ReencodeJpeg, SurvivesDamagedStreams) {
    const std::string sources[] = {
        MakeSource({48, 32, Kind::Color, "2x2", Metadata::InchExif}, 9),
        MakeSource({40, 24, Kind::Gray, "", Metadata::None, true}, 10),
    };
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    int accepted = 0, refused = 0;
    for (const std::string& source : sources) {
        const Magick::Image original = Decoded(source);
        for (int round = 0; round < 150; ++round) {
            std::string damaged = source;
            if (round % 3 == 0) {
                damaged.resize(3 + next() % (source.size() - 3));
            } else {
                for (int flips = 1 + next() % 4; flips > 0; --flips)
                    damaged[3 + next() % (damaged.size() - 3)] = static_cast<char>(next() >> 24);
            }
            const JpegReencodeResult result = ReencodeJpeg(damaged, 55, kNoLimits);
            if (!result.done) {
                ++refused;
                continue;
            }
            ++accepted;
            Magick::Image written;  // damaged metadata copied along may warn; pixels must come
            ASSERT_NO_THROW(DecodeImage(written, result.bytes, "jpg")) << round;
            EXPECT_EQ(written.columns(), size_t(result.width)) << round;
            EXPECT_EQ(written.rows(), size_t(result.height)) << round;
        }
    }
    EXPECT_GT(refused, 0);  // the damage was noticed
}

}  // namespace
