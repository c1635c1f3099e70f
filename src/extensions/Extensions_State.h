// The extensions layer's state: one record, Extensions_State, holding the
// native functions the game defined (with the libraries they opened) and
// the extension packages read from the game file. Extensions_Stop closes
// the libraries and assigns a fresh record.
//
// The record is constant-initialised: static initialisers and the program
// before Engine_Start find it fresh.
#pragma once

#include "extensions/DLL.h"

#include <cstdint>
#include <string>
#include <vector>

struct HostNativeSignature;

// A native function defined by the game (external_define).
struct DllFunction {
    std::string library;  // the resolved path
    void* module = nullptr;
    std::string name;
    void* procedure = nullptr;
    int32_t convention = 0;
    int32_t count = 0;
    bool textResult = false;
    HostNativeSignature* signature = nullptr;  // owned
    bool operator==(const DllFunction&) const = default;
};

struct DllState {
    std::vector<DllFunction> functions;
    bool callsOff = false;          // "-nonative": calls do nothing
    bool operator==(const DllState&) const = default;
};

// An extension package as the "EXTN" chunk gives it.
struct ExtFunction {
    std::string name;
    std::string external;
    int32_t id = 0;
    int32_t kind = 0;
    int32_t argCount = -1;
    int32_t argKinds[kDllMaxArguments] = {};
    int32_t resultKind = 2;
    int32_t externalIndex = -1;
    bool operator==(const ExtFunction&) const = default;
};

struct ExtFile {
    std::string name;
    std::string init;
    std::string final;
    int32_t kind = 0;
    std::vector<ExtFunction> functions;
    bool operator==(const ExtFile&) const = default;
};

struct ExtPackage {
    std::string name;
    std::string folder;
    std::vector<ExtFile> files;
    bool dropped = false;
    bool operator==(const ExtPackage&) const = default;
};

// A function's place by its id: package, file and function index.
struct ExtFunctionRef {
    int32_t id;
    int32_t package;
    int32_t file;
    int32_t function;
    bool operator==(const ExtFunctionRef&) const = default;
};

struct ExtensionState {
    std::vector<ExtPackage> packages;
    std::vector<ExtFunctionRef> byId;  // sorted by id; the first of an id wins
    bool operator==(const ExtensionState&) const = default;
};

struct ExtensionsState {
    DllState dll;
    ExtensionState extension;
    bool operator==(const ExtensionsState&) const = default;
};

extern ExtensionsState Extensions_State;  // the layer's one mutable record: its start, stop and reset own it

// Forgets the packages, closes every library the game's native functions
// opened and leaves the record fresh.
void Extensions_Stop();
