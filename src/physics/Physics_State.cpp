// The physics layer's record and its stop.
#include "physics/Physics_State.h"
#include "base/Record.h"

#include "physics/Physics_Room.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT PhysicsState Physics_State;

void Physics_Stop() {
    Physics_Free();
    Physics_State = PhysicsState{};
}
