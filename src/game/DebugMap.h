// The debug file's map from code to the author's files. Beside the source
// texts ("SCPT") and line tables ("DBGI") of compiled code, the packer writes
// "SMAP": entry n names a piece of code, the file it was written in (relative
// to the game's folder: "objects/obj_player.txt") and the line of that file,
// from 1, where the code's line 0 lies. In a game with compiled code entry n
// is code index n; a game whose code is source text has the map alone, its
// code being compiled under the same names when the game starts. With
// compiled code it also writes "CSUM": entry n is code n's bytecode length
// and digest (DebugMap_CodeDigest), so that a debugger can tell whether a
// running game's code is the code the file describes. The engine's own
// reader of the debug file skips both chunks.
//
// A reader over the bytes of a debug file, checked and never changed or
// copied (they must outlive the reader): the loader, the error reports and
// the debugger's FILE:LINE all read the map through it.
#pragma once

#include "game/GameData.h"
#include "script/VM_Disasm.h"

#include <cstdint>

struct DebugMapPlace {
    const char* name;   // the code's name ("Object.obj_player.Step.0"), never null
    const char* file;   // never null
    int32_t firstLine;  // the file's line of the code's line 0
};

class DebugMap {
public:
    // False, and the map empty, for bytes that are no debug file or whose
    // "SMAP", "SCPT" or "DBGI" is damaged. A file without a map reads as an
    // empty map.
    bool Read(const uint8_t* data, uint32_t size);

    int32_t Count() const { return static_cast<int32_t>(m_places.count); }
    // Entry n; false outside the map or for an empty slot.
    bool Place(int32_t index, DebugMapPlace* out) const;
    // The first entry of that code name, -1 when none.
    int32_t Find(const char* name) const;

    // Compiled code n's source text ("" without one) and line table (null
    // and 0 entries without one).
    const char* Source(int32_t index) const;
    const VMLineEntry* Lines(int32_t index, int32_t* count) const;
    // The file and line of compiled code n with the VM's program counter at
    // pc (the offset after the running instruction, as the VM looks lines
    // up); false where the code has no line.
    bool FileLine(int32_t index, int32_t pc, const char** file, int32_t* line) const;
    // The first statement that starts on the file's line: its code and the
    // offset of its first instruction; false when no compiled code has one.
    bool FindLine(const char* file, int32_t line, int32_t* index, int32_t* offset) const;
    // Compiled code n's bytecode length and digest as packed; false when the
    // file has none for it.
    bool CodeCheck(int32_t index, uint32_t* length, uint32_t* digest) const;
    bool HasCodeChecks() const { return m_checks.count > 0; }

private:
    struct List {
        uint32_t offset = 0;
        uint32_t count = 0;
    };
    GameFile m_file;
    List m_places, m_sources, m_lines, m_checks;
};

// The "SMAP" and "CSUM" chunks' tags.
constexpr uint32_t kDebugMapTag = GameData_Tag("SMAP");
constexpr uint32_t kDebugCheckTag = GameData_Tag("CSUM");

// A CRC-32 of bytecode as both the packer and a running game hold it: every
// instruction word and operand, but for the one-word operands the loader
// binds in place (variable, function and string references).
uint32_t DebugMap_CodeDigest(const uint8_t* bytecode, uint32_t size);
