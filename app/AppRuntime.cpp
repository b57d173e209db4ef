#include "app/AppRuntime.h"

#include <dlfcn.h>

#include "app/NamedIdTable.h"
#include "engine/WindowMessages.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/IPlatform.h"
#include "platform/SingleInstance.h"
#include "res/EmbeddedResources.h"
#include "toolkit/ComponentLoader.h"
#include "toolkit/SApplication.h"
#include "toolkit/SGifPlayer.h"
#include "toolkit/SImgCanvas.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/SSkinGif.h"
#include "ui/CMainDlg.h"
#include "ui/TipDlg.h"
#include "update/UpdateState.h"

void InitProcessValues() {
    // The settings are read from config.ini beside the executable, so the executable's folder
    // becomes the current directory first.
    SetCurrentDirToExeFolder();
    InitAppFolders();
    InitUpdateState();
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
        m_instance = std::make_unique<SingleInstance>();
        if (!m_instance->TryAcquire()) return StartResult::EarlyExit;
    }

    // Only the running instance gets here, so emptying ImageMagick's folder touches no other
    // run's files. Without our policy no image is read; the window still opens.
    InitImageLibrary({g_tempFolder + "magick/", {}});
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
    if (m_instance) {
        // A later start asks this one to show its window; the request arrives on the
        // listener thread and is handed to the window thread as a message.
        CMainDlg* dlg = m_mainDlg.get();
        m_instance->onPresentRequest = [dlg] { dlg->PostMessage(UM_PRESENT, 0, 0); };
    }
    m_mainDlg->SendMessage(WM_INITDIALOG, 0, 0);
    m_mainDlg->CenterWindow(m_mainDlg->m_hWnd);
    m_mainDlg->ShowWindow(SW_SHOWNORMAL);
    if (!initialPaths.empty()) {
        // From the loop, so that the window is up before any message about a refused file.
        CMainDlg* dlg = m_mainDlg.get();
        SMessageLoop::PostTask([dlg, paths = initialPaths] {
            if (SMessageLoop::IsLiveHost(dlg)) dlg->OpenPaths(paths);
        });
    }
    return StartResult::MainWindowShown;
}

bool AppRuntime::OfferUpdateAtStart() {
    TipDlg offer("发现新版本，是否立即升级到最新版本?", g_releaseNotes, "", "", "下载更新", "取消",
                 "更新");
    if (offer.DoModal(nullptr) != 1) return false;
    StartUpdater();
    return true;
}

int AppRuntime::Run() {
    return m_app->Run(m_mainDlg->m_hWnd);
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
}
