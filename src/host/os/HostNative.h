// Native libraries: loading by path, binding entry points by name, and calls
// whose signature is known only at run time (0 to 16 arguments, each a
// double or a pointer to text; a double or a text pointer back). Both of the
// engine's calling conventions are the one C convention of this platform.
#pragma once

#include <cstdint>

constexpr int32_t kHostNativeMaxArguments = 16;

// dlopen of an explicit path (never a search): null on failure.
void* HostNative_Open(const char* path);
void HostNative_Close(void* library);
void* HostNative_Symbol(void* library, const char* name);

// A call interface prepared once, when the function is defined.
struct HostNativeSignature;
HostNativeSignature* HostNative_Prepare(int32_t count, const bool* textArguments, bool textResult);
void HostNative_Release(HostNativeSignature* signature);
// Calls entry with reals[i] or texts[i] for argument i as the signature
// says; the result goes to *real or *text (the library's own pointer).
void HostNative_Invoke(const HostNativeSignature* signature, void* entry, const double* reals,
                       const char* const* texts, double* real, const char** text);
