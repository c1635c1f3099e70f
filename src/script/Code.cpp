// Code objects: construction from text or from a code-table entry, the list
// of code made from the code table, and release.
#include "script/Code.h"

#include "base/MemoryManager.h"
#include "script/Code_Node.h"
#include "script/Script_State.h"

#include <cstring>

namespace {

Code_Node* NewRoot() { return static_cast<Code_Node*>(MEM_ALLOC(sizeof(Code_Node), true)); }

char* CopyText(const char* text) {
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(copy, text, n);
    return copy;
}

void Unlink(CCode* code) {
    for (CCode** at = &Script_State.tables.loaded.head; *at != nullptr; at = &(*at)->next) {
        if (*at != code) continue;
        *at = code->next;
        --Script_State.tables.loaded.count;
        return;
    }
}

}  // namespace

CCode::CCode(const char* src, bool expression)
    : kind(expression ? CODE_KIND_EXPRESSION : CODE_KIND_PROGRAM), source(src ? src : ""), root(NewRoot()) {}

void Code_SealLoaded() {
    for (CCode* c = Script_State.tables.loaded.head; c != nullptr; c = c->next)
        if (c->bytecode != nullptr) c->bytecode->Seal();
}

CCode* CCode::FromGameCode(int32_t index, bool expression, const char* entryName, uint8_t* data, int32_t size,
                           const char* src, uint8_t* lineEntries, int32_t lineCount) {
    CCode* code = new CCode(src, expression);
    code->fromText = false;
    code->codeIndex = index;
    if (data != nullptr && size >= 0) {
        code->bytecode = new VMBuffer(data, size, false);
        code->bytecode->sealed = VMBuffer::EndIsClosed(data, size);
        code->name = CopyText(entryName != nullptr ? entryName : "");
        if (lineEntries != nullptr && lineCount >= 0 && lineCount <= INT32_MAX / 8) {
            code->lineTable = new VMBuffer(lineEntries, lineCount * 8, false);
        }
    } else {
        code->source = "";
    }
    code->vmSource = code->source;
    code->compiled = true;
    if (index >= 0) {
        code->next = Script_State.tables.loaded.head;
        Script_State.tables.loaded.head = code;
        ++Script_State.tables.loaded.count;
        code->inLoadedList = true;
    }
    return code;
}

CCode::~CCode() {
    if (inLoadedList) Unlink(this);
    // The folded constant's text belongs to the root node, so the tree goes
    // and the value with it. A failed compile's partial tree is released too.
    Code_FreeTree(root, true);
    // Buffers of code from the game file describe bytes inside it; their
    // VMBuffer objects know whether they own the data.
    delete bytecode;
    delete lineTable;
    if (ownsVmSource) MemoryManager::Free(const_cast<char*>(vmSource));
    MemoryManager::Free(name);
}
