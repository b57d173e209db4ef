// A start in its own process, for the single-instance tests.
//   single_instance_helper FOLDER [PATH...]  a later start handing PATHs over: exits with the
//                                        outcome's code (0 presented, 1 first or stepped
//                                        aside, 3 no answer, 4 refused)
//   single_instance_helper --hold FOLDER the first instance: takes the guard, answers every
//                                        present request, prints "ready" and waits to be killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        SingleInstance guard(argv[2]);
        guard.onPresentRequest = [](std::vector<std::string>, SingleInstance::Answer answer) {
            answer();
        };
        if (guard.TryAcquire() != SingleInstance::Outcome::First) return 2;
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--hold] FOLDER [PATH...]\n", argv[0]);
        return 2;
    }
    SingleInstance guard(argv[1]);
    switch (guard.TryAcquire(std::vector<std::string>(argv + 2, argv + argc))) {
        case SingleInstance::Outcome::OtherAnswered:
            return 0;
        case SingleInstance::Outcome::OtherSilent:
            return 3;
        case SingleInstance::Outcome::OtherRefused:
            return 4;
        default:
            return 1;
    }
}
