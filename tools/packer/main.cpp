// qmpack: writes a game file from a description folder, or dumps one.
#include "Pack.h"
#include "PackCompile.h"

#include "base/Console.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

static int Usage() {
    std::fprintf(stderr, "usage: qmpack pack [--source] DIR OUT.win\n       qmpack dump FILE\n");
    return 2;
}

// Every line of a message, each as "qmpack: LINE"; the exit status for it.
static int Fail(const std::string& error) {
    size_t start = 0;
    while (start <= error.size()) {
        size_t end = error.find('\n', start);
        if (end == std::string::npos) end = error.size();
        std::fprintf(stderr, "qmpack: %.*s\n", int(end - start), error.c_str() + start);
        start = end + 1;
    }
    return 1;
}

static int Pack(const char* dir, const char* out, bool bytecode) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return Fail(std::string(dir) + ": no such folder");
    if (!fs::is_directory(dir, ec)) return Fail(std::string(dir) + ": not a folder");
    PackOptions options;
    options.bytecode = bytecode;
    options.check = true;
    std::string error;
    std::vector<std::string> warnings;
    bool packed;
    {
        PackCompilerEngine engine;
        packed = Pack_Directory(dir, out, &error, options, &warnings);
    }
    for (const std::string& warning : warnings) std::fprintf(stderr, "qmpack: %s\n", warning.c_str());
    if (!packed) return Fail(error);
    std::printf("qmpack: wrote %s\n", out);
    {
        const std::string debug = Pack_DebugFileName(out);
        if (debug.empty()) std::printf("qmpack: %s has no extension, so no debug file goes beside it\n", out);
        else std::printf("qmpack: wrote %s\n", debug.c_str());
    }
    return 0;
}

static int Dump(const char* file) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return Fail(std::string(file) + ": a folder, not a game file");
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + file);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(std::string("cannot read ") + file);
    std::fputs(Pack_Dump(data.data(), data.size()).c_str(), stdout);
    // The dump says so too; the exit status tells a script.
    if (data.size() < 8 || std::memcmp(data.data(), "FORM", 4) != 0)
        return Fail(std::string(file) + ": not a game file (no FORM container)");
    return 0;
}

int main(int argc, char** argv) {
    // What goes wrong inside the engine while it compiles is said as ours.
    Console_SetProgramName("qmpack");
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    try {
        if (cmd == "pack" && (argc == 4 || argc == 5)) {
            // Compiled code with its debug file is the default; "--bytecode"
            // says so again.
            const char* mode = argc == 5 ? argv[2] : "--bytecode";
            if (strcmp(mode, "--source") != 0 && strcmp(mode, "--bytecode") != 0) return Usage();
            return Pack(argv[argc - 2], argv[argc - 1], strcmp(mode, "--bytecode") == 0);
        }
        if (cmd == "dump" && argc == 3) return Dump(argv[2]);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return Usage();
}
