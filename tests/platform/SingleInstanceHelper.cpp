// A second start in its own process: exits 0 when it found the first instance (and asked it
// to present), 1 when it believed itself first, 2 on bad usage.
#include <cstdio>

#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    SingleInstance guard(argv[1]);
    return guard.TryAcquire() ? 1 : 0;
}
