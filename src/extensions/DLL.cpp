// The external function table over the host's native-library layer, and the
// program and address openers over its process layer.
#include "extensions/DLL.h"
#include "extensions/Extensions_State.h"

#include "base/CommandArgs.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/MessagePump.h"
#include "base/String.h"
#include "host/os/HostNative.h"
#include "host/os/HostOs.h"
#include "host/os/HostProcess.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// This module's part of the extensions' record.
DllState& State() { return Extensions_State.dll; }

// out carries the answer as well as the path: text left empty by the lookup means that no file was
// accepted.
bool GameFolderFile(const std::string& name, char* out, size_t capacity) {
    LoadSave_TrustedGameFile(name.c_str(), out, capacity);
    return out[0] != 0;
}

}  // namespace

void DLL_ResolveLibrary(const char* name, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!name || !*name) return;
    std::string text(name);
    const size_t n = text.size();
    // A bare ".dll" has no stem to build a name from, so it is looked up as it stands, like any
    // name without this ending.
    if (n > 4 && strcasecmp(text.c_str() + n - 4, ".dll") == 0) {
        const std::string stem = text.substr(0, n - 4);
        // Either separator ends the folder part, which is kept as written so that "lib" goes
        // before the file name only: "sub\Foo.DLL" is tried as "sub\libFoo.so", then "sub\Foo.so".
        const size_t sep = stem.find_last_of("\\/");
        const std::string folder = sep == std::string::npos ? "" : stem.substr(0, sep + 1);
        const std::string base = sep == std::string::npos ? stem : stem.substr(sep + 1);
        if (GameFolderFile(folder + "lib" + base + ".so", out, capacity)) return;
        if (GameFolderFile(folder + base + ".so", out, capacity)) return;
        out[0] = 0;
        return;
    }
    if (!GameFolderFile(text, out, capacity)) out[0] = 0;
}

int32_t DLL_Define(const char* library, const char* name, int32_t convention, int32_t count,
                   const bool* textArguments, bool textResult) {
    // The upper bound on count also protects DLL_Call, whose argument arrays have kDllMaxArguments
    // places.
    if (!library || !name || count < 0 || count > kDllMaxArguments) return -1;
    bool anyText = false;
    for (int32_t i = 0; i < count; ++i) anyText = anyText || (textArguments && textArguments[i]);
    if (count > 4 && anyText) return -1;
    char path[kHostOsPathMax];
    DLL_ResolveLibrary(library, path, sizeof path);
    if (!path[0]) return -1;
    // A library already loaded is shared by every function defined from it.
    void* module = nullptr;
    // The last match decides. Entries that DLL_Free disabled keep their path with a null module,
    // so one defined after them must outweigh them.
    for (const DllFunction& f : State().functions)
        if (f.library == path) module = f.module;
    const bool loadedHere = module == nullptr;
    if (loadedHere) module = HostNative_Open(path);
    if (!module) return -1;
    void* procedure = HostNative_Symbol(module, name);
    // One convention here: no stdcall-decorated name to try (ELF names
    // cannot hold its "@").
    HostNativeSignature* signature = procedure ? HostNative_Prepare(count, textArguments, textResult) : nullptr;
    if (!signature) {
        // A library that was already loaded still serves other entries, so only one opened by this
        // call is closed again.
        if (loadedHere) HostNative_Close(module);
        return -1;
    }
    DllFunction f;
    f.library = path;
    f.module = module;
    f.name = name;
    f.procedure = procedure;
    f.convention = convention;
    f.count = count;
    f.textResult = textResult;
    f.signature = signature;
    State().functions.push_back(std::move(f));
    // DLL_Free leaves its entries in place, so an index handed out here keeps naming the same
    // function until DLL_FreeAll clears the table.
    return static_cast<int32_t>(State().functions.size()) - 1;
}

void DLL_Call(int32_t index, int32_t argc, const CValue* args, CValue* result) {
    // Set before any test, so each early return leaves a real 0 behind.
    CValue::SetReal(result, 0);
    if (index < 0 || index >= DLL_Count() || State().callsOff) return;
    const DllFunction& f = State().functions[static_cast<size_t>(index)];
    // An equal count also means that argc is within the arrays below, since DLL_Define limits
    // f.count.
    if (!f.module || argc != f.count) return;
    double reals[kDllMaxArguments] = {};
    const char* texts[kDllMaxArguments] = {};
    for (int32_t i = 0; i < argc; ++i) {
        // Both arrays are indexed by argument position. An argument of another kind is not
        // converted: it leaves 0 in reals and "" in texts.
        reals[i] = args[i].Kind() == VALUE_REAL ? args[i].real : 0.0;
        texts[i] = args[i].Kind() == VALUE_STRING && args[i].text ? args[i].text : "";
    }
    double real = 0;
    const char* text = nullptr;
    HostNative_Invoke(f.signature, f.procedure, reals, texts, &real, &text);
    // The library keeps its text; ours is a copy made before anything else
    // can run.
    if (f.textResult) CValue::TakeText(result, String_Duplicate(text ? text : ""));
    else CValue::SetReal(result, real);
}

void DLL_Free(const char* library) {
    if (!library) return;
    char path[kHostOsPathMax];
    DLL_ResolveLibrary(library, path, sizeof path);
    void* freed = nullptr;
    for (DllFunction& f : State().functions) {
        // Comparing with the name as given as well lets a caller pass the stored path even if it
        // no longer resolves. Entries already freed are passed over, so their null module is not
        // closed.
        if (!f.module || (f.library != library && f.library != path)) continue;
        if (!freed) {
            freed = f.module;
            // The entries of one library share one handle, so it is closed at the first match and
            // the others are only disabled. Their signatures stay until DLL_FreeAll.
            HostNative_Close(freed);
        }
        f.module = nullptr;
    }
}

void DLL_SetCallsOff(bool off) { State().callsOff = off; }

int32_t DLL_Count() { return static_cast<int32_t>(State().functions.size()); }

void DLL_FreeAll() {
    std::vector<void*> closed;
    for (DllFunction& f : State().functions) {
        // Each entry owns its signature, even after DLL_Free, but modules are shared. The closed
        // list makes sure that each handle is closed once.
        HostNative_Release(f.signature);
        bool seen = f.module == nullptr;
        for (void* m : closed) seen = seen || m == f.module;
        if (!seen) {
            closed.push_back(f.module);
            HostNative_Close(f.module);
        }
    }
    State().functions.clear();
    State().callsOff = false;
}

bool DLL_ExecuteShell(const char* file, const char* parameters, const char* folder) {
    if (!file || !*file) return false;
    // The address opener is asked first; only what it turns down is tried as a program of the game
    // folder.
    if (HostProcess_OpenAddress(file)) return true;
    return DLL_ExecuteProgram(file, parameters, folder, false);
}

bool DLL_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait) {
    if (!program || !*program) return false;
    char path[kHostOsPathMax];
    char real[kHostOsPathMax];
    LoadSave_TrustedGameFile(program, real, sizeof real);
    if (!real[0]) return false;
    // The program sees the name it was started by; the file started is the
    // one checked.
    LoadSave_GameFolderPath(path, sizeof path, program);
    std::vector<std::string> parts = CommandArgs_SplitWindows(arguments ? arguments : "");
    // argv holds pointers into path and parts, so both must stay unchanged until the spawn. The
    // null at the end marks the end of the list.
    std::vector<const char*> argv;
    argv.push_back(path);
    for (const std::string& p : parts) argv.push_back(p.c_str());
    argv.push_back(nullptr);
    char cwd[kHostOsPathMax];
    const char* where = nullptr;
    if (folder && *folder) {
        snprintf(cwd, sizeof cwd, "%s", folder);
        for (char* c = cwd; *c; ++c)
            if (*c == '\\') *c = '/';
        where = cwd;
    }
    const int32_t pid = HostProcess_Spawn(real, argv.data(), where);
    if (pid < 0) return false;
    // The wait is given the message pump to run meanwhile. Without wait, true means only that the
    // program was started.
    if (wait) HostProcess_Wait(pid, Quillmere_ProcessMessages);
    return true;
}
