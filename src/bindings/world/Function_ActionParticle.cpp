// The particle actions: one particle system of their own, sixteen type
// slots and sixteen emitter slots addressed by number; and the effect
// action.
#include "bindings/world/Function_Action.h"

#include "bindings/Bindings_State.h"

#include "particles/Effect.h"
#include "particles/PartSystem.h"
#include "particles/Particle.h"
#include "script/Code_Error.h"
#include "bindings/world/Function_ActionArgs.h"

namespace {

using namespace ActionArgs;

constexpr int32_t kSlots = kActionParticleSlots;

// A reference into the shared binding state, so what one action writes to a slot is there for the
// next.
ActionParticleSlots& Slots() { return Bindings_State.actionParticles; }

// -1 marks an empty slot. The numbers are only forgotten; nothing is destroyed here.
void EmptySlots() {
    Slots().types.fill(-1);
    Slots().emitters.fill(-1);
}

// The system is made on first use and its number kept, so the type and emitter actions work
// without the create action having run.
int32_t System() {
    if (Slots().system < 0) Slots().system = PartSystem_Create();
    return Slots().system;
}

// The rounded slot argument, or -1 outside the sixteen.
int32_t SlotArg(const CValue* args, int32_t k) {
    // Rounded before the range test, so the result is either -1 or fit to index both arrays.
    const int32_t slot = Round(args, k);
    return slot >= 0 && slot < kSlots ? slot : -1;
}
// The type a further slot argument names; -1 outside the sixteen.
int32_t TypeArg(const CValue* args, int32_t k) {
    const int32_t slot = SlotArg(args, k);
    // An empty slot also gives -1, so a caller cannot tell it from a number out of range.
    return slot >= 0 ? Slots().types[slot] : -1;
}
// Gives the slot's type, making it if the slot is empty. The slot must already have passed
// SlotArg, since it is used as an index unchecked.
int32_t MadeType(int32_t slot) {
    if (Slots().types[slot] < 0) Slots().types[slot] = PartType_Create();
    return Slots().types[slot];
}

// An existing system is kept: it is cleared, given the new depth and all slots are emptied. Types
// and emitters therefore have to be set up after this action, not before.
QM_BUILTIN(F_ActionPartsystCreate) {
    const int32_t system = System();
    PartSystem_Clear(system);
    PartSystem_Depth(system, float(Round(args, 0)));
    EmptySlots();
}
// The emitters go with their system, so their slots are emptied too.
QM_BUILTIN(F_ActionPartsystDestroy) {
    if (Slots().system < 0) return;
    PartSystem_Destroy(Slots().system);
    // Back to -1 so that System() makes a new one when next asked. The type slots are left alone
    // and keep their types for that system.
    Slots().system = -1;
    for (int32_t& e : Slots().emitters) e = -1;
}
QM_BUILTIN(F_ActionPartsystClear) {
    // Asks for the number directly and not through System(), so that clearing does not create a
    // system just to empty it.
    if (Slots().system >= 0) PartParticles_Clear(Slots().system);
}

QM_BUILTIN(F_ActionParttypeCreateOld) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    const int32_t type = MadeType(slot);
    PartType_Shape(type, Round(args, 1));
    // The older form has no argument for growth, so it passes 0, and it sets the two colours
    // itself. The newer form below takes the growth as argument 5 and leaves colours to the colour
    // action.
    PartType_Size(type, F32(args, 2), F32(args, 3), 0.0f, 0.0f);
    PartType_Color2(type, Round(args, 4), Round(args, 5));
}
QM_BUILTIN(F_ActionParttypeCreate) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    const int32_t type = MadeType(slot);
    PartType_Shape(type, Round(args, 1));
    PartType_Sprite(type, Round(args, 2), true, false, false);
    PartType_Size(type, F32(args, 3), F32(args, 4), F32(args, 5), 0.0f);
}
QM_BUILTIN(F_ActionParttypeColor) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    // Makes the type if needed, so colours may be given before the create action for that slot.
    const int32_t type = MadeType(slot);
    // Any value but 0 uses the two colours through PartType_Color2; 0 uses PartType_ColorMix with
    // the same pair.
    if (Round(args, 1) != 0) PartType_Color2(type, Round(args, 2), Round(args, 3));
    else PartType_ColorMix(type, Round(args, 2), Round(args, 3));
    PartType_Alpha2(type, F32(args, 4), F32(args, 5));
}
QM_BUILTIN(F_ActionParttypeLife) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    // No type is made here, nor in the speed, gravity and secondary actions; the slot must have
    // been filled by a create or colour action first.
    PartType_Life(Slots().types[slot], Round(args, 1), Round(args, 2));
}
QM_BUILTIN(F_ActionParttypeSpeed) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    // Argument 5 is a slowing, while the call takes a change in speed, so the sign is turned: 0.1
    // is passed as -0.1.
    PartType_Speed(Slots().types[slot], F32(args, 1), F32(args, 2), -F32(args, 5), 0.0f);
    PartType_Direction(Slots().types[slot], F32(args, 3), F32(args, 4), 0.0f, 0.0f);
}
QM_BUILTIN(F_ActionParttypeGravity) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    PartType_Gravity(Slots().types[slot], F32(args, 1), F32(args, 2));
}
QM_BUILTIN(F_ActionParttypeSecondary) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    // The script gives the type slot before the number, the call wants them the other way round.
    // The further types must already exist, since TypeArg only looks them up.
    PartType_Step(Slots().types[slot], Round(args, 2), TypeArg(args, 1));
    PartType_Death(Slots().types[slot], Round(args, 4), TypeArg(args, 3));
}

// Emitter regions are room coordinates: the relative flag does not apply.
QM_BUILTIN(F_ActionPartemitCreate) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    const int32_t system = System();
    // A filled slot keeps its emitter, so repeating the action only gives it a new region.
    if (Slots().emitters[slot] < 0) Slots().emitters[slot] = PartEmitter_Create(system);
    PartEmitter_Region(system, Slots().emitters[slot], F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5),
                       Round(args, 1), 0);
}
QM_BUILTIN(F_ActionPartemitDestroy) {
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return;
    System();
    if (Slots().emitters[slot] < 0) return;
    PartEmitter_Destroy(Slots().system, Slots().emitters[slot]);
    // Emptied so that a second destroy does nothing and the next create makes a new emitter.
    Slots().emitters[slot] = -1;
}
// The emitter of slot argument 0, or -1 after the report.
int32_t EmitterArg(const CValue* args) {
    // A slot out of range returns -1 silently; only an empty slot within range is reported.
    const int32_t slot = SlotArg(args, 0);
    if (slot < 0) return -1;
    // Makes sure the system exists, which lets the burst and stream actions use Slots().system
    // without a check of their own.
    System();
    if (Slots().emitters[slot] < 0) Code_Error_Report("The particle emitter must first be created.", false);
    return Slots().emitters[slot];
}
QM_BUILTIN(F_ActionPartemitBurst) {
    const int32_t emitter = EmitterArg(args);
    if (emitter >= 0) PartEmitter_Burst(Slots().system, emitter, TypeArg(args, 1), Round(args, 2));
}
QM_BUILTIN(F_ActionPartemitStream) {
    const int32_t emitter = EmitterArg(args);
    if (emitter >= 0) PartEmitter_Stream(Slots().system, emitter, TypeArg(args, 1), Round(args, 2));
}

QM_BUILTIN(F_ActionEffect) {
    // The call's first argument is the opposite of argument 5. No slot is used, so effects do not
    // depend on the particle actions above.
    Effect_Create(!Flag(args, 5), Round(args, 0), Convert_RealToFloat(RelX(self, args, 1)),
                  Convert_RealToFloat(RelY(self, args, 2)),
                  Round(args, 3), Round(args, 4));
}

const BuiltinEntry kEntries[] = {
    {"action_partsyst_create", F_ActionPartsystCreate, 1},
    {"action_partsyst_destroy", F_ActionPartsystDestroy, 0},
    {"action_partsyst_clear", F_ActionPartsystClear, 0},
    {"action_parttype_create_old", F_ActionParttypeCreateOld, 6},
    {"action_parttype_create", F_ActionParttypeCreate, 6},
    {"action_parttype_color", F_ActionParttypeColor, 6},
    {"action_parttype_colour", F_ActionParttypeColor, 6},
    {"action_parttype_life", F_ActionParttypeLife, 3},
    {"action_parttype_speed", F_ActionParttypeSpeed, 6},
    {"action_parttype_gravity", F_ActionParttypeGravity, 3},
    {"action_parttype_secondary", F_ActionParttypeSecondary, 5},
    {"action_partemit_create", F_ActionPartemitCreate, 6},
    {"action_partemit_destroy", F_ActionPartemitDestroy, 1},
    {"action_partemit_burst", F_ActionPartemitBurst, 3},
    {"action_partemit_stream", F_ActionPartemitStream, 3},
    {"action_effect", F_ActionEffect, 6},
};

}  // namespace

// Puts the whole record back to its initial values in one step; no destroy function is called for
// what it named.
void Function_Action_ResetParticles() { Slots() = ActionParticleSlots{}; }

// The count comes from the array, so added rows are included without a change here.
const BuiltinTable Function_Action_ParticleTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
