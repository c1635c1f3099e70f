// qmpack: writes a game file from a description folder, or dumps one.
#include "Pack.h"

#include <cstdio>
#include <fstream>
#include <iterator>

static int Usage() {
    std::fprintf(stderr, "usage: qmpack pack DIR OUT.win\n       qmpack dump FILE\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    if (cmd == "pack" && argc == 4) {
        std::string error;
        if (!Pack_Directory(argv[2], argv[3], &error)) {
            std::fprintf(stderr, "qmpack: %s\n", error.c_str());
            return 1;
        }
        std::printf("qmpack: wrote %s\n", argv[3]);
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
