// The extension packages. Every count, offset and id of the chunk is checked
// against the chunk and the file before it is used; ids are looked up in a
// map, so no id from the file sizes a table.
#include "extensions/Extension.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "base/String.h"
#include "extensions/DLL.h"
#include "extensions/Extensions_State.h"
#include "game/GameData.h"
#include "game/Script.h"
#include "script/Code_Error.h"
#include "world/Instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kKindString = 1;
// Compared with a function's kind in Extension_Prepare: 12 is passed to DLL_Define as convention
// 0, any other kind as 1.
constexpr int32_t kCallCdecl = 12;
constexpr int32_t kFileNative = 1;
constexpr int32_t kFileScript = 2;
// Script-visible ids are 500000 + id and must stay ids.
constexpr int32_t kMaxId = (1 << 24) - 1;

// This module's part of the extensions' record.
ExtensionState& State() { return Extensions_State.extension; }

// Binary search, which relies on Extension_Load having sorted byId and left one entry per id. The
// entry holds positions, not pointers, which lead through package and file to the function.
const ExtFunction* ById(int32_t id, const ExtFile** fileOut = nullptr) {
    const std::vector<ExtFunctionRef>& byId = State().byId;
    const auto it = std::lower_bound(byId.begin(), byId.end(), id,
                                     [](const ExtFunctionRef& r, int32_t key) { return r.id < key; });
    if (it == byId.end() || it->id != id) return nullptr;
    const ExtPackage& p = State().packages[static_cast<size_t>(it->package)];
    // Tested at each lookup because Extension_Prepare can drop a package after byId was built.
    if (p.dropped) return nullptr;
    const ExtFile& f = p.files[static_cast<size_t>(it->file)];
    if (fileOut) *fileOut = &f;
    return &f.functions[static_cast<size_t>(it->function)];
}

// Returns false so that a reader can report and give up in one statement. Nested readers each add
// their own message, the innermost first.
bool Fail(const char* what) {
    DebugConsole->Failure("chunk EXTN: %s\n", what);
    return false;
}

bool TextAt(const GameFile& file, uint32_t refOffset, std::string* out) {
    const char* text = nullptr;
    if (!file.StringAt(refOffset, &text)) return false;
    *out = text ? text : "";
    return true;
}

bool ReadFunction(const GameFile& file, uint32_t at, ExtFunction* fn) {
    int32_t id = 0, kind = 0, result = 0;
    uint32_t args = 0;
    if (!TextAt(file, at, &fn->name) || !file.I32(at + 4, &id) || !file.I32(at + 8, &kind) ||
        !file.I32(at + 12, &result) || !TextAt(file, at + 16, &fn->external) || !file.U32(at + 20, &args))
        return Fail("function record runs past the file");
    if (id < 0 || id > kMaxId) return Fail("function id out of range");
    // The fixed part of a record is 24 bytes, followed by 4 bytes per argument. Dividing the space
    // left avoids a product that could wrap: with 40 bytes left, at most 10 arguments pass.
    if (!file.Contains(at + 24, 0) || args > (file.Size() - (at + 24)) / 4)
        return Fail("argument count larger than the file");
    fn->id = id;
    fn->kind = kind;
    fn->resultKind = result;
    // The full count is kept even above kDllMaxArguments, while only the kinds that fit are stored
    // below. DLL_Define then refuses such a function by its count.
    fn->argCount = static_cast<int32_t>(args);
    for (uint32_t i = 0; i < args && i < static_cast<uint32_t>(kDllMaxArguments); ++i)
        file.I32(at + 24 + i * 4, &fn->argKinds[i]);
    return true;
}

bool ReadFile(const GameFile& file, uint32_t at, ExtFile* f) {
    uint32_t count = 0;
    if (!TextAt(file, at, &f->name) || !TextAt(file, at + 4, &f->final) || !TextAt(file, at + 8, &f->init) ||
        !file.I32(at + 12, &f->kind) || !file.List(at + 16, &count))
        return Fail("file record runs past the file");
    f->functions.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t fn = file.ListEntry(at + 16, k);
        // An entry of 0 is an error for functions and files, unlike in the package list, where
        // Extension_Load accepts it as an empty package.
        if (fn == 0 || !ReadFunction(file, fn, &f->functions[k])) return Fail("bad function record");
    }
    return true;
}

bool ReadPackage(const GameFile& file, uint32_t at, ExtPackage* p) {
    uint32_t count = 0;
    if (!TextAt(file, at, &p->folder) || !TextAt(file, at + 4, &p->name) || !file.List(at + 8, &count))
        return Fail("package record runs past the file");
    p->files.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t f = file.ListEntry(at + 8, i);
        if (f == 0 || !ReadFile(file, f, &p->files[i])) return Fail("bad file record");
    }
    return true;
}

bool Extension_Load(const GameFile& file, const GameChunk& chunk) {
    // The old packages go first and the new ones are built in a local vector, so a failed load
    // leaves no packages at all, never a half-read set.
    Extension_Free();
    uint32_t count = 0;
    // The body starts with a 4-byte count followed by 4-byte entries, so a body of 12 bytes can
    // hold 2 packages at most. The length is tested first because bodyLength - 4 would otherwise
    // go wrong.
    if (chunk.bodyLength < 4 || !file.List(chunk.bodyOffset, &count) || count > (chunk.bodyLength - 4) / 4)
        return Fail("package count larger than its chunk");
    std::vector<ExtPackage> packages(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = file.ListEntry(chunk.bodyOffset, i);
        if (p == 0) {
            packages[i].dropped = true;  // an empty entry
            continue;
        }
        if (!ReadPackage(file, p, &packages[i])) return false;
    }
    State().packages = std::move(packages);
    for (size_t p = 0; p < State().packages.size(); ++p)
        for (size_t f = 0; f < State().packages[p].files.size(); ++f)
            for (size_t k = 0; k < State().packages[p].files[f].functions.size(); ++k)
                State().byId.push_back(ExtFunctionRef{State().packages[p].files[f].functions[k].id,
                                                      static_cast<int32_t>(p), static_cast<int32_t>(f),
                                                      static_cast<int32_t>(k)});
    // Sorted by id, the first entry of an id kept: the lookup finds the
    // function defined first.
    std::vector<ExtFunctionRef>& byId = State().byId;
    // The stable sort keeps functions with equal ids in file order, which is what lets unique
    // below keep the first one defined.
    std::stable_sort(byId.begin(), byId.end(), [](const ExtFunctionRef& a, const ExtFunctionRef& b) { return a.id < b.id; });
    byId.erase(std::unique(byId.begin(), byId.end(), [](const ExtFunctionRef& a, const ExtFunctionRef& b) { return a.id == b.id; }),
               byId.end());
    return true;
}

// The init or final step: a game script of the name first, else the
// package's function of it (native ones are called, script ones are not).
bool RunEach(bool initialize) {
    // Steps run in package and file order, and the first failure ends the run, so later steps are
    // not reached.
    for (const ExtPackage& p : State().packages) {
        if (p.dropped) continue;
        for (const ExtFile& f : p.files) {
            const std::string& name = initialize ? f.init : f.final;
            if (name.empty()) continue;
            // A temporary instance for the script to run as, both as self and as other. It is made
            // anew for each step and deleted before the result is tested, so a failure does not
            // leak it.
            auto* scratch = new CGameInstance(0.0f, 0.0f, 0, 0, false);
            bool ok = true;
            const int32_t script = Script_FindByName(name.c_str());
            if (script >= 0) {
                CValue result = {};
                ok = Script_Execute(script, scratch, scratch, 0, &result, nullptr);
                CValue::Free(&result);
                if (!ok) Code_Error_Show(Code_PendingError().text, true);
            } else {
                const ExtFunction* found = nullptr;
                // The search covers every file of the package, not just the one that names the
                // step, and the first function with exactly this name is taken.
                for (const ExtFile& g : p.files)
                    for (const ExtFunction& fn : g.functions)
                        if (!found && fn.name == name) found = &fn;
                if (!found) {
                    char message[600];
                    snprintf(message, sizeof message, "Could not locate %s function %s",
                             initialize ? "initialization" : "finalization", name.c_str());
                    Code_Error_Show(message, true);
                    ok = false;
                } else if (found->externalIndex >= 0) {
                    CValue result = {};
                    // Called with no arguments, so DLL_Call does nothing for a function defined
                    // with some. A function whose definition failed has a negative index and is
                    // passed over without failing the step.
                    DLL_Call(found->externalIndex, 0, nullptr, &result);
                    CValue::Free(&result);
                }
            }
            delete scratch;
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

void Extension_Register() {
    GameData_RegisterReader(GameData_Tag("EXTN"), Extension_Load);
    GameData_RegisterInit(Extension_Free);
}

// The comparison is exact, letter case included, and the first match in package and file order
// wins. Dropped packages are skipped, as ById does.
int32_t Extension_FindFunction(const char* name) {
    if (!name) return -1;
    for (const ExtPackage& p : State().packages) {
        if (p.dropped) continue;
        for (const ExtFile& f : p.files)
            for (const ExtFunction& fn : f.functions)
                if (fn.name == name) return fn.id;
    }
    return -1;
}

int32_t Extension_GetArgCount(int32_t id) {
    const ExtFunction* fn = ById(id);
    // A stored count is never negative, so -100 cannot be mistaken for one.
    return fn ? fn->argCount : -100;
}

bool Extension_IsScript(int32_t id) {
    const ExtFile* file = nullptr;
    return ById(id, &file) && file->kind == kFileScript;
}

bool Extension_CallDLL(int32_t id, int32_t argc, CValue* args, CValue* result) {
    const ExtFile* file = nullptr;
    const ExtFunction* fn = ById(id, &file);
    if (!fn || file->kind == kFileScript) return false;
    // True tells the caller that the id belongs to a function that is not a script, not that
    // native code ran: with an index of -1 from a failed definition, DLL_Call just leaves a real
    // 0.
    DLL_Call(fn->externalIndex, argc, args, result);
    return true;
}

char* Extension_GetFunctionName(int32_t id) {
    const ExtFunction* fn = ById(id);
    // A new copy that the caller must free, or null for an unknown id or a dropped package.
    return fn ? String_Duplicate(fn->name.c_str()) : nullptr;
}

// Must run after Extension_Load and before Extension_Initialize, since the native calls go through
// the indices set here.
bool Extension_Prepare() {
    const std::string folder = Quillmere_GetGameDirectory();
    for (ExtPackage& p : State().packages) {
        // The package is marked and not erased, because byId refers to packages by position and
        // erasing one would shift those behind it.
        if (p.folder == "NimbGames") p.dropped = true;
        if (p.dropped) continue;
        for (ExtFile& f : p.files) {
            if (f.kind != kFileNative) continue;
            const std::string library = folder + f.name;
            for (ExtFunction& fn : f.functions) {
                bool text[kDllMaxArguments] = {};
                for (int32_t i = 0; i < fn.argCount && i < kDllMaxArguments; ++i)
                    text[i] = fn.argKinds[i] == kKindString;
                // A failed definition stores -1 and does not stop the others, so one absent
                // library leaves the remaining extensions working.
                fn.externalIndex = DLL_Define(library.c_str(), fn.external.c_str(), fn.kind == kCallCdecl ? 0 : 1,
                                               fn.argCount, text, fn.resultKind == kKindString);
            }
        }
    }
    return true;
}

bool Extension_Initialize() { return RunEach(true); }
bool Extension_Finalize() { return RunEach(false); }

void Extension_Free() {
    // Both are cleared together because byId holds positions in packages. Libraries defined
    // through DLL_Define stay loaded; DLL_FreeAll closes those.
    State().packages.clear();
    State().byId.clear();
}
