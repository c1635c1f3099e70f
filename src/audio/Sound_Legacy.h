// The legacy layer's sounds: one CSound per sound of the game file or added
// at run time, with a parallel table of names, and the slot each loads into.
// Also the preparation that starts both sound systems.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CStream;

struct CSound {
    int32_t kind = -1;  // 0 and 2 samples, 1 music, 3 a file for the media control
    std::string extension;
    std::string fileName;
    std::unique_ptr<CStream> stream;  // the file's bytes, for sounds added at run time
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;
    const uint8_t* data = nullptr;  // the sound's bytes in the game file
    int32_t dataSize = 0;
    int32_t dataIndex = -1;

    CSound();
    ~CSound();
    // Frees its slot and its texts and stream; back to a new record.
    void Reset();
    bool LoadFromFile(const char* path, int32_t kind, bool preload);
    // Loads the slot (a slot it had is given back first); the slot or -1.
    int32_t LoadSlot();
    // Gives the slot back with its sample.
    void FreeSlot();
    int32_t GetSlot();
};

// ---- the table ----
void Sound_Clear();
// count absent sounds.
void Sound_Table_Reset(int32_t count);
void Sound_Table_Set(int32_t index, const char* name, int32_t kind, const char* extension, const char* fileName,
                     int32_t effects, float volume, float pan, bool preload, int32_t dataIndex);
void Sound_Table_BindData(int32_t count, const uint8_t* (*entry)(int32_t index, int32_t* size));
int32_t Sound_Number();
bool Sound_Exists(int32_t index);
CSound* Sound_Get(int32_t index);
// The name, or "<undefined>".
const char* Sound_GetName(int32_t index);
int32_t Sound_Find(const char* name);
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
void Sound_Free();

// ---- preparation (both systems) ----
// The hardware, the slot table, the audio engine.
bool Sound_Prepare();
bool Sound_Preload();

// ---- plays of a legacy sound (the script built-ins and the action library)
// A missing sound does nothing; these answer whether the sound exists.
bool Sound_Play(int32_t index, bool loop);
bool Sound_Stop(int32_t index);
bool Sound_IsPlaying(int32_t index);
// Stores the volume and fades the slot to it over 1 ms.
bool Sound_SetVolume(int32_t index, double volume);
// Fades the slot; the stored volume stays.
bool Sound_Fade(int32_t index, double volume, int32_t milliseconds);
