// qmpack: writes a game file from a description folder, or dumps one.
#include "Pack.h"
#include "PackCompile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

static int Usage() {
    std::fprintf(stderr, "usage: qmpack pack [--bytecode] DIR OUT.win\n       qmpack dump FILE\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    const bool bytecode = argc == 5 && std::string(argv[2]) == "--bytecode";
    if (cmd == "pack" && (argc == 4 || bytecode)) {
        const char* dir = argv[argc - 2];
        const char* out = argv[argc - 1];
        PackOptions options;
        options.bytecode = bytecode;
        std::string error;
        bool packed;
        if (bytecode) {
            PackCompilerEngine engine;
            packed = Pack_Directory(dir, out, &error, options);
        } else {
            packed = Pack_Directory(dir, out, &error, options);
        }
        if (!packed) {
            std::fprintf(stderr, "qmpack: %s\n", error.c_str());
            return 1;
        }
        std::printf("qmpack: wrote %s\n", out);
        if (bytecode) {
            const std::string debug = Pack_DebugFileName(out);
            if (debug.empty()) std::printf("qmpack: %s has no extension, so no debug file goes beside it\n", out);
            else std::printf("qmpack: wrote %s\n", debug.c_str());
        }
        return 0;
    }
    if (cmd == "dump" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qmpack: cannot read %s\n", argv[2]);
            return 1;
        }
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fputs(Pack_Dump(data.data(), data.size()).c_str(), stdout);
        return 0;
    }
    return Usage();
}
