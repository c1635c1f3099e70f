#include "script/Code.h"

#include "base/MemoryManager.h"

CCode::CCode(const char* src, bool expression)
    : kind(expression ? CODE_KIND_EXPRESSION : CODE_KIND_PROGRAM), source(src ? src : "") {}

CCode::~CCode() {
    // Buffers of code from the game file describe bytes inside it; their
    // VMBuffer objects know whether they own the data.
    delete bytecode;
    delete lineTable;
    if (ownsVmSource) MemoryManager::Free(const_cast<char*>(vmSource));
    MemoryManager::Free(name);
}
