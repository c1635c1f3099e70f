// Extension functions before any package can be loaded: nothing is known.
#include "extensions/Extension.h"

int32_t Extension_FindFunction(const char* name) {
    (void)name;
    return -1;
}

int32_t Extension_GetArgCount(int32_t id) {
    (void)id;
    return -100;
}

bool Extension_CallDLL(int32_t id, int32_t argc, CValue* args, CValue* result) {
    (void)id;
    (void)argc;
    (void)args;
    (void)result;
    return false;
}

char* Extension_GetFunctionName(int32_t id) {
    (void)id;
    return nullptr;
}
