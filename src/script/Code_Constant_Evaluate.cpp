// Evaluating a constant's text as an expression. Kept apart from the table
// so that only programs which evaluate texts link the compiler.
#include "script/Code_Constant.h"

#include "script/Code.h"
#include "script/Code_Execute.h"
#include "script/Code_World.h"

#include <cstdio>

bool Code_Constant_Evaluate(const char* text, CValue* out) {
    char name[32];
    snprintf(name, sizeof(name), "Constant.%d", Script_State.run.constantEvaluations++);
    CCode* code = new CCode(text != nullptr ? text : "", true);
    bool ok = code->Compile(name);
    if (ok) {
        // A stand-alone instance: in no room list, no id table, no object's lists.
        CGameInstance* instance = Script_State.hooks.world.instanceScratch();
        ok = Code_ExecuteOrError(instance, instance, code, out);
        Script_State.hooks.world.instanceScratchFree(instance);
    }
    delete code;
    return ok;
}
