// The two start-up stages that belong to the game data: "Init Graphics"
// (display mode, the graphics device, the textures of resources that carry
// their own images) and the preparation that turns the loaded resources into
// runnable form. Also the splash services behind the splash and show
// built-ins.
#pragma once

#include <cstdint>

// The steps of these stages that belong to the graphics device, the
// display, the textures, the extensions and the sound system. A game's are
// App_GamePrepareHooks (all set); a test hands the stages its own, where a
// null entry stands for a device that is not there yet: it succeeds, and
// the display's colour depth reads as 32.
struct GamePrepareHooks {
    int32_t (*displayColourDepth)();
    // A value of -1 leaves that part of the mode unchanged.
    bool (*setDisplayMode)(int32_t width, int32_t height, int32_t frequency, int32_t depth);
    bool (*deviceInit)(int32_t width, int32_t height, uint32_t flags);
    void (*backgroundInitTextures)();
    void (*fontInitTextures)();
    void (*afterTexturesInit)();
    bool (*extensionPrepare)();
    bool (*soundPrepare)();
    bool (*soundPreload)();
    bool (*audioPrepare)();
};

// The display mode the options ask for; -1 where they ask for none.
struct GameDisplayMode {
    int32_t depth, width, height, frequency;
};
GameDisplayMode Game_DisplayModeFromCodes(int32_t depthCode, int32_t resolutionCode, int32_t frequencyCode);

// True when the device is up; false when the user refused the colour-mode
// switch or the device failed to start.
bool InitGraphics();
bool InitGraphics(const GamePrepareHooks& steps);
// True when every step succeeded; false after the failing step's message.
bool PrepareGame();
bool PrepareGame(const GamePrepareHooks& steps);

// They do nothing and report success.
bool Splash_ShowVideo(const char* fileName, bool loop);
bool Splash_ShowImage(const char* fileName, int32_t time);
bool Splash_ShowText(const char* fileName, int32_t time);
