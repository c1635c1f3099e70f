// InitQSLFunctions: every built-in group in its fixed order (a built-in's id
// is its place in the function table, so the order is part of the game
// file's meaning). The first pass runs it once the header is read.
#include "app/Quillmere.h"

#include "base/Console.h"
#include "data/Function_Math.h"
#include "game/Header.h"
#include "graphics/Function_Graphics.h"
#include "shell/Function_Gamepad.h"
#include "shell/Function_Interaction.h"
#include "world/Function_Game.h"
#include "world/Run_Score.h"

namespace {

struct FunctionGroup {
    const char* text;
    void (*first)();
    void (*second)();
    void (*third)();
};

// A group whose subsystem is not built yet prints its text and registers
// nothing.
const FunctionGroup kGroups[] = {
    {"HighScore..", Run_Score_Load, nullptr, nullptr},
    {"Game..", Function_Game_Init, nullptr, nullptr},
    {"Math..", Function_Math_Init, nullptr, nullptr},
    {"Graphic..", Function_Graphics_Register, nullptr, nullptr},
    {"Action..", nullptr, nullptr, nullptr},
    {"File..", nullptr, nullptr, nullptr},
    {"Resource..", nullptr, nullptr, nullptr},
    {"Interaction..", Function_Interaction_Init, nullptr, nullptr},
    {"3D..", nullptr, nullptr, nullptr},
    {"Particle..", nullptr, nullptr, nullptr},
    {"Misc..", [] { Function_Misc_Init(Quillmere_Settings.sandbox); }, nullptr, nullptr},
    {"DS..", nullptr, nullptr, nullptr},
    {"Sound..", nullptr, nullptr, nullptr},
    {"DPlay..", nullptr, nullptr, nullptr},
    {"Physics..", nullptr, nullptr, nullptr},
    {"Gamepad..", [] { Function_Gamepad_Init((Header.featureWord & 4) != 0); }, nullptr, nullptr},
    {"Buffers..", nullptr, nullptr, nullptr},
    {"Networking..", nullptr, nullptr, nullptr},
    {"Shaders..", nullptr, nullptr, nullptr},
    {"Nimb..", nullptr, nullptr, nullptr},
};

void Run(void (*registrar)()) {
    if (registrar) registrar();
}

}  // namespace

void InitQSLFunctions() {
    // The header's restricted flag and "-steam" are one setting: the groups
    // read whichever they know.
    if (Header.restricted) Quillmere_Settings.sandbox = true;
    if (Quillmere_Settings.sandbox) Header.restricted = true;
    for (const FunctionGroup& group : kGroups) {
        DebugConsole->Output("%s", group.text);
        Run(group.first);
        Run(group.second);
        Run(group.third);
    }
    DebugConsole->Output("Fini\n");
}
