// InitQSLFunctions: every built-in group in its fixed order (a built-in's id
// is its place in the function table, so the order is part of the game
// file's meaning). The first pass runs it once the header is read.
#include "app/Quillmere.h"

#include "base/Console.h"
#include "bindings/data/Function_Buffer.h"
#include "bindings/data/Function_File.h"
#include "bindings/data/Function_Http.h"
#include "bindings/data/Function_DS.h"
#include "bindings/audio/Function_Sound.h"
#include "bindings/data/Function_Math.h"
#include "bindings/game/Function_Resource.h"
#include "game/Header.h"
#include "bindings/services/Function_Nimb.h"
#include "bindings/services/Function_Steam.h"
#include "bindings/graphics/Function_D3D.h"
#include "bindings/graphics/Function_Graphics.h"
#include "bindings/network/Function_Networking.h"
#include "bindings/particles/Function_Particle.h"
#include "bindings/physics/Function_Physics.h"
#include "bindings/world/Function_Action.h"
#include "bindings/shell/Function_Gamepad.h"
#include "bindings/shell/Function_Interaction.h"
#include "bindings/world/Function_Game.h"
#include "world/Run_Score.h"

namespace {

// A group whose subsystem is not built yet prints its text and registers
// nothing.
const QuillmereFunctionGroup kGroups[] = {
    {"HighScore..", {Run_Score_Load, nullptr, nullptr}},
    {"Game..", {Function_Game_Init, nullptr, nullptr}},
    {"Math..", {Function_Math_Init, nullptr, nullptr}},
    {"Graphic..", {Function_Graphics_Register, nullptr, nullptr}},
    {"Action..", {Function_Action_Init, nullptr, nullptr}},
    {"File..", {Function_File_Init, Function_Http_Init, Function_FileSystem_Init}},
    {"Resource..", {Function_Resource_Init, nullptr, nullptr}},
    {"Interaction..", {Function_Interaction_Init, nullptr, nullptr}},
    {"3D..", {Function_D3D_Register, nullptr, nullptr}},
    {"Particle..", {Function_Particle_Init, nullptr, nullptr}},
    {"Misc..", {[] { Function_Misc_Init(Quillmere_Settings.sandbox); }, nullptr, nullptr}},
    {"DS..", {Function_Data_Structures_Init, nullptr, nullptr}},
    {"Sound..", {Function_Sound_Init, nullptr, nullptr}},
    {"DPlay..", {Function_DPlay_Init, nullptr, nullptr}},
    {"Physics..", {Function_Physics_Init, nullptr, nullptr}},
    {"Gamepad..", {[] { Function_Gamepad_Init((Game_State.header.featureWord & 4) != 0); }, nullptr, nullptr}},
    {"Buffers..", {Function_Buffer_Init, Function_Vertex_Register, nullptr}},
    {"Networking..", {Function_Networking_Init, nullptr, nullptr}},
    {"Shaders..", {Function_Shader_Register, Function_VertexFormat_Register, Function_Steam_Init}},
    {"Nimb..", {Nimb_Functions_Init, Function_Win8_Init, nullptr}},
};

}  // namespace

const QuillmereFunctionGroup* Quillmere_FunctionGroups(int32_t* count) {
    *count = int32_t(sizeof kGroups / sizeof kGroups[0]);
    return kGroups;
}

void Quillmere_RegisterFunctionGroup(const QuillmereFunctionGroup& group) {
    for (void (*registrar)() : group.registrars)
        if (registrar) registrar();
}

void InitQSLFunctions() {
    // The header's restricted flag and "-steam" are one setting: the groups
    // read whichever they know.
    if (Game_State.header.restricted) Quillmere_Settings.sandbox = true;
    if (Quillmere_Settings.sandbox) Game_State.header.restricted = true;
    for (const QuillmereFunctionGroup& group : kGroups) {
        DebugConsole->Output("%s", group.text);
        Quillmere_RegisterFunctionGroup(group);
    }
    DebugConsole->Output("Fini\n");
}
