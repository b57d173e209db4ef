#include "intake/ImageLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "intake/MagickWarnings.h"
#include "intake/XmlNesting.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_setupLock;
bool g_initialised = false;
bool g_confined = false;
bool g_folderIsPrivate = false;  // a folder under $TMPDIR made for this run: removed at exit
std::string g_folder;
std::string g_policy;  // the policy.xml written into g_folder

// Characters that would turn the folder into a different pattern in the path rule of the
// policy (a glob); such a folder is not used.
bool HasGlobCharacters(const std::string& path) {
    return path.find_first_of("*?[]{}\\") != std::string::npos;
}

std::string WithSlash(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

// Creates `folder` with its parents, mode 0700, and returns its canonical form ending with
// '/' (the policy's path rule compares real paths); empty when it cannot be used.
std::string UsableFolder(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return {};
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    const fs::path canonical = fs::canonical(folder, error);
    if (error || !fs::is_directory(canonical, error)) return {};
    const std::string path = WithSlash(canonical.string());
    if (HasGlobCharacters(path)) return {};
    // The policy is written there first: that proves the folder can be written.
    return path;
}

// A new private folder under the system's temporary folder, for a run whose own folder
// cannot be used.
std::string PrivateFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error || HasGlobCharacters(base.string())) base = "/tmp";
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate =
            base / ("vexopress-magick-" + std::to_string(random()) + std::to_string(random()));
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            return UsableFolder(candidate.string());
        }
    }
    return {};
}

// Removes everything inside `folder`, keeping the folder.
void EmptyFolder(const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        fs::remove_all(entry->path(), ignored);
    }
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return !file.fail();
}

bool Authorised(MagickCore::PolicyDomain domain, MagickCore::PolicyRights rights,
                const char* pattern) {
    return MagickCore::IsRightsAuthorized(domain, rights, pattern) != MagickCore::MagickFalse;
}

// Our policy is the one ImageMagick follows: the limits are ours (above the system's), the
// coder and path rules refuse what ours refuse, and temporary files go to our folder.
bool OurPolicyIsInForce(const std::string& folder) {
    char* temporaryPath = MagickCore::GetPolicyValue("resource:temporary-path");
    const bool ourTemporaryPath = temporaryPath != nullptr && folder == temporaryPath;
    if (temporaryPath != nullptr) MagickCore::RelinquishMagickMemory(temporaryPath);
    return ourTemporaryPath && Magick::ResourceLimits::width() == kImageMaxSide &&
           Magick::ResourceLimits::area() == kImageMaxPixels &&
           !Authorised(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights, "TEXT") &&
           !Authorised(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights, "JBIG") &&
           Authorised(MagickCore::CoderPolicyDomain, MagickCore::WritePolicyRights, "JPEG") &&
           !Authorised(MagickCore::PathPolicyDomain, MagickCore::ReadPolicyRights, "/etc/passwd") &&
           !Authorised(MagickCore::DelegatePolicyDomain, MagickCore::ExecutePolicyRights,
                       "svg:decode");
}

// ImageMagick's temporary files need the folder; something may have removed it since.
void EnsureFolder() {
    std::error_code ignored;
    if (!g_folder.empty()) fs::create_directories(g_folder, ignored);
}

// Builds our policy for `folder` and writes it there; false when it cannot be written.
bool WritePolicy(const std::string& folder, const ExtraCoderRights& rights) {
    g_policy = BuildMagickPolicy(folder, rights);
    return WriteText(folder + "policy.xml", g_policy);
}

}  // namespace

bool InitImageLibrary(const ImageLibrarySetup& setup) {
    std::lock_guard<std::mutex> lock(g_setupLock);
    if (g_initialised) {
        // Started again in the same process: the clean-up at exit emptied the folder.
        // ImageMagick read the policy when it started; the file is written back so that the
        // folder shows the policy in force.
        EnsureFolder();
        if (!g_folder.empty()) WriteText(g_folder + "policy.xml", g_policy);
        return g_confined;
    }
    g_initialised = true;

    std::string folder = UsableFolder(setup.workFolder);
    if (!folder.empty()) {
        EmptyFolder(folder);  // what an earlier run left, killed before its own clean-up
        if (!WritePolicy(folder, setup.extraRights)) folder.clear();
    }
    if (folder.empty()) {
        folder = PrivateFolder();
        g_folderIsPrivate = !folder.empty();
        if (!folder.empty() && !WritePolicy(folder, setup.extraRights)) folder.clear();
    }
    g_folder = folder;
    if (!folder.empty()) {
        // ImageMagick reads these when it starts: ours is the only policy.xml on its own
        // search path, ahead of the system's, and its temporary files go to our folder.
        setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
        setenv("MAGICK_TEMPORARY_PATH", folder.c_str(), 1);
    }
    Magick::InitializeMagick(nullptr);
    // The policy caps these; setting them as well keeps the program's intent in one place.
    Magick::ResourceLimits::width(kImageMaxSide);
    Magick::ResourceLimits::height(kImageMaxSide);
    Magick::ResourceLimits::area(kImageMaxPixels);
    Magick::ResourceLimits::memory(kImageMaxMemory);
    Magick::ResourceLimits::map(kImageMaxMap);
    Magick::ResourceLimits::disk(kImageMaxDisk);

    g_confined = !folder.empty() && OurPolicyIsInForce(folder);
    if (!g_confined)
        std::fprintf(stderr,
                     "vexopress: ImageMagick's security policy could not be put in force "
                     "(folder \"%s\"); no image will be read\n",
                     setup.workFolder.c_str());
    return g_confined;
}

void ShutdownImageLibrary() {
    std::lock_guard<std::mutex> lock(g_setupLock);
    if (g_folder.empty()) return;
    EmptyFolder(g_folder);
    if (g_folderIsPrivate) {
        std::error_code ignored;
        fs::remove(g_folder, ignored);
    }
}

const std::string& ImageLibraryFolder() {
    return g_folder;
}

bool ImageLibraryConfined() {
    return g_confined;
}

bool FitsImageLimits(size_t width, size_t height) {
    return width <= kImageMaxSide && height <= kImageMaxSide &&
           static_cast<unsigned long long>(width) * height <= kImageMaxPixels;
}

std::string ContentFormatOf(const std::string& bytes, const std::string& formatKey) {
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    // A plain "hint.<key>" name: the key comes from our own table (letters and digits), so it
    // cannot carry read syntax; content signatures still win over it.
    const std::string hint = formatKey.empty() ? std::string() : "hint." + formatKey;
    MagickCore::CopyMagickString(info->filename, hint.c_str(), MaxTextExtent);
    MagickCore::SetImageInfoBlob(info, bytes.data(), bytes.size());
    MagickCore::SetImageInfo(info, 0, exception);
    std::string format = info->magick;
    MagickCore::SetImageInfoBlob(info, nullptr, 0);
    MagickCore::DestroyImageInfo(info);
    MagickCore::DestroyExceptionInfo(exception);
    return format;
}

std::string DecoderNameFor(const std::string& bytes, const std::string& formatKey) {
    if (!g_confined) throw Magick::ErrorPolicy("ImageMagick's security policy is not in force");
    if (bytes.empty()) throw Magick::ErrorCorruptImage("empty file");
    const std::string format = ContentFormatOf(bytes, formatKey);
    if (!IsReadableImageFormat(format))
        throw Magick::ErrorPolicy("the content is not a format the program reads: " + format);
    if (format == "SVG" && XmlNestingDepth(bytes, kSvgMaxNesting) > kSvgMaxNesting)
        throw Magick::ErrorCorruptImage("the drawing nests its elements more than " +
                                        std::to_string(kSvgMaxNesting) + " deep");
    EnsureFolder();
    // SVG is drawn by ImageMagick's own renderer: its default route first tries an external
    // program.
    return (format == "SVG" ? std::string("MSVG") : format) + ":hint." + formatKey;
}

void DecodeImage(Magick::Image& image, std::string bytes, const std::string& formatKey) {
    // The decoder is named, so the one checked is the one that runs.
    const std::string name = DecoderNameFor(bytes, formatKey);

    // One copy for ImageMagick, shared by the header check and the decode.
    const Magick::Blob blob(bytes.data(), bytes.size());
    std::string().swap(bytes);

    // The size from the header, before any pixel is allocated.
    Magick::Image header;
    header.quiet(true);  // only errors matter here; the decode below judges the warnings
    header.fileName(name);
    header.ping(blob);
    if (!FitsImageLimits(header.columns(), header.rows()))
        throw Magick::ErrorResourceLimit("the picture is " + std::to_string(header.columns()) +
                                         "x" + std::to_string(header.rows()) +
                                         ", larger than the program takes");

    image.fileName(name);
    try {
        image.read(blob);
    } catch (const Magick::Warning& warning) {
        if (WarningMeansDamagedPixels(warning))
            throw Magick::ErrorCorruptImage(std::string("damaged pixel data: ") + warning.what());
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
