// The packer's entry points: build a game file from a description, write
// it, and dump any game file's chunks as readable text.
#pragma once

#include "PackDesc.h"

#include <cstdint>
#include <string>
#include <vector>

// The chunks written, in file order.
extern const char* const kPackChunkOrder[];

struct PackOptions {
    // The code compiled to bytecode (CODE, VARI, FUNC) with a debug file
    // beside the game, instead of source text. The compile needs the engine
    // (see Pack_Compile in PackCompile.h).
    bool bytecode = false;
    // Compile every piece of code with the engine even when the file carries
    // source text, so that code that does not compile stops the pack (the
    // engine would refuse it only when the game starts). Needs the engine as
    // bytecode does.
    bool check = false;
};

struct PackFiles {
    std::vector<uint8_t> game;
    // The debug-information file: with bytecode the source texts, line
    // tables and the code's files and lines; for checked source text only
    // the files and lines; empty when nothing was compiled.
    std::vector<uint8_t> debug;
    // What the compile had to say without stopping, "FILE:LINE:COL: ..." each.
    std::vector<std::string> warnings;
};

// Builds the whole game file with its code as source text. Throws PackError
// for what cannot be packed.
std::vector<uint8_t> Pack_Build(const PackGame& game);
// The same with the options: with bytecode or check, the debug file too. Code that
// does not compile (with bytecode or check) throws a PackError naming every
// error at its file, line and column, one line each.
PackFiles Pack_Build(const PackGame& game, const PackOptions& options);

// Where the engine looks for the debug file of a game file: the name with its
// extension replaced by ".nbdebug"; empty for a name without an extension.
std::string Pack_DebugFileName(const std::string& gameFile);

// Reads the description folder, builds and writes the game file (and the
// debug file, when it has a name). False with a message ("file:line: ...")
// on any fault; nothing is written then. warnings, when given, gets what the
// reading had to say without stopping (PackGame::warnings), also on a fault
// found after the reading.
bool Pack_Directory(const std::string& dir, const std::string& outFile, std::string* error,
                    const PackOptions& options = {}, std::vector<std::string>* warnings = nullptr);

// Readable text of a game file's container and chunks. Never reads outside
// the given bytes; faults show in the text.
std::string Pack_Dump(const uint8_t* data, size_t size);
