// qmpack: writes a game file from a description folder, or dumps one.
#include "Pack.h"
#include "PackCompile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

static int Usage() {
    std::fprintf(stderr, "usage: qmpack pack [--source] DIR OUT.win\n       qmpack dump FILE\n");
    return 2;
}

// Every line of a message, each as "qmpack: LINE".
static void PrintError(const std::string& error) {
    size_t start = 0;
    while (start <= error.size()) {
        size_t end = error.find('\n', start);
        if (end == std::string::npos) end = error.size();
        std::fprintf(stderr, "qmpack: %.*s\n", int(end - start), error.c_str() + start);
        start = end + 1;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    if (cmd == "pack" && (argc == 4 || argc == 5)) {
        // Compiled code with its debug file is the default; "--bytecode"
        // says so again.
        const char* mode = argc == 5 ? argv[2] : "--bytecode";
        if (strcmp(mode, "--source") != 0 && strcmp(mode, "--bytecode") != 0) return Usage();
        const bool bytecode = strcmp(mode, "--bytecode") == 0;
        const char* dir = argv[argc - 2];
        const char* out = argv[argc - 1];
        PackOptions options;
        options.bytecode = bytecode;
        options.check = true;
        std::string error;
        bool packed;
        {
            PackCompilerEngine engine;
            packed = Pack_Directory(dir, out, &error, options);
        }
        if (!packed) {
            PrintError(error);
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
