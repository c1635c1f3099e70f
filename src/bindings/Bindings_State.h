// The built-ins' state: one record, Bindings_State, holding what the
// built-in handlers keep between calls (the open INI file, the interaction
// settings, the particle actions' slots, the purchase maps). Bindings_Stop
// frees what the record owns and assigns a fresh one.
//
// Constant-initialised and empty: the interaction settings take their
// defaults when their built-ins register, as the game loads.
#pragma once

#include <array>
#include <cstdint>

class CIniFile;

// What the splash and highscore built-ins set; texts owned, null while unset.
struct InteractionSettings {
    char* splashCaption;
    bool splashFullscreen, splashBorder, splashAdapt, splashTop, splashMain, splashCursor, splashInterrupt,
        splashStopKey, splashStopMouse;
    int32_t splashWidth, splashHeight, splashColour;
    double splashScale;
    int32_t scoreBackground;
    bool scoreBorder;
    char* scoreFont;
    int32_t scoreFontSize;
    char* scoreCaption;
    char* scoreNobody;
    char* scoreEscape;
    int32_t scoreBackColour, scoreNewColour, scoreOtherColour;
    bool doubleClick;
    bool operator==(const InteractionSettings&) const = default;
};

constexpr int32_t kActionParticleSlots = 16;

// The particle actions' own system and their numbered type and emitter
// slots; -1 while none is made.
struct ActionParticleSlots {
    int32_t system = -1;
    std::array<int32_t, kActionParticleSlots> types = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, kActionParticleSlots> emitters = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool operator==(const ActionParticleSlots&) const = default;
};

struct BindingsState {
    CIniFile* ini = nullptr;            // ini_open's file, owned; null while none is open
    InteractionSettings interaction{};  // its texts owned
    ActionParticleSlots actionParticles;
    // The in-app purchase maps iap_activate made (the data layer owns them).
    int32_t iapStatusMap = -1;
    int32_t iapFilesMap = -1;
    bool operator==(const BindingsState&) const = default;
};

extern BindingsState Bindings_State;  // the layer's one mutable record: its start, stop and reset own it

// Closes the INI file (written when changed, as the game left it), frees
// the settings' texts and leaves the record fresh.
void Bindings_Stop();
