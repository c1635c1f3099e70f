// The "Action.." built-in group: the actions of the drag-and-drop editor.
#pragma once

#include "bindings/game/Function_Resource.h"
#include "script/Code_Function.h"

// Registers the group in its fixed order (a built-in's id is its place).
void Function_Action_Init();

// The handlers by family, by name: motion, paths, instances and sprite
// look; tests, code, rooms, timing and game; score, drawing and settings.
extern const BuiltinTable Function_Action_MotionTable;
extern const BuiltinTable Function_Action_ControlTable;
extern const BuiltinTable Function_Action_DrawTable;
// Sound and CD; particles and effects.
extern const BuiltinTable Function_Action_SoundTable;
extern const BuiltinTable Function_Action_ParticleTable;

// The particle actions' own state: no system, every type and emitter slot
// empty (the registrar does this).
void Function_Action_ResetParticles();
