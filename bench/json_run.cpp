// The engine's side of scripts/bench-json: json_decode and json_encode of a
// JSON file through the built-in table, the best of several runs each, as
// "decode_ms encode_ms" on one line; with --small N, a text of N small
// objects decoded once and the process's peak memory before and after.
#include "data/DS_Index.h"
#include "bindings/data/Function_Http.h"
#include "base/String.h"
#include "script/Code_Function.h"
#include "script/Value.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Takes over arg: the value is freed once the handler returns, so a caller must not use it again,
// while the result is the caller's to free. The handler runs with no instances and one argument.
// An unknown name ends the process with status 2.
CValue Call(const char* name, CValue arg) {
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) {
        fprintf(stderr, "no built-in %s\n", name);
        exit(2);
    }
    CValue result{};
    Code_Function_Get(id)->handler(&result, nullptr, nullptr, 1, &arg);
    CValue::Free(&arg);
    return result;
}

// Builds the string argument for Call, which frees it. Only c_str() is passed on, so a text with a
// zero byte in it ends there.
CValue Text(const std::string& text) {
    CValue v{};
    v.kind = VALUE_STRING;
    v.text = String_Duplicate(text.c_str());
    return v;
}

// The kind stays at the zero that v{} gives it, so this relies on zero being the kind of a real.
CValue Real(double x) {
    CValue v{};
    v.real = x;
    return v;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The peak never falls during a process, so two readings differ only by growth beyond the earlier
// peak. Linux reports ru_maxrss in KiB, which the name relies on.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Timed(const char* path, int runs) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    double decodeBest = 1e300, encodeBest = 1e300;
    size_t printed = 0;
    for (int i = 0; i < runs; ++i) {
        // The decode time includes building the argument in Text and freeing it in Call; t1 both
        // ends the decode and starts the encode.
        const auto t0 = std::chrono::steady_clock::now();
        CValue map = Call("json_decode", Text(text));
        const auto t1 = std::chrono::steady_clock::now();
        CValue out = Call("json_encode", Real(map.real));
        const auto t2 = std::chrono::steady_clock::now();
        // Checked after t2, so the test costs neither figure. A negative map id or an empty text
        // counts as failure.
        if (map.real < 0 || !out.text || !*out.text) {
            fprintf(stderr, "the document did not decode and encode\n");
            return 1;
        }
        printed = strlen(out.text);
        // Released outside the timed spans, and in every run, so that results do not pile up from
        // one run to the next.
        CValue::Free(&out);
        DS_MapDestroy(int32_t(map.real));
        decodeBest = std::min(decodeBest, Ms(t0, t1));
        encodeBest = std::min(encodeBest, Ms(t1, t2));
    }
    // Goes to the error stream, leaving standard output with just the line of figures.
    fprintf(stderr, "read %zu bytes, printed %zu\n", text.size(), printed);
    printf("%.3f %.3f\n", decodeBest, encodeBest);
    return 0;
}

int Small(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += i ? "," : "";
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
                "\",\"x\":" + std::to_string(i * 0.25) + ",\"alive\":true,\"tags\":[1,2,3]}";
    }
    text += "]";
    // Read after the text is built, so the text itself is already in the first figure; the copy
    // made for the call falls into the second.
    const long before = PeakKiB();
    CValue map = Call("json_decode", Text(text));
    const long after = PeakKiB();
    // Takes list 0 to be the outer array, which holds while this is the first decode in the
    // process. Its size must equal count.
    const CDS_List* list = DS_Lists().Get(0);
    if (map.real < 0 || !list || list->Size() != count) {
        fprintf(stderr, "the objects did not decode\n");
        return 1;
    }
    printf("%d objects (%zu bytes): peak %.1f MB before, %.1f MB after decoding\n", count, text.size(),
           before / 1024.0, after / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before any Call, which looks the JSON built-ins up by name.
    Function_Http_Init();
    // Tested first because FILE RUNS also gives an argc of 3.
    if (argc == 3 && strcmp(argv[1], "--small") == 0) return Small(atoi(argv[2]));
    if (argc != 3) {
        fprintf(stderr, "usage: json_run FILE RUNS | json_run --small COUNT\n");
        return 2;
    }
    return Timed(argv[1], atoi(argv[2]));
}
