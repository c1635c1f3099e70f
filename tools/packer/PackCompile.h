// Compiling a game's code with the engine's own compiler, for game files that
// carry bytecode: the game written from source text is loaded and prepared
// as the program loads and prepares it, and every piece of code is taken
// from the engine's tables with its bytecode and line table. The references
// in the bytecode are handed back by name, for the file's chains to bind
// again when the engine loads it.
#pragma once

#include "PackDesc.h"

#include <cstdint>
#include <string>
#include <vector>

// A name or text an instruction refers to; at is the offset of the
// instruction word in its code, name the index of the name or text in
// PackCompiled::names (each kept once, however often the code uses it).
struct PackCodeRef {
    uint32_t at;
    uint32_t name;
};

struct PackCode {
    std::string name;    // the name the engine compiled it under
    std::string source;  // the text it was compiled from
    // The operands of the references below are cleared (a variable operand
    // keeps its top three bits, which belong to the instruction).
    std::vector<uint8_t> bytecode;
    std::vector<PackCodeRef> variables, functions, strings;
    std::vector<uint8_t> lines;  // 8-byte entries {code offset, source offset}
};

// Every piece of code, and where each resource's code went; -1 is none.
struct PackCompiled {
    // What the compile has to say without stopping (names read and never
    // assigned), "FILE:LINE:COL: ..." each.
    std::vector<std::string> warnings;
    std::vector<PackCode> codes;
    std::vector<std::string> names;  // what the codes' references name
    std::vector<int32_t> scripts;
    std::vector<std::vector<int32_t>> moments;  // per time line, per moment
    std::vector<std::vector<int32_t>> events;   // per object, per entry of its events
    std::vector<int32_t> roomCode;
    std::vector<std::vector<int32_t>> instanceCode;  // per room, per instance
};

// Compiles the code of game, whose file from source text is sourceFile. The
// compile sees what the engine sees when it runs that file: the built-in
// functions that the game hooks' registration (GameHooks.registerFunctions)
// registers, the built-in variables and constants already defined, the world
// plugged in as the world. It leaves no game loaded, no built-in function
// registered and the constant table as it found it. Throws PackError when the
// file does not load or a piece of code does not compile.
PackCompiled Pack_Compile(const PackGame& game, std::vector<uint8_t> sourceFile);

// The engine brought up as far as compiling needs, as the program brings it
// up before it loads a game (seams, constants, the world's built-in
// variables, the chunk readers), without the window, the device, temporary
// files or saved scores; taken down again when the object goes.
class PackCompilerEngine {
public:
    PackCompilerEngine();
    ~PackCompilerEngine();
    PackCompilerEngine(const PackCompilerEngine&) = delete;
    PackCompilerEngine& operator=(const PackCompilerEngine&) = delete;
};
