// The records of the audio engine: a sound asset, a playing voice, an
// emitter and the listener. Only the main thread touches them; the streaming
// threads see a sound's Ogg bytes and file path, which do not change while
// it plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One sound of the game file for the audio engine; its table index is the
// sound index.
struct CAudioSound {
    std::string name;       // the stored file name, with its extension
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* data = nullptr;  // the sound's bytes in the game file
    int32_t dataSize = 0;
    int32_t dataIndex = -1;
    uint32_t buffer = 0;    // device buffer; 0 = none
    float gainStep = 0.0f;
    int32_t fadeFrames = 0;
    bool streamedFromFile = false;
    bool streamed = false;
    bool decompressOnLoad = false;
    const uint8_t* oggData = nullptr;  // what the streams and the whole decoder read
    int32_t oggSize = 0;
    std::string filePath;   // found on the first play of a file-streamed sound
    bool hasFilePath = false;
    float length = -1.0f;   // cache of the length in seconds

    // Frees the device buffer.
    void Release();
};

struct CAudioEmitter;

// One playing sound. Voice i of the table always uses source i.
struct CAudioVoice {
    bool loop = false;
    bool active = false;
    bool streamed = false;
    bool stopRequested = false;
    int32_t sourceIndex = -1;
    uint32_t id = 0;
    int32_t soundIndex = -1;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t fadeFrames = 0;
    CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter {
    float position[3] = {};
    float velocity[3] = {};
    bool inUse = false;
    float reference = 100.0f;
    float maximum = 100000.0f;
    float factor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    std::vector<CAudioVoice*> voices;  // not owned; entries may be null

    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
};

struct CAudioListener {
    float position[3] = {};
    float velocity[3] = {};
    float orientation[6] = {0, 0, -1, 0, 0, 1};  // "at", then "up"

    // Pushes the listener to the device.
    void Apply();
};
