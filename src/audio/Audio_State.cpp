// The audio layer's record and its start and stop.
#include "audio/Audio_State.h"

#include "audio/Audio_Sounds.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT AudioState Audio_State;

void Audio_Start(const AudioHooks& hooks, const AudioSettings& settings) {
    Audio_State.hooks = hooks;
    Sound_SetOff(settings.off);
}

void Audio_Stop() {
    // The device closes with the engine (its mixing thread and the
    // streaming thread joined), not only at the program's end; then both
    // sound tables go, and nothing is left for a static destructor.
    Sound_Quit();
    Sound_ResetLayer();
    Sound_Free();
    Audio_Sounds_Free();
    Audio_State = AudioState{};
}
