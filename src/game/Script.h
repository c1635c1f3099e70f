// The script table: script n is called with function id 100000 + n.
#pragma once

#include <cstdint>

class CCode;

struct CScript {
    char* name = nullptr;    // owned
    CCode* code = nullptr;   // owned
};

CScript* Script_Get(int32_t index);          // null when missing
int32_t Script_FindByName(const char* name); // -1 when none
int32_t Script_Count();
// Appends a script (taking ownership of the code); returns its index.
int32_t Script_Add(const char* name, CCode* code);
void Script_Free();
