// dlopen and libffi backend of native calls.
#include "host/os/HostNative.h"

#include <dlfcn.h>
#include <ffi.h>
#include <new>

// cif keeps a pointer to types, so both live in one heap block that must not be copied or moved,
// and must outlive every call made with it.
struct HostNativeSignature {
    ffi_cif cif;
    ffi_type* types[kHostNativeMaxArguments];
    bool text[kHostNativeMaxArguments];
    int32_t count;
    bool textResult;
};

void* HostNative_Open(const char* path) {
    // A name without a '/' would be searched for on the library path.
    if (!path || path[0] != '/') return nullptr;
    // RTLD_NOW makes unresolved functions fail here instead of in the middle of a later call.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void HostNative_Close(void* library) {
    if (library) dlclose(library);
}

void* HostNative_Symbol(void* library, const char* name) {
    if (!library || !name || !*name) return nullptr;
    return dlsym(library, name);
}

// A null textArguments makes every argument a double. The caller owns the result and frees it with
// HostNative_Release; null means a count outside 0 to 16, no memory, or a refusal by libffi.
HostNativeSignature* HostNative_Prepare(int32_t count, const bool* textArguments, bool textResult) {
    if (count < 0 || count > kHostNativeMaxArguments) return nullptr;
    auto* s = new (std::nothrow) HostNativeSignature{};
    if (!s) return nullptr;
    s->count = count;
    s->textResult = textResult;
    for (int32_t i = 0; i < count; ++i) {
        s->text[i] = textArguments && textArguments[i];
        s->types[i] = s->text[i] ? &ffi_type_pointer : &ffi_type_double;
    }
    if (ffi_prep_cif(&s->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count),
                     textResult ? &ffi_type_pointer : &ffi_type_double, s->types) != FFI_OK) {
        delete s;
        return nullptr;
    }
    return s;
}

void HostNative_Release(HostNativeSignature* signature) { delete signature; }

void HostNative_Invoke(const HostNativeSignature* signature, void* entry, const double* reals,
                       const char* const* texts, double* real, const char** text) {
    // Cleared first, so a call refused below still leaves 0 and null behind.
    if (real) *real = 0;
    if (text) *text = nullptr;
    if (!signature || !entry) return;
    void* values[kHostNativeMaxArguments];
    double realCopies[kHostNativeMaxArguments];
    const char* textCopies[kHostNativeMaxArguments];
    for (int32_t i = 0; i < signature->count; ++i) {
        realCopies[i] = reals ? reals[i] : 0.0;
        textCopies[i] = texts && texts[i] ? texts[i] : "";
        // libffi takes the address of each argument's value, so a text argument is passed as a
        // pointer to its pointer. The local copies give it such addresses and replace missing
        // entries with 0.0 or an empty text.
        values[i] = signature->text[i] ? static_cast<void*>(&textCopies[i]) : static_cast<void*>(&realCopies[i]);
    }
    if (signature->textResult) {
        // ffi_arg is the integer type libffi uses for returned values of register width; the
        // pointer is recovered from it afterwards.
        ffi_arg out = 0;
        ffi_call(const_cast<ffi_cif*>(&signature->cif), FFI_FN(entry), &out, values);
        if (text) *text = reinterpret_cast<const char*>(out);
    } else {
        double out = 0;
        ffi_call(const_cast<ffi_cif*>(&signature->cif), FFI_FN(entry), &out, values);
        if (real) *real = out;
    }
}
