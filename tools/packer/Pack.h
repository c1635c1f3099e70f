// The packer's entry points: build a game file from a description, write
// it, and dump any game file's chunks as readable text.
#pragma once

#include "PackDesc.h"

#include <cstdint>
#include <string>
#include <vector>

// The chunks written, in file order.
extern const char* const kPackChunkOrder[];

// Builds the whole game file. Throws PackError for what cannot be packed.
std::vector<uint8_t> Pack_Build(const PackGame& game);

// Reads the description folder, builds and writes the game file. False with
// a message ("file:line: ...") on any fault; nothing is written then.
bool Pack_Directory(const std::string& dir, const std::string& outFile, std::string* error);

// Readable text of a game file's container and chunks. Never reads outside
// the given bytes; faults show in the text.
std::string Pack_Dump(const uint8_t* data, size_t size);
