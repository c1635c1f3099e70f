// The input record file: one fixed-size record of the game side per frame,
// fields written one by one in little-endian order so the file is the same
// on every machine. Each record is written as it is made, with nothing held
// back, so a run that dies still leaves every frame it played on disk.
#include "shell/IO_Record.h"

#include "base/Console.h"
#include "base/Paths.h"
#include "host/os/HostOs.h"
#include "shell/IO_Main.h"
#include "shell/Shell_State.h"

#include <cstring>

namespace {

IORecordState& State() { return Shell_State.record; }

// Writes fields in order into a record buffer.
struct RecordWriter {
    uint8_t* at;
    void Bytes(const uint8_t* data, size_t n) {
        std::memcpy(at, data, n);
        at += n;
    }
    void U16(uint16_t v) {
        *at++ = static_cast<uint8_t>(v);
        *at++ = static_cast<uint8_t>(v >> 8);
    }
    void I32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int32_t shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(u >> shift);
    }
};

// Reads fields in the same order from a whole record.
struct RecordReader {
    const uint8_t* at;
    void Bytes(uint8_t* data, size_t n) {
        std::memcpy(data, at, n);
        at += n;
    }
    uint16_t U16() {
        const auto v = static_cast<uint16_t>(at[0] | (at[1] << 8));
        at += 2;
        return v;
    }
    int32_t I32() {
        uint32_t u = 0;
        for (int32_t i = 3; i >= 0; --i) u = (u << 8) | at[i];
        at += 4;
        return static_cast<int32_t>(u);
    }
};

// The one field order, shared by both directions so they cannot drift apart.
template <typename Io>
void Fields(IOGameState& g, Io& io);

template <>
void Fields(IOGameState& g, RecordWriter& w) {
    w.U16(g.lastChar);
    for (uint16_t unit : g.keyboardString) w.U16(unit);
    w.I32(g.lastKey);
    w.I32(g.currentKey);
    w.Bytes(g.keyDown, IO_KEY_COUNT);
    w.Bytes(g.keyReleased, IO_KEY_COUNT);
    w.Bytes(g.keyPressed, IO_KEY_COUNT);
    for (int32_t v : g.mouseLastButton) w.I32(v);
    for (int32_t v : g.mouseButton) w.I32(v);
    w.Bytes(&g.buttonDown[0][0], sizeof g.buttonDown);
    w.Bytes(&g.buttonReleased[0][0], sizeof g.buttonReleased);
    w.Bytes(&g.buttonPressed[0][0], sizeof g.buttonPressed);
    w.Bytes(g.wheelUp, sizeof g.wheelUp);
    w.Bytes(g.wheelDown, sizeof g.wheelDown);
    w.I32(g.cursorX);
    w.I32(g.cursorY);
    w.I32(g.mouseX);
    w.I32(g.mouseY);
}

template <>
void Fields(IOGameState& g, RecordReader& r) {
    g.lastChar = r.U16();
    for (uint16_t& unit : g.keyboardString) unit = r.U16();
    g.lastKey = r.I32();
    g.currentKey = r.I32();
    r.Bytes(g.keyDown, IO_KEY_COUNT);
    r.Bytes(g.keyReleased, IO_KEY_COUNT);
    r.Bytes(g.keyPressed, IO_KEY_COUNT);
    for (int32_t& v : g.mouseLastButton) v = r.I32();
    for (int32_t& v : g.mouseButton) v = r.I32();
    r.Bytes(&g.buttonDown[0][0], sizeof g.buttonDown);
    r.Bytes(&g.buttonReleased[0][0], sizeof g.buttonReleased);
    r.Bytes(&g.buttonPressed[0][0], sizeof g.buttonPressed);
    r.Bytes(g.wheelUp, sizeof g.wheelUp);
    r.Bytes(g.wheelDown, sizeof g.wheelDown);
    g.cursorX = r.I32();
    g.cursorY = r.I32();
    g.mouseX = r.I32();
    g.mouseY = r.I32();
}

}  // namespace

void IO_OpenRecordFile(bool record, bool playback, const char* fileName) {
    IO_CloseRecordFile();
    State().playingBack = playback;
    State().recording = record && !playback;
    if (!(record || playback) || fileName == nullptr || fileName[0] == '\0') return;
    // The name is the user's own choice on the command line: taken as given,
    // but recording never empties the game file it would run from.
    if (!playback && HostOs_SameFile(fileName, Quillmere_GetGameFile())) {
        DebugConsole->Failure("The record file is the game file and is left alone: %s\n", fileName);
        return;
    }
    // Neither open waits (a FIFO is refused) and only a regular file is taken.
    State().file = playback ? HostOs_OpenRegularFileForRead(fileName, nullptr) : HostOs_CreateFileForWrite(fileName);
    if (State().file < 0)
        DebugConsole->Failure("The %s file cannot be opened: %s\n", playback ? "playback" : "record", fileName);
}

void IO_CloseRecordFile() {
    if (State().file >= 0) HostOs_Close(State().file);
    State().file = -1;
}

bool IO_IsPlayingBack() { return State().playingBack; }
bool IO_IsRecording() { return State().recording; }

void IO_WriteRecord() {
    if (State().file < 0) return;
    uint8_t record[IO_RECORD_SIZE];
    IO_EncodeRecord(record);
    HostOs_WriteAll(State().file, record, sizeof record);
}

void IO_ReadRecord() {
    if (State().file < 0) return;
    uint8_t record[IO_RECORD_SIZE];
    const size_t got = HostOs_ReadAll(State().file, record, sizeof record);
    if (got > 0) IO_DecodeRecord(record, static_cast<int32_t>(got));
}

void IO_EncodeRecord(uint8_t out[IO_RECORD_SIZE]) {
    RecordWriter writer{out};
    Fields(Shell_State.input.game, writer);
}

void IO_DecodeRecord(const uint8_t* data, int32_t length) {
    if (data == nullptr || length <= 0) return;
    if (length > IO_RECORD_SIZE) length = IO_RECORD_SIZE;
    // A short record replaces only the bytes it holds: lay it over the
    // record of the current state and read the whole.
    uint8_t record[IO_RECORD_SIZE];
    IO_EncodeRecord(record);
    std::memcpy(record, data, static_cast<size_t>(length));
    RecordReader reader{record};
    Fields(Shell_State.input.game, reader);
    // A file string without its terminator must not run past the buffer.
    Shell_State.input.game.keyboardString[IO_STRING_UNITS - 1] = 0;
    // The record keeps only the window position; device 0 follows it, as the
    // merge would have done, so mouse_x and mouse_y replay too.
    Shell_State.input.game.deviceX[0] = Shell_State.input.game.mouseX;
    Shell_State.input.game.deviceY[0] = Shell_State.input.game.mouseY;
}
