// qmref: writes the reference of the built-in functions, variables and
// constants (docs/functions.md) from the engine's registration tables.
#include "PackCompile.h"
#include "Reference.h"

#include "host/os/HostOs.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qmref FILE.md\n");
        return 2;
    }
    std::string text;
    {
        PackCompilerEngine engine;
        text = Reference_Text();
    }
    if (!HostOs_ReplaceFile(argv[1], text.data(), text.size())) {
        std::fprintf(stderr, "qmref: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("qmref: wrote %s\n", argv[1]);
    return 0;
}
