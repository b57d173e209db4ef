/*
 * Starts the program for each test in a fresh temporary home on a headless platform and takes it
 * down again afterwards. SetUp prepares the environment variables and ImageMagick, installs the
 * platform, and then starts the runtime, which yields the main window that the helpers act on.
 * Clicks and waiting go through the headless driver, which pumps the message loop; nothing queued
 * runs unless a test pumps. Test files land in the temporary folder, while snapshots go to the
 * build tree and outlive the test.
 */
#include "tests/support/AppFixture.h"

#include <Magick++.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/IPlatform.h"
#include "toolkit/SMessageLoop.h"

namespace fs = std::filesystem;

namespace {

// ImageMagick is configured once per process: the first start-up decides its folder, which
// outlives the tests' own folders. Besides the program's rights, the fixtures draw canvases,
// save test pictures and compare snapshots by path.
void InitImageLibraryForTests() {
    // The initialiser of a static runs once, so every later test gets the same folder. mkdtemp
    // replaces the X characters in place, which is why it is handed the string's own buffer; if it
    // fails, the folder stays empty.
    static const std::string folder = [] {
        std::string pattern = "/tmp/vexopress-magick-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return std::string();
        // atexit takes a plain function pointer, so this lambda cannot capture the path and asks
        // ImageLibraryFolder() for it instead.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(ImageLibraryFolder(), ignored);
        });
        return pattern;
    }();
    ExtraCoderRights rights;
    rights.read = {"XC", "CANVAS", "GRADIENT", "PLASMA"};
    rights.write = {"PNG", "GIF", "TIFF", "TIF", "TGA", "BMP", "WEBP", "PPM"};
    // The first pattern must keep matching the folder template in SetUp, because MakeImage writes
    // its pictures there by path.
    rights.paths = {"/tmp/vexopress-test-*", SnapshotFolder() + "/*"};
    InitImageLibrary({folder, rights});
}

}  // namespace

std::string SnapshotFolder() {
    std::string folder = std::string(VX_BINARY_DIR) + "/test-snapshots";
    fs::create_directories(folder);
    return folder;
}

double PngDifference(const std::string& a, const std::string& b, int channelTolerance) {
    try {
        // Read as bytes: ImageMagick opens no file outside its own folder.
        auto load = [](const std::string& path) {
            std::ifstream file(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
            return Magick::Image(Magick::Blob(bytes.data(), bytes.size()));
        };
        Magick::Image left = load(a), right = load(b);
        if (left.columns() != right.columns() || left.rows() != right.rows()) return 1.0;
        size_t w = left.columns(), h = left.rows(), differing = 0;
        const Magick::PixelPacket* p = left.getConstPixels(0, 0, w, h);
        std::vector<Magick::PixelPacket> copy(p, p + w * h);
        const Magick::PixelPacket* q = right.getConstPixels(0, 0, w, h);
        // Scales an 8-bit tolerance to 16-bit channels: 255 * 257 = 65535, so the default of 24
        // becomes 6168.
        int tolerance = channelTolerance * 257;
        for (size_t i = 0; i < w * h; ++i) {
            auto diff = [&](int x, int y) { return std::abs(x - y) > tolerance; };
            // A pixel counts once, however many of its channels differ.
            if (diff(copy[i].red, q[i].red) || diff(copy[i].green, q[i].green) ||
                diff(copy[i].blue, q[i].blue) || diff(copy[i].opacity, q[i].opacity))
                ++differing;
        }
        return double(differing) / double(w * h);
    } catch (const Magick::Exception&) {
        return 1.0;
    }
}

void AppFixture::SetUp() {
    char pattern[] = "/tmp/vexopress-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_tempDir = pattern;
    // The variables are set before the start-up calls below. The last argument makes each test
    // overwrite the values of the one before.
    setenv("XDG_DATA_HOME", (m_tempDir + "/data").c_str(), 1);
    fs::create_directories(m_tempDir + "/data");
    setenv("HOME", m_tempDir.c_str(), 1);
    setenv("VEXOPRESS_UPDATE_CHECK", checkForUpdates ? "1" : "0", 1);
    PrepareEnvironment();
    InitProcessValues();
    InitImageLibraryForTests();

    m_platform = std::make_unique<HeadlessPlatform>();
    platform = m_platform.get();
    m_driver = std::make_unique<HeadlessDriver>(*platform);
    SetPlatform(platform);
    // The platform is installed and the driver exists, but the runtime does not yet, so prompts
    // raised during Start can already find their answers.
    BeforeStart();
    m_runtime = std::make_unique<AppRuntime>();
    m_runtime->useSingleInstance = false;
    std::string error;
    ASSERT_EQ(m_runtime->Start(error), AppRuntime::StartResult::MainWindowShown) << error;
    dlg = m_runtime->MainDlg();
    ASSERT_NE(dlg, nullptr);
}

void AppFixture::TearDown() {
    // Takes things down in reverse order. The runtime shuts down while its platform is still
    // installed, and the driver, built on a reference to the platform, goes before it. The null
    // check covers a SetUp that stopped early.
    if (m_runtime) m_runtime->Shutdown();
    m_runtime.reset();
    SetPlatform(nullptr);
    m_driver.reset();
    m_platform.reset();
    std::error_code ec;
    // The path is empty when SetUp could not create the folder, and then there is nothing to
    // remove.
    if (!m_tempDir.empty()) fs::remove_all(m_tempDir, ec);
}

void AppFixture::ClickWindow(SWindow* control) {
    ASSERT_NE(control, nullptr);
    SHostWnd* host = control->GetHost();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(m_driver->Click(host, control)) << m_driver->LastError();
}

void AppFixture::Click(const std::string& name, SHostWnd* host) {
    if (!host) host = dlg;
    SWindow* control = host->FindChildByName(name);
    ASSERT_NE(control, nullptr) << "no control named " << name;
    ClickWindow(control);
}

// Sends a single move event straight to the host at the control's centre; no button is pressed.
void AppFixture::Hover(SWindow* control) {
    SHostWnd* host = control->GetHost();
    CPoint centre;
    ASSERT_TRUE(m_driver->ControlCentre(host, control, centre)) << m_driver->LastError();
    SMouseEvent ev;
    ev.kind = SMouseEvent::Move;
    ev.pt = centre;
    host->OnNativeMouse(ev);
}

bool AppFixture::PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    return m_driver->PumpUntil(condition, timeoutMs);
}

void AppFixture::Pump(int ms) {
    // The condition never holds, so the loop runs for the whole time.
    PumpUntil([] { return false; }, ms);
}

bool AppFixture::WaitQueueIdle(int timeoutMs) {
    return PumpUntil(
        [&] {
            // A window without an event manager counts as idle. Otherwise an empty queue is not
            // enough, since the manager may still be busy.
            return !dlg->m_evtManager ||
                   (dlg->m_evtManager->Empty() && !dlg->m_evtManager->IsBusy());
        },
        timeoutMs);
}

std::vector<SHostWnd*> AppFixture::HostsWithLayout(const std::string& layoutName) const {
    std::vector<SHostWnd*> out;
    for (SHostWnd* host : SMessageLoop::LiveHosts())
        if (host->GetLayoutName() == layoutName) out.push_back(host);
    return out;
}

std::string AppFixture::SaveSnapshot(SHostWnd* host, const std::string& name) const {
    std::string path = SnapshotFolder() + "/" + name + ".png";
    IRenderTarget* picture = host->Render();
    EXPECT_NE(picture, nullptr);
    if (picture) {
        EXPECT_TRUE(picture->SavePng(path));
    }
    return path;
}

std::string AppFixture::MakeImage(const std::string& relativePath, int width, int height,
                                  const std::string& color) const {
    std::string path = TempPath(relativePath);
    // Creates the parent folders first, so relativePath may contain subfolders that do not exist
    // yet.
    fs::create_directories(fs::path(path).parent_path());
    Magick::Image image{Magick::Geometry(size_t(width), size_t(height)), Magick::Color(color)};
    image.write(path);
    return path;
}

std::string AppFixture::MakeFile(const std::string& relativePath, const std::string& bytes) const {
    std::string path = TempPath(relativePath);
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
