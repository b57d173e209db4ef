// The program started a second time, as its own process, for SecondInstanceTest. Exit status:
// 0 when the start ended early (the first instance was asked to present its window), 1 when
// it did not, 2 when it created a window anyway.
#include <cstdlib>

#include "app/AppRuntime.h"
#include "platform/IPlatform.h"
#include "platform/headless/HeadlessPlatform.h"
#include "ui/CMainDlg.h"

int main() {
    InitProcessValues();
    HeadlessPlatform platform;
    SetPlatform(&platform);
    int status = 3;
    {
        AppRuntime runtime;
        std::string error;
        AppRuntime::StartResult result = runtime.Start(error);
        status = result == AppRuntime::StartResult::EarlyExit ? 0 : 1;
        // A second start creates no window at all.
        if (runtime.MainDlg() != nullptr) status = 2;
        runtime.Shutdown();
    }
    SetPlatform(nullptr);
    std::_Exit(status);
}
