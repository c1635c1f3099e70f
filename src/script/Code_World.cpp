// The world that has nothing in it, and the instance target array the
// world fills.
#include "script/Code_World.h"

#include "base/MemoryManager.h"
#include "script/Code_Function.h"

namespace {

// Supplies a function for each table entry set below, so the engine can call through them with no
// game present. Each ignores its arguments and answers with a constant or does nothing. The target
// array at the end is separate: it owns its block of pointers, though not the instances they point
// to.
CGameInstance* NoInstance(int32_t) { return nullptr; }
bool NotEligible(const CGameInstance*) { return false; }
bool NoTargets(int32_t, InstanceTargets*) { return false; }
CGameInstance* NoScratch() { return nullptr; }
void NoScratchFree(CGameInstance*) {}
const char* UndefinedName(int32_t) { return "<undefined>"; }
const char* NoName(int32_t) { return nullptr; }
const char* NoFileString(uint32_t) { return nullptr; }
// Neither out pointer is written, so a caller may read them only after true.
bool NoScript(int32_t, const CCode**, const char**) { return false; }
int32_t NoCount() { return 0; }
int32_t NotFound(const char*) { return -1; }
int32_t UnknownCount(int32_t) { return BUILTIN_UNKNOWN_COUNT; }
// Both values stay as the caller left them.
void NoCall(int32_t, int32_t, CValue*, CValue*) {}
void Nothing() {}

}  // namespace

CodeWorldOps Code_World_Empty() {
    return CodeWorldOps{
        .instanceFind = NoInstance,
        .instanceEligible = NotEligible,
        .instanceCollect = NoTargets,
        .instanceFirst = NoInstance,
        .instanceScratch = NoScratch,
        .instanceScratchFree = NoScratchFree,
        .objectName = UndefinedName,
        .objectFind = NotFound,
        .timeLineName = NoName,
        .fileString = NoFileString,
        .scriptCode = NoScript,
        .scriptCount = NoCount,
        .scriptFind = NotFound,
        .extensionFind = NotFound,
        .extensionArgCount = UnknownCount,
        .extensionCall = NoCall,
        .clearInput = Nothing,
        .stopGame = Nothing,
    };
}

InstanceTargets::~InstanceTargets() { MEM_FREE(items); }

// Add calls this when the block is full, so capacity runs 32, 64, 128. The block may move, so
// pointers into items don't survive an Add.
void InstanceTargets::Grow() {
    const int32_t grown = capacity ? capacity * 2 : 32;
    items = static_cast<CGameInstance**>(MEM_REALLOC(items, sizeof(CGameInstance*) * static_cast<size_t>(grown)));
    capacity = grown;
}
