// How ImageMagick is configured: our policy over the system's, the coder allow-list, files it
// may open, its temporary folder, and the size refusal before decoding.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "engine/ImageEncoder.h"
#include "intake/FormatTable.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"
#include "tests/intake/CraftedFiles.h"
#include "tests/intake/ImageFixtures.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below so that the
// child sees the variable set just before.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testimages::TempFolder;
using testimages::WriteAll;

// toupper is undefined for negative values, so each char goes through unsigned char first.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Asks ImageMagick itself, so the answer reflects the policies in force in this process and not
// merely the text we generate.
bool Authorised(MagickCore::PolicyDomain domain, MagickCore::PolicyRights rights,
                const std::string& pattern) {
    return MagickCore::IsRightsAuthorized(domain, rights, pattern.c_str()) !=
           MagickCore::MagickFalse;
}

// Probes `path` with its thumbnail beside it; returns the item.
ImageItem Probed(const TempFolder& folder, const std::string& path) {
    ImageItem item(path);
    // Replaces the path the constructor chose in the program's own temporary folder, and must
    // happen before Probe. The counter has already moved on during construction, so several items
    // in one folder get different names.
    item.thumbnailPath = folder / ("thumb-" + std::to_string(g_thumbnailCounter) + ".jpg");
    item.Probe();
    return item;
}

// Entries of ImageMagick's folder other than our policy.
std::vector<std::string> LeftInWorkFolder() {
    std::vector<std::string> names;
    // The policy file belongs in this folder permanently; everything else there is a leftover from
    // some operation.
    for (const auto& entry : fs::directory_iterator(ImageLibraryFolder()))
        if (entry.path().filename() != "policy.xml") names.push_back(entry.path().filename());
    return names;
}

// Names starting with "magick-" in the process's temporary folder ($TMPDIR).
std::vector<std::string> MagickFilesInTmpdir() {
    std::vector<std::string> names;
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("magick-", 0) == 0)
            names.push_back(entry.path().filename());
    return names;
}

// A small sound JPEG of the given size, as bytes.
std::string JpegBytes(size_t width, size_t height) {
    Magick::Image image = testimages::TwoHalves(width, height);
    // Has to be set before writing to a blob, which offers no file extension to choose the encoder
    // by.
    image.magick("JPEG");
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// Works on the generated text alone. Order matters in it: ImageMagick lets a later matching entry
// override an earlier one, so the refusal of everything has to stand before the grants, for coders
// as well as for paths.
TEST(MagickPolicy, RefusesEveryCoderThenGrantsTheAllowListAndOnlyOurFolder) {
    const std::string policy = BuildMagickPolicy("/data/Vexopress/temp/magick/");
    const auto at = [&](const std::string& line) { return policy.find(line); };
    const size_t refuseAll = at("<policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>");
    ASSERT_NE(refuseAll, std::string::npos);
    EXPECT_LT(refuseAll, at("<policy domain=\"coder\" rights=\"read\" pattern=\"PNG\"/>"));
    EXPECT_LT(refuseAll, at("<policy domain=\"coder\" rights=\"read|write\" pattern=\"JPEG\"/>"));
    EXPECT_NE(at("<policy domain=\"coder\" rights=\"read|write\" pattern=\"JPG\"/>"),
              std::string::npos);
    EXPECT_NE(at("<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>"), std::string::npos);
    const size_t noPath = at("<policy domain=\"path\" rights=\"none\" pattern=\"*\"/>");
    ASSERT_NE(noPath, std::string::npos);
    EXPECT_LT(noPath, at("<policy domain=\"path\" rights=\"read|write\" "
                         "pattern=\"/data/Vexopress/temp/magick/*\"/>"));
    EXPECT_NE(at("name=\"temporary-path\" value=\"/data/Vexopress/temp/magick/\""),
              std::string::npos);
    for (const char* refused :
         {"\"JBIG\"", "\"TEXT\"", "\"TXT\"", "\"MSL\"", "\"URL\"", "\"HTTP\"", "\"EPHEMERAL\"",
          "\"PS\"", "\"EPS\"", "\"PDF\"", "\"XPS\"", "\"LABEL\"", "\"INLINE\""})
        EXPECT_EQ(at(std::string("pattern=") + refused), std::string::npos) << refused;
    // Only JPEG is written.
    size_t writes = 0;
    // Counts the closing part of each rights attribute that ends in write, whether it reads
    // "write" or "read|write". Searching on from pos + 1 finds each occurrence once.
    for (size_t pos = policy.find("write\""); pos != std::string::npos;
         pos = policy.find("write\"", pos + 1))
        ++writes;
    EXPECT_EQ(writes, 3u) << policy;  // JPEG, JPG and our folder
    // The folder name ends up in an XML attribute, so an ampersand has to be escaped or the policy
    // could not be parsed.
    EXPECT_NE(BuildMagickPolicy("/a&b/").find("pattern=\"/a&amp;b/*\""), std::string::npos);
}

// Ties the list of readable formats to the format table in both directions. A new key in the table
// must either become readable or be entered below with its reason, and a new readable format must
// come from the table or be a known content name.
TEST(MagickPolicy, ReadableFormatsAreTheFormatTablesOwnOrItsContentNames) {
    // Keys of the table ImageMagick does not get to read, each for a reason.
    const std::set<std::string> leftOut = {
        "clipboard", "emf",                                                          // Windows only
        "eps",       "epdf",   "epsf", "epsi", "ept",  "pdf",  "ps",  "pfa", "pfb",  // Ghostscript
        "arw",       "cr2",    "crw",  "dng",  "mrw",  "nef",  "orf", "pef", "x3f",  // camera raw
        "cdr",       "cgm",    "dxf",  "fig",  "gplt", "hpgl",                       // converters
        "html",      "isobrl", "bpg",  "dpi",  "flc",  "fli",  "sid",                // no reader
        "jbig",                                                                      // unsafe
    };
    // Names content detection gives for files carrying table extensions.
    const std::set<std::string> contentNames = {"GIF87", "JP2", "JPC", "PAM", "TIFF64"};
    // Table keys are lower case and format names upper case, so the keys are converted once for
    // the second loop.
    std::set<std::string> keys;
    for (const auto& [key, value] : g_formatTable) keys.insert(Upper(key));
    // Exactly one of the two must hold. "jpg" is readable and not left out, "pdf" is left out and
    // not readable; a key that is both or neither fails.
    for (const auto& [key, value] : g_formatTable)
        EXPECT_NE(IsReadableImageFormat(key), leftOut.count(key) == 1) << key;
    for (const std::string& format : ReadableImageFormats())
        EXPECT_TRUE(keys.count(format) == 1 || contentNames.count(format) == 1) << format;
}

TEST(ImageLibrary, OurPolicyHoldsOverTheSystemPolicy) {
    // Without this the checks below would be judging some other policy, so the test stops here.
    ASSERT_TRUE(ImageLibraryConfined());
    using MagickCore::CoderPolicyDomain;
    using MagickCore::ReadPolicyRights;
    using MagickCore::WritePolicyRights;
    for (const char* coder : {"JPEG", "PNG", "GIF", "TIFF", "WEBP", "SVG", "HEIC", "PSD"})
        EXPECT_TRUE(Authorised(CoderPolicyDomain, ReadPolicyRights, coder)) << coder;
    // Scripting, text, URLs, self-deleting reads, Ghostscript and what the table lacks.
    for (const char* coder :
         {"MSL", "TEXT", "TXT", "URL", "HTTP", "HTTPS", "FTP", "EPHEMERAL", "PS", "EPS", "PDF",
          "XPS", "JBIG", "LABEL", "CAPTION", "INLINE", "X", "SHOW", "MPEG"})
        EXPECT_FALSE(Authorised(CoderPolicyDomain, ReadPolicyRights, coder)) << coder;
    EXPECT_TRUE(Authorised(CoderPolicyDomain, WritePolicyRights, "JPEG"));
    for (const char* coder : {"MSL", "MVG", "SVG", "TXT", "EPHEMERAL", "HTML"})
        EXPECT_FALSE(Authorised(CoderPolicyDomain, WritePolicyRights, coder)) << coder;
    // Delegates are external programs that ImageMagick would start for a format.
    EXPECT_FALSE(Authorised(MagickCore::DelegatePolicyDomain, MagickCore::ExecutePolicyRights,
                            "svg:decode"));
    EXPECT_FALSE(Authorised(MagickCore::PathPolicyDomain, ReadPolicyRights, "/etc/passwd"));
    // A leading "@" is ImageMagick's notation for taking text from a file, so it needs refusing as
    // well as the plain path.
    EXPECT_FALSE(Authorised(MagickCore::PathPolicyDomain, ReadPolicyRights, "@/etc/passwd"));
    EXPECT_TRUE(Authorised(MagickCore::PathPolicyDomain, ReadPolicyRights,
                           ImageLibraryFolder() + "magick-x"));

    // ImageMagick's temporary files are made in our folder.
    char name[MaxTextExtent] = {};
    // Creates the file, fills in its name and returns an open descriptor. Closing and
    // relinquishing it afterwards deletes the file, which would otherwise be found by the later
    // check for leftovers in this folder.
    const int file = MagickCore::AcquireUniqueFileResource(name);
    ASSERT_GE(file, 0);
    close(file);
    EXPECT_EQ(std::string(name).rfind(ImageLibraryFolder(), 0), 0u) << name;
    MagickCore::RelinquishUniqueFileResource(name);
}

// What counts is the content, not the extension: a JPEG named .png is read, whereas JBIG data,
// drawing commands, pixel text and a script are refused under the same name. Probing and encoding
// have to agree in each case.
TEST(ImageLibrary, ContentMustBeAFormatOfTheTable) {
    TempFolder folder;
    const std::string jpeg = JpegBytes(30, 20);
    struct Case {
        const char* name;
        std::string bytes;
        bool sound;
    };
    const Case cases[] = {
        {"jpeg-named.png", jpeg, true},  // a table format under another table name
        {"small.jbig", crafted::JbigHeader(64, 64), false},
        {"jbig-named.png", crafted::JbigHeader(64, 64), false},
        {"drawing.png", "viewbox 0 0 10 10\nfill red rectangle 0,0 5,5\n", false},  // MVG
        {"pixels.png", "# ImageMagick pixel enumeration: 2,1,255,srgb\n0,0: (255,0,0)\n", false},
        {"script.png",
         "<?xml version=\"1.0\"?><image><read filename=\"x.png\"/><write filename=\"y.png\"/>"
         "</image>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(folder / c.name, c.bytes);
        const ImageItem item = Probed(folder, folder / c.name);
        EXPECT_EQ(item.probed, c.sound);
        // The sound picture is 30 wide; -2 is the width a failed probe leaves.
        EXPECT_EQ(item.width, c.sound ? 30 : -2);
        const EncodeResult result =
            EncodeImageFile(folder / c.name, folder / (std::string(c.name) + ".jpg"), 55, "jpg");
        EXPECT_EQ(result.status, c.sound ? EncodeStatus::Ok : EncodeStatus::ImageError);
    }
    EXPECT_FALSE(fs::exists(folder / "y.png"));
}

// Watches a folder for any file in it being opened.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) {
        // Non-blocking, so that Touched can read until the queue is empty and then return instead
        // of waiting for the next event.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Deletion is watched too, for the coder that removes a file after reading it. Files in
        // subfolders would not be reported.
        inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_DELETE);
    }
    ~OpenWatch() { close(m_fd); }
    // Names of the files touched since the last call.
    std::vector<std::string> Touched() {
        std::vector<std::string> names;
        // Aligned because the bytes are read as inotify_event structures in place.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t length; (length = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + length;) {
                const auto* event = reinterpret_cast<inotify_event*>(p);
                // Events about the watched folder itself carry no name, so they get a placeholder.
                names.push_back(event->len ? event->name : "(folder)");
                // Events differ in size: the fixed header is followed by len bytes of padded name,
                // and the next event starts right after those.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd = -1;
};

// A TCP listener on the loopback interface that counts connection attempts.
class Listener {
public:
    // The address leaves the port at 0, so the kernel picks a free one and getsockname reads back
    // which. That way parallel runs do not compete for a fixed port.
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 8);
        socklen_t size = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_fd); }
    int Port() const { return m_port; }
    // Connections are not accepted, only noticed: the kernel completes them in the backlog, which
    // makes the socket readable. A waiting connection stays there, so after one case has
    // connected, the following ones report it as well.
    bool SomeoneConnected() const {
        pollfd entry{m_fd, POLLIN, 0};
        return poll(&entry, 1, 0) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Each drawing tries another way of pulling in something from outside: paths, file URLs, coder
// prefixes, HTTP, an "@" text and an XML entity. Four signs are watched: files being opened or
// deleted, a connection attempt, red in the thumbnail, and files left behind.
TEST(ImageLibrary, SvgReadsNothingOutsideItself) {
    TempFolder folder;
    // Kept apart from the working folder, so that writing drawings and thumbnails there does not
    // trigger the watch.
    TempFolder secrets;
    Magick::Image red(Magick::Geometry(8, 8), Magick::Color("red"));
    testimages::SaveImage(red, secrets / "secret.png", "PNG");
    WriteAll(secrets / "secret.txt", "top secret");
    WriteAll(secrets / "secret.msl", "<?xml version=\"1.0\"?><image><read filename=\"" +
                                         secrets / "secret.png" + "\"/></image>");
    testimages::SaveImage(red, secrets / "doomed.png", "PNG");
    Listener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/x.png";
    // The root element is left open on purpose; each case appends its own content and the closing
    // tag.
    const std::string open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
        "height=\"30\"><rect width=\"40\" height=\"30\" fill=\"blue\"/>";
    // The referenced picture would cover the whole blue rectangle, so loading a red one would
    // change the centre pixel.
    auto withImage = [&](const std::string& href) {
        return open + "<image x=\"0\" y=\"0\" width=\"40\" height=\"30\" xlink:href=\"" + href +
               "\"/></svg>";
    };
    struct Case {
        const char* name;
        std::string svg;
    };
    const Case cases[] = {
        {"plain.svg", open + "</svg>"},
        {"absolute.svg", withImage(secrets / "secret.png")},
        {"file-url.svg", withImage("file://" + secrets / "secret.png")},
        {"relative.svg", withImage("../" + secrets.path().filename().string() + "/secret.png")},
        {"text-coder.svg", withImage("text:" + secrets / "secret.txt")},
        {"msl-coder.svg", withImage("msl:" + secrets / "secret.msl")},
        {"ephemeral.svg", withImage("ephemeral:" + secrets / "doomed.png")},
        {"http.svg", withImage(url)},
        {"at-file.svg",
         open + "<text x=\"1\" y=\"20\">@" + secrets / "secret.txt" + "</text></svg>"},
        {"entity.svg", "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" +
                           secrets / "secret.txt" + "\">]>" + open +
                           "<text x=\"1\" y=\"20\">&x;</text></svg>"},
    };
    // Starts only after the files above have been written, because creating them would be recorded
    // as well.
    OpenWatch watch(secrets.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(folder / c.name, c.svg);
        const ImageItem item = Probed(folder, folder / c.name);
        // Both outcomes are accepted: drawing the picture without the reference, or refusing the
        // file altogether.
        if (item.probed) {
            EXPECT_EQ(item.width, 40);
            // Whatever was referenced, nothing red was drawn over the blue.
            const Magick::Image thumbnail = testimages::LoadImage(item.thumbnailPath);
            // The thumbnail keeps the size of 40 by 30, since small pictures are not enlarged, so
            // (20, 15) is its centre. JPEG alters colours slightly, hence a bound and not an exact
            // value.
            const Magick::ColorRGB centre = thumbnail.pixelColor(20, 15);
            EXPECT_LT(centre.red(), 0.3);
        } else {
            EXPECT_EQ(item.width, -2);
        }
        const EncodeResult result =
            EncodeImageFile(folder / c.name, folder / (std::string(c.name) + ".jpg"), 55, "jpg");
        EXPECT_EQ(result.status == EncodeStatus::Ok, item.probed) << result.message;
        // Touched empties the queue, so an event is charged to the case that caused it.
        EXPECT_TRUE(watch.Touched().empty());
        EXPECT_FALSE(listener.SomeoneConnected());
    }
    // Guards against an empty success: if SVG were refused altogether, the checks in the loop
    // would pass too.
    EXPECT_TRUE(Probed(folder, folder / "plain.svg").probed);
    EXPECT_TRUE(fs::exists(secrets / "doomed.png"));
    // The SVG renderer's own files are gone (and none went to $TMPDIR).
    EXPECT_TRUE(LeftInWorkFolder().empty());
    EXPECT_TRUE(MagickFilesInTmpdir().empty());
}

TEST(ImageLibrary, RefusesHeadersClaimingMoreThanTheLimitsBeforeDecoding) {
    // A child process of this test program probes each file from scratch, so its peak memory
    // shows what the probe allocated.
    TempFolder folder;
    const std::string jpeg = JpegBytes(64, 48);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cases exceed the limits in different ways. 40000x100 is only 4 million pixels, so it
    // tests the side length, while 30000x20000 has shorter sides but 600 million pixels. The JBIG
    // width is 2^31 + 48, which does not fit a signed 32-bit integer.
    const Case cases[] = {
        {"wide.jbig", crafted::JbigHeader(2147483696u, 1)},  // 68 bytes
        {"wide-jbig.png", crafted::JbigHeader(2147483696u, 1)},
        {"huge.png", crafted::PngHeaderOnly(60000, 60000)},
        {"wide.jpg", crafted::WithJpegFrameSize(jpeg, 40000, 100)},
        {"too-many-pixels.jpg", crafted::WithJpegFrameSize(jpeg, 30000, 20000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(folder / c.name, c.bytes);
        const std::string filter = "--gtest_filter=ImageLibraryChild.DISABLED_ProbesOneFile";
        // The link leads to the running test program itself, wherever it is installed. The child
        // test is disabled by name, so the filter alone would not run it.
        std::vector<std::string> args = {"/proc/self/exe", filter,
                                         "--gtest_also_run_disabled_tests"};
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which must therefore stay unchanged until the
        // spawn.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The path travels through the environment. The child receives its copy at the spawn, so
        // the variable can be removed directly afterwards.
        setenv("VX_PROBE_ONE", (folder / c.name).c_str(), 1);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ), 0);
        unsetenv("VX_PROBE_ONE");
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The test program exits with 0 only if its checks passed, so failures in the child,
        // including a crash, show up here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
}

// Meant to be started by the test above. Run without the variable, it fails at the first
// assertion.
TEST(ImageLibraryChild, DISABLED_ProbesOneFile) {
    const char* path = std::getenv("VX_PROBE_ONE");
    ASSERT_NE(path, nullptr);
    TempFolder folder;
    const ImageItem item = Probed(folder, path);
    EXPECT_EQ(item.width, -2);
    EXPECT_FALSE(item.probed);
    // The encoder opens the file on its own, so it has to refuse the size independently of the
    // probe.
    EXPECT_EQ(EncodeImageFile(path, folder / "out.jpg", 55, "jpg").status,
              EncodeStatus::ImageError);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's shadow memory would count here.)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this peak in kilobytes, so the bound is 256 MB. Decoding 60000x60000 would
    // need 3.6 GB even at one byte for each pixel, so a refusal that came after allocating would
    // be noticed.
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak kilobytes";
#endif
}

}  // namespace
