// The extensions layer's record and its stop.
#include "extensions/Extensions_State.h"
#include "base/Record.h"

#include "extensions/Extension.h"

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT ExtensionsState Extensions_State;

void Extensions_Stop() {
    Extension_Free();
    DLL_FreeAll();
    Extensions_State = ExtensionsState{};
}
