// Vexopress: batch image compressor.
#include <cstdio>
#include <string>

#include "app/AppRuntime.h"
#include "platform/IPlatform.h"
#include "platform/gtk/GtkPlatform.h"

int main(int argc, char** argv) {
    InitProcessValues();
    std::string error;
    std::unique_ptr<IPlatform> platform = GtkPlatform::TryCreate(argc, argv, error);
    if (!platform) {
        std::fprintf(stderr, "vexopress: %s\n", error.c_str());
        return 1;
    }
    SetPlatform(platform.get());
    int exitCode = 0;
    {
        AppRuntime runtime;
        switch (runtime.Start(error)) {
            case AppRuntime::StartResult::Failed:
                std::fprintf(stderr, "vexopress: %s\n", error.c_str());
                return 2;
            case AppRuntime::StartResult::EarlyExit:
                return 0;
            case AppRuntime::StartResult::InstanceSilent:
                return 1;
            case AppRuntime::StartResult::MainWindowShown:
                exitCode = runtime.Run();
                break;
        }
        runtime.Shutdown();
    }
    SetPlatform(nullptr);
    return exitCode;
}
