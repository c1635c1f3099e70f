// One unit of QSL code: a program, an expression or a folded constant, made
// from source text or from an entry of the game's code table, with its
// bytecode and line table.
#pragma once

#include "script/Value.h"
#include "script/VMBuffer.h"

#include <cstdint>

struct Code_Node;

enum : int32_t {
    CODE_KIND_PROGRAM = 1,
    CODE_KIND_EXPRESSION = 2,
    CODE_KIND_CONSTANT = 3,
};

class CCode {
public:
    CCode(const char* source, bool expression);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;            // next in Code_LoadedList
    int32_t kind = CODE_KIND_PROGRAM;
    bool compiled = false;
    const char* source = "";          // not owned
    Code_Node* root = nullptr;        // syntax tree, owned
    CValue constantValue{};           // kind 3: the folded value
    VMBuffer* bytecode = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* vmSource = nullptr;   // the text traces and error reports quote
    char* name = nullptr;             // owned
    int32_t codeIndex = -1;
    bool fromText = true;
    bool ownsVmSource = false;
};
