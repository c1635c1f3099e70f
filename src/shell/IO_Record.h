// Input record and playback: with "-record" the game side of every frame is
// written to a file, with "-playback" it is read back one record a frame
// instead of taking input from the window. The file is records of 2939
// bytes back to back, little-endian, no header.
#pragma once

#include <cstdint>

constexpr int32_t IO_RECORD_SIZE = 2939;

// The open file, in the shell's record (Shell_State.record).
struct IORecordState {
    int file = -1;
    bool recording = false;
    bool playingBack = false;
    bool operator==(const IORecordState&) const = default;
};

// Opens the file the command line names (playback wins over record).
void IO_OpenRecordFile(bool record, bool playback, const char* fileName);
void IO_CloseRecordFile();
bool IO_IsPlayingBack();
bool IO_IsRecording();
// Writes / reads one record of the game side; nothing without a file or at
// its end. A record cut short fills what it holds.
void IO_WriteRecord();
void IO_ReadRecord();
// The record's bytes from / into the game side (tests, tools).
void IO_EncodeRecord(uint8_t out[IO_RECORD_SIZE]);
// Decodes up to length bytes (a short record fills the fields it holds).
void IO_DecodeRecord(const uint8_t* data, int32_t length);
