// libFuzzer target for the highscore file reader: any file leaves a whole
// table, and the table written back reads to the same names and scores.
#include "world/Run_Score.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string TempPath(const char* what) {
    return std::string("/tmp/fuzz_highscore_") + std::to_string(getpid()) + "_" + what;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// An entry read with an empty name holds none.
std::string NameAt(int32_t position) {
    const char* name = Run_Score_Name(position);
    return name != nullptr ? name : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = TempPath("in");
    static const std::string out = TempPath("out");
    if (size > 65536) return 0;
    WriteBytes(in, data, size);
    Run_Score_Init();
    Run_Score_ReadFile(in.c_str());
    std::string names[kScoreEntries];
    int32_t scores[kScoreEntries];
    for (int32_t i = 0; i < kScoreEntries; ++i) {
        names[i] = NameAt(i + 1);
        scores[i] = Run_Score_Value(i + 1);
    }
    Run_Score_WriteFile(out.c_str());
    Run_Score_Init();
    Run_Score_ReadFile(out.c_str());
    for (int32_t i = 0; i < kScoreEntries; ++i)
        if (names[i] != NameAt(i + 1) || scores[i] != Run_Score_Value(i + 1)) {
            fprintf(stderr, "entry %d: <%s> %d read back as <%s> %d\n", i + 1, names[i].c_str(), scores[i],
                    NameAt(i + 1).c_str(), Run_Score_Value(i + 1));
            abort();
        }
    Run_Score_Free();
    remove(in.c_str());
    remove(out.c_str());
    return 0;
}
