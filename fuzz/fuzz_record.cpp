// libFuzzer target for input playback: a record file of any length is read
// one record a frame as the program does, and the decoded state, encoded and
// decoded again, is a fixed point.
#include "shell/Shell_State.h"
#include "shell/IO_Main.h"
#include "shell/IO_Record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_record_" + std::to_string(getpid());
    if (size > 8 * size_t(IO_RECORD_SIZE)) return 0;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    Shell_State.input.game = {};
    IO_OpenRecordFile(false, true, path.c_str());
    for (size_t frame = 0; frame * IO_RECORD_SIZE < size; ++frame) IO_ReadRecord();
    IO_CloseRecordFile();
    remove(path.c_str());

    static uint8_t once[IO_RECORD_SIZE];
    static uint8_t twice[IO_RECORD_SIZE];
    IO_EncodeRecord(once);
    IO_DecodeRecord(once, IO_RECORD_SIZE);
    IO_EncodeRecord(twice);
    if (memcmp(once, twice, IO_RECORD_SIZE) != 0) abort();
    return 0;
}
