// The built-ins' record and its stop.
#include "bindings/Bindings_State.h"

#include "base/IniFile.h"
#include "base/MemoryManager.h"
#include "base/Record.h"

#include <initializer_list>

// Constant-initialised: a static initialiser anywhere finds it fresh.
RECORD_CONSTINIT BindingsState Bindings_State;

void Bindings_Stop() {
    // The open INI file is written as the game left it.
    if (Bindings_State.ini != nullptr) MEM_FREE(Bindings_State.ini->Flush());
    delete Bindings_State.ini;
    InteractionSettings& s = Bindings_State.interaction;
    for (char* text : {s.splashCaption, s.scoreFont, s.scoreCaption, s.scoreNobody, s.scoreEscape}) MEM_FREE(text);
    Bindings_State = BindingsState{};
}
