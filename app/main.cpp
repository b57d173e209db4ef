// Vexopress: batch image compressor.
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppRuntime.h"
#include "app/BatchCommand.h"
#include "app/CommandLine.h"
#include "platform/IPlatform.h"
#include "platform/gtk/GtkPlatform.h"

int main(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    switch (commandLine.mode) {
        case CommandLine::Mode::Help:
        case CommandLine::Mode::Version:
            std::fputs(commandLine.text.c_str(), stdout);
            return 0;
        case CommandLine::Mode::UsageError:
            std::fputs(commandLine.text.c_str(), stderr);
            return CommandLine::kUsageErrorExit;
        case CommandLine::Mode::Batch:
            // No window, no display: the batch runs here and ends the program.
            return RunBatchCommand(commandLine);
        case CommandLine::Mode::Window:
            break;
    }

    // Relative paths mean the folder the program was started from: resolved before start-up
    // makes the executable's folder the current one.
    std::vector<std::string> paths;
    const std::string startFolder = CurrentFolder();
    for (const std::string& argument : commandLine.paths) {
        std::string path, problem;
        if (AbsolutePathOf(argument, startFolder, path, problem))
            paths.push_back(path);
        else
            std::fprintf(stderr, "vexopress: %s\n", problem.c_str());
    }

    InitProcessValues();
    std::string error;
    // GTK reads only the program's name: every argument was ours.
    int gtkArgc = 1;
    char** gtkArgv = argv;
    std::unique_ptr<IPlatform> platform = GtkPlatform::TryCreate(gtkArgc, gtkArgv, error);
    if (!platform) {
        std::fprintf(stderr, "vexopress: %s\n", error.c_str());
        return 1;
    }
    SetPlatform(platform.get());
    int exitCode = 0;
    {
        AppRuntime runtime;
        runtime.initialPaths = paths;
        switch (runtime.Start(error)) {
            case AppRuntime::StartResult::Failed:
                std::fprintf(stderr, "vexopress: %s\n", error.c_str());
                return 2;
            case AppRuntime::StartResult::EarlyExit:
                return 0;
            case AppRuntime::StartResult::InstanceSilent:
            case AppRuntime::StartResult::PathsNotHandedOver:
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
