#include "app/AppRuntime.h"

#include <dlfcn.h>

#include <cstdio>

#include "app/NamedIdTable.h"
#include "engine/TemporaryFileJournal.h"
#include "engine/WindowMessages.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/FolderCleanup.h"
#include "platform/IPlatform.h"
#include "platform/InstanceRequest.h"
#include "platform/SingleInstance.h"
#include "platform/WindowThreadScheduling.h"
#include "res/EmbeddedResources.h"
#include "toolkit/ComponentLoader.h"
#include "toolkit/SApplication.h"
#include "toolkit/SGifPlayer.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SImgCanvas.h"
#include "toolkit/SMenu.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/SSkinGif.h"
#include "ui/CMainDlg.h"
#include "ui/DataFolderNotice.h"
#include "ui/TipDlg.h"
#include "update/UpdateState.h"

namespace {

// Every loop level that waits for the user ends as if dismissed: each modal dialog of ours
// is closed the way the desktop closes it (its own "no answer"), a popup menu is dismissed.
// (The platform cancels its native dialogs itself.)
void EndModalLoops() {
    for (SHostWnd* host : SMessageLoop::LiveHosts()) {
        auto* dialog = dynamic_cast<SHostDialog*>(host);
        if (dialog && dialog->IsModalRunning()) dialog->SendMessage(WM_CLOSE, 0, 0);
    }
    if (SMenu* menu = SMenu::GetTrackingMenu()) menu->EndMenu(0);
}

}  // namespace

void InitProcessValues() {
    // The settings are read from config.ini beside the executable, so the executable's folder
    // becomes the current directory first.
    SetCurrentDirToExeFolder();
    InitAppFolders();
    InitUpdateState();
    // Called on the thread that will serve the window.
    RequestShortSlicesForWindowThread();
}

AppRuntime::AppRuntime() = default;

AppRuntime::~AppRuntime() {
    Shutdown();
}

AppRuntime::StartResult AppRuntime::Start(std::string& error) {
    m_loaders = std::make_unique<ComponentLoaderSet>();
    SetCurrentDirToExeFolder();

    // The toolkit cannot draw without its two modules: stop with the reason.
    if (!m_loaders->CreateRenderFactory(&m_renderFactory)) {
        error = "cannot load the render module: " + m_loaders->LastError();
        return StartResult::Failed;
    }
    if (!m_loaders->CreateImgDecoderFactory(&m_decoderFactory)) {
        error = "cannot load the image decoder module: " + m_loaders->LastError();
        return StartResult::Failed;
    }
    m_renderFactory->SetImgDecoderFactory(m_decoderFactory);

    m_app = new SApplication(m_renderFactory, nullptr, "SOUIHOST", new SObjectDefaultRegister());
    m_app->RegisterWindowClass<SImgCanvas>(false);
    m_app->RegisterWindowClass<SGifPlayer>(false);
    m_app->RegisterSkinClass<SSkinGif>(false);

    // The toolkit's optional module of built-in resources: skipped silently when absent.
    std::string sysModule = ExecutableFolder() + "vexopress-sys-resource.so";
    if (void* module = dlopen(sysModule.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        using GetTable = const SEmbeddedResourceEntry* (*)(size_t*);
        if (auto table = reinterpret_cast<GetTable>(dlsym(module, "SysResourceTable"))) {
            size_t count = 0;
            const SEmbeddedResourceEntry* entries = table(&count);
            IResProvider* sys = CreateEmbeddedResProvider(entries, count);
            m_app->LoadSystemNamedResource(sys);
            sys->Release();
        }
    }

    size_t count = 0;
    const EmbeddedResource* resources = VxEmbeddedResources(&count);
    static_assert(sizeof(EmbeddedResource) == sizeof(SEmbeddedResourceEntry));
    m_resProvider = CreateEmbeddedResProvider(
        reinterpret_cast<const SEmbeddedResourceEntry*>(resources), count);

    if (useSingleInstance) {
        StartResult result = StartResult::EarlyExit;
        if (!GuardInstance(result)) return result;
    }

    // Only now, as the one running instance, may the files an earlier run left half-written be
    // removed: another instance's would still be in use.
    SetUpTemporaryFileJournal();

    // Only the running instance gets here, so emptying ImageMagick's folder touches no other
    // run's files. Without our policy no image is read; the window still opens. Without a
    // usable data folder ImageMagick gets a private folder of its own.
    InitImageLibrary({AppFoldersUsable() ? g_tempFolder + "magick/" : std::string(), {}});
    m_app->InitXmlNamedID(kNamedIdTable, kNamedIdCount, true);
    // The update check connects while the toolkit loads the resources, and is joined right
    // before the offer. It starts only now: the image library's set-up changes environment
    // variables, which the network libraries read on the check's thread.
    m_updateCheck.Start();
    m_app->AddResProvider(m_resProvider, "uidef:xml_init");

    m_updateCheck.Wait();
    if (g_updateAvailable && OfferUpdateAtStart()) return StartResult::EarlyExit;

    m_mainDlg = std::make_unique<CMainDlg>();
    if (!m_mainDlg->Create(nullptr, 0, 0, 0, 0)) {
        error = "cannot create the main window from its layout";
        return StartResult::Failed;
    }
    m_mainDlg->SendMessage(WM_INITDIALOG, 0, 0);
    m_mainDlg->CenterWindow(m_mainDlg->m_hWnd);
    m_mainDlg->ShowWindow(SW_SHOWNORMAL);
    CMainDlg* dlg = m_mainDlg.get();
    if (!initialPaths.empty()) {
        // From the loop, so that the window is up before any message about a refused file.
        SMessageLoop::PostTask([dlg, paths = initialPaths]() mutable {
            if (SMessageLoop::IsLiveHost(dlg)) dlg->QueuePaths(std::move(paths));
        });
    }
    if (m_instance) {
        // A later start asks this one to show its window and add its paths; the request
        // arrives on the listener thread, and the answer goes back once the window thread has
        // shown the window and taken the paths (before adding them: their messages may wait
        // for the user). Requests that came during start-up are handed over here, after this
        // start's own paths.
        m_instance->onPresentRequest = [dlg](std::vector<std::string> paths,
                                             SingleInstance::Answer answer) {
            SMessageLoop::PostTask([dlg, paths = std::move(paths), answer]() mutable {
                if (!SMessageLoop::IsLiveHost(dlg)) return;
                dlg->SendMessage(UM_PRESENT, 0, 0);
                answer();
                if (!paths.empty()) dlg->QueuePaths(std::move(paths));
            });
        };
    }
    // From here on a logout or kill ends the program through its own shutdown.
    GetPlatform()->SetQuitSignalHandler([this](int) { OnQuitSignal(); });
    m_watchingSignals = true;
    // Said once, over the shown window; the program runs on without thumbnails.
    if (!AppFoldersUsable())
        ShowDataFolderNotice(m_mainDlg->GetNative(), g_appFoldersProblem, g_appDataFolder);
    return StartResult::MainWindowShown;
}

void AppRuntime::SetUpTemporaryFileJournal() {
    // Without the guard in hand (a start that went on without it) another run may be writing
    // the files its journal names, and two runs cannot share one journal: this run keeps none
    // and touches none.
    const bool soleInstance = !useSingleInstance || m_instance != nullptr;
    if (!AppFoldersUsable() || !soleInstance) {
        SetTemporaryFileJournal({});
        return;
    }
    const std::string journal = g_appDataFolder + kTemporaryFileJournalName;
    RemoveJournaledLeftovers(journal);
    SetTemporaryFileJournal(journal);
}

bool AppRuntime::GuardInstance(StartResult& result) {
    m_instance = std::make_unique<SingleInstance>();
    // The paths go over only when the running instance takes them as they are; else the
    // window is still brought to the front, and this start says what became of them.
    const std::string handOverProblem = HandOverProblem(initialPaths);
    const std::vector<std::string> none;
    switch (m_instance->TryAcquire(handOverProblem.empty() ? initialPaths : none)) {
        case SingleInstance::Outcome::First:
            if (!m_instance->Notice().empty())
                std::fprintf(stderr, "vexopress: warning: %s\n", m_instance->Notice().c_str());
            // No other instance runs: what is left in the temporary folder belongs to an
            // earlier run that did not end in order (killed, crashed, power lost). Subfolders
            // are left to their owners, which empty them themselves.
            RemoveFilesInFolder(g_tempFolder);
            return true;
        case SingleInstance::Outcome::SteppedAside:
            // Whether another instance runs is unknown, so its thumbnails are left alone.
            std::fprintf(stderr,
                         "vexopress: warning: running without the single-instance guard: %s\n",
                         m_instance->LastError().c_str());
            m_instance.reset();
            return true;
        case SingleInstance::Outcome::OtherAnswered:
            result = StartResult::EarlyExit;
            if (!handOverProblem.empty()) {
                std::fprintf(stderr,
                             "vexopress: %s; the running window was brought to the front "
                             "without them\n",
                             handOverProblem.c_str());
                result = StartResult::PathsNotHandedOver;
            }
            return false;
        case SingleInstance::Outcome::OtherRefused:
            std::fprintf(stderr, "vexopress: %s; not starting another instance\n",
                         m_instance->LastError().c_str());
            result = StartResult::PathsNotHandedOver;
            return false;
        case SingleInstance::Outcome::OtherSilent:
            std::fprintf(stderr, "vexopress: %s; not starting another instance\n",
                         m_instance->LastError().c_str());
            GetPlatform()->MessageBox(
                nullptr,
                "程序已经在运行，但没有响应！\n请稍后再试，或结束正在运行的程序后重新打开。",
                "提示", MB_OK | MB_ICONERROR);
            result = StartResult::InstanceSilent;
            return false;
    }
    return true;
}

void AppRuntime::OnQuitSignal() {
    if (m_quitRequested || m_shutDown || !m_mainDlg) return;
    m_quitRequested = true;
    // A running batch stops before its next image; the image in hand is finished first, so
    // no temporary file is left beside it.
    m_mainDlg->m_running = false;
    // The close runs from the outermost loop level, once everything waiting for the user has
    // given up (Run takes over from there).
    EndModalLoops();
    m_app->PostQuitMessage(0);
}

bool AppRuntime::OfferUpdateAtStart() {
    TipDlg offer("发现新版本，是否立即升级到最新版本?", g_releaseNotes, "", "", "下载更新", "取消",
                 "更新");
    if (offer.DoModal(nullptr) != 1) return false;
    StartUpdater();
    return true;
}

int AppRuntime::Run() {
    const int exitCode = m_quitRequested ? 0 : m_app->Run(m_mainDlg->m_hWnd);
    if (!m_quitRequested) return exitCode;
    // The same close as the window's close button: it waits for the running event, clears
    // the list (deleting its thumbnails) and destroys the window, which ends this loop.
    if (m_mainDlg->IsWindow()) m_mainDlg->SendMessage(WM_CLOSE, 0, 0);
    if (m_mainDlg->IsWindow()) m_app->Run(m_mainDlg->m_hWnd);
    return 0;
}

void AppRuntime::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    m_updateCheck.Wait();
    if (m_instance) {
        m_instance->onPresentRequest = nullptr;
        m_instance->Shutdown();
    }
    // A worker may still be inside a send to the window: serve it until it has finished
    // before the objects it uses go away.
    if (m_app) m_app->DrainWorkers();
    m_mainDlg.reset();
    delete m_app;
    m_app = nullptr;
    if (m_resProvider) m_resProvider->Release();
    m_resProvider = nullptr;
    if (m_renderFactory) m_renderFactory->Release();
    m_renderFactory = nullptr;
    if (m_decoderFactory) m_decoderFactory->Release();
    m_decoderFactory = nullptr;
    m_loaders.reset();
    // After the last image: ImageMagick's temporary files go with the run.
    ShutdownImageLibrary();
    // Signals keep being caught (and ignored) until the shutdown is complete.
    if (m_watchingSignals && GetPlatform()) GetPlatform()->SetQuitSignalHandler(nullptr);
    m_watchingSignals = false;
}
