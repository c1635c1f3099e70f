// One unit of QSL code: a program, an expression or a folded constant, made
// from source text (and compiled by CCode::Compile) or from an entry of the
// game's code table, with its bytecode and line table.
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
    // Code made from text; not in the loaded list until anything else says so.
    CCode(const char* source, bool expression);
    // Code made from code-table entry index. bytecode/size describe the bytes
    // inside the loaded file (viewed, never freed; sealed when its end is
    // closed, see VMBuffer); a null bytecode or a
    // negative size gives code without name and bytecode. source may be null
    // (no debug information); lineEntries points at lineCount 8-byte entries
    // or is null. index >= 0 puts the object at the head of the loaded list.
    static CCode* FromGameCode(int32_t index, bool expression, const char* name, uint8_t* bytecode,
                               int32_t size, const char* source = nullptr, uint8_t* lineEntries = nullptr,
                               int32_t lineCount = 0);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // Lexer, symbols, parser, post-pass and (in VM mode) the generator. The
    // first error is recorded through Code_Error_Compile; false on failure.
    bool Compile(const char* name);
    const char* GetSource() const { return source; }

    CCode* next = nullptr;            // next in the loaded list (Script_State.tables.loaded)
    int32_t kind = CODE_KIND_PROGRAM;
    bool compiled = false;
    const char* source = "";          // not owned
    Code_Node* root = nullptr;        // syntax tree (a zeroed node until compiled), owned
    CValue constantValue{};           // kind 3: the folded value (its text is the root's)
    VMBuffer* bytecode = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* vmSource = nullptr;   // the text traces and error reports quote
    // What the VM's frames point at while the code runs as a script
    // (filled when a call first finds it); lives as long as the code.
    mutable VMCodeInfo vmInfo{};
    char* name = nullptr;             // owned
    int32_t codeIndex = -1;
    bool fromText = true;
    bool ownsVmSource = false;
    bool inLoadedList = false;
};

// Seals every loaded code whose end is open (see VMBuffer::Seal), so that it
// runs in the sealed loop; called once a game's code references are bound.
void Code_SealLoaded();

