#pragma once
// The program's lifetime: start-up up to the shown main window, the message loop, and
// shutdown in order. main() runs it on the desktop host; integration tests run it in-process
// on the headless host.
#include <memory>
#include <string>
#include <vector>

#include "base/ObjRef.h"
#include "update/UpdateState.h"

class CMainDlg;
class ComponentLoaderSet;
class SApplication;
class SingleInstance;
struct IRenderFactory;
struct IImgDecoderFactory;
struct IResProvider;

// Values set up before start-up: version values and settings, the executable's folder as
// current directory, the application folders; the calling thread, which serves the window,
// asks for short time slices.
void InitProcessValues();

// The journal of temporary files being written, inside the application folder.
inline constexpr const char* kTemporaryFileJournalName = "temporary-files.journal";

class AppRuntime {
public:
    enum class StartResult {
        MainWindowShown,     // run the loop next
        EarlyExit,           // a second instance, or the update accepted: exit 0
        Failed,              // a module or the resources could not be loaded: see error
        InstanceSilent,      // another instance runs but did not answer: the user was told; exit 1
        PathsNotHandedOver,  // another instance runs but did not take the paths: said; exit 1
    };

    AppRuntime();
    ~AppRuntime();

    // Whether start-up takes the single-instance guard (tests run several in one process).
    bool useSingleInstance = true;
    // Full paths to add to the list once the window shows, as a drop of them would; as a
    // later start, handed to the running instance instead.
    std::vector<std::string> initialPaths;

    StartResult Start(std::string& error);
    // Runs the message loop until the main window is destroyed; returns the exit code. A quit
    // signal (SIGTERM, SIGINT, SIGHUP) closes the window the way its close button does,
    // after a running batch has stopped between two images, and gives 0.
    int Run();
    // Shuts down in order; waits for workers that may still send messages.
    void Shutdown();

    CMainDlg* MainDlg() const { return m_mainDlg.get(); }
    SApplication* App() const { return m_app; }

private:
    bool OfferUpdateAtStart();
    // Removes what a killed run left half-written (as its journal says) and starts a new one.
    void SetUpTemporaryFileJournal();
    // The single-instance guard: false when this start must end (see `result`).
    bool GuardInstance(StartResult& result);
    void OnQuitSignal();

    bool m_quitRequested = false;
    bool m_watchingSignals = false;
    std::unique_ptr<ComponentLoaderSet> m_loaders;
    IRenderFactory* m_renderFactory = nullptr;
    IImgDecoderFactory* m_decoderFactory = nullptr;
    SApplication* m_app = nullptr;
    IResProvider* m_resProvider = nullptr;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<CMainDlg> m_mainDlg;
    UpdateCheckThread m_updateCheck;
    bool m_shutDown = false;
};
