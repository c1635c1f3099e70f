// qmpack: writes a game file from a description folder, or dumps one.
#include "Pack.h"
#include "PackCompile.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

static int Usage() {
    std::fprintf(stderr, "usage: qmpack pack [--bytecode] DIR OUT.win\n       qmpack dump FILE\n");
    return 2;
}

static int Fail(const std::string& message) {
    std::fprintf(stderr, "qmpack: %s\n", message.c_str());
    return 1;
}

static int Pack(const char* dir, const char* out, bool bytecode) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return Fail(std::string(dir) + ": no such folder");
    if (!fs::is_directory(dir, ec)) return Fail(std::string(dir) + ": not a folder");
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
    if (!packed) return Fail(error);
    std::printf("qmpack: wrote %s\n", out);
    if (bytecode) {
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
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    const bool bytecode = argc == 5 && std::string(argv[2]) == "--bytecode";
    try {
        if (cmd == "pack" && (argc == 4 || bytecode)) return Pack(argv[argc - 2], argv[argc - 1], bytecode);
        if (cmd == "dump" && argc == 3) return Dump(argv[2]);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return Usage();
}
