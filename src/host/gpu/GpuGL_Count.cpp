// The GL counting wrapper: one trampoline per entry point, made from the
// table's own list, each counting its call before calling the driver's.
#include "host/gpu/GpuGL_Count.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include <sys/resource.h>

#include "host/gpu/GpuGL_Api.h"

namespace {

// Chosen once per entry point when it is wrapped, so a counted call compares no names. KIND_OTHER
// adds to the call total alone.
enum Kind : uint8_t { KIND_OTHER, KIND_DRAW, KIND_STATE, KIND_FLUSH };

// The running frame leaves passes at zero: GpuGLCount_EndFrame fills it in when the frame closes.
struct Frame {
    uint64_t calls = 0, draws = 0, upload = 0, passes = 0, state = 0, flushes = 0, waits = 0;
};

// The calling thread's count of times it gave up the processor to wait.
uint64_t ThreadWaits() {
    // The figure runs from the thread's start and only grows, so callers take the difference of
    // two readings made on the same thread.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw);
}

struct Counts {
    bool on = false;
    Frame frame;
    // The device's pass count at the last frame's close, subtracted from the next one because the
    // device never hands over a per-frame figure.
    uint64_t passesAtStart = 0;
    std::vector<Frame> frames;
    // Waits per entry point over the whole run, by the table's order.
    std::vector<uint64_t> entryWaits;
    // Calls per entry point over the whole run, the same way.
    std::vector<uint64_t> entryCalls;
    // String literals made by the table's macro, so the pointers stay valid. The swap, which has
    // no table entry, takes the last place.
    std::vector<const char*> entryNames;
};

// Plain data only: nothing here calls into another subsystem when it goes.
Counts* s_counts = nullptr;

// Calls that change what later draws do (bindings, raster and blend state,
// program and its constants, vertex layout).
Kind KindOf(const char* name) {
    static const char* const kDraw[] = {"DrawArrays", "DrawRangeElementsBaseVertex"};
    // Matched as prefixes, so "ProgramUniform" covers ProgramUniform1i and ProgramUniform4fv
    // alike. Draws and the flush are compared whole.
    static const char* const kState[] = {
        "Enable", "Disable", "Viewport", "DepthRangef", "Scissor", "ColorMask", "DepthMask", "DepthFunc",
        "StencilMask", "StencilFunc", "StencilOp", "Blend", "CullFace", "FrontFace", "PolygonMode",
        "ProvokingVertex", "BindTexture", "ActiveTexture", "TextureParameteri", "SamplerParameter", "BindSampler",
        "BindFramebuffer", "NamedFramebufferTexture", "NamedFramebufferDrawBuffers", "BindVertexArray",
        "EnableVertexArrayAttrib", "DisableVertexArrayAttrib", "VertexArrayAttrib", "VertexArrayVertexBuffer",
        "VertexArrayElementBuffer", "VertexAttrib4f", "UseProgram", "ProgramUniform"};
    for (const char* d : kDraw) {
        if (std::strcmp(name, d) == 0) return KIND_DRAW;
    }
    if (std::strcmp(name, "Flush") == 0) return KIND_FLUSH;
    for (const char* s : kState) {
        if (std::strncmp(name, s, std::strlen(s)) == 0) return KIND_STATE;
    }
    return KIND_OTHER;
}

// Needs s_counts to exist, which holds because GpuGLCount_Wrap makes it before it puts any wrapper
// in the table.
void Note(Kind kind) {
    Frame& f = s_counts->frame;
    ++f.calls;
    if (kind == KIND_DRAW) ++f.draws;
    else if (kind == KIND_STATE) ++f.state;
    else if (kind == KIND_FLUSH) ++f.flushes;
}

// Adds the waits since before to the frame and to the entry: a reading of 40 before the call and
// 42 after adds 2 to each.
void NoteWaits(int entry, uint64_t before) {
    const uint64_t waits = ThreadWaits() - before;
    if (waits == 0) return;
    s_counts->frame.waits += waits;
    s_counts->entryWaits[static_cast<size_t>(entry)] += waits;
}

template <int I, typename F>
struct Counted;

// Takes the function pointer type apart, so that Call has exactly the driver function's signature
// and fits its slot in the table.
template <int I, typename R, typename... A>
struct Counted<I, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline Kind kind = KIND_OTHER;
    static R Call(A... args) {
        Note(kind);
        ++s_counts->entryCalls[static_cast<size_t>(I)];
        // Read after the bookkeeping, right before the driver's call, so only waits inside that
        // call are charged to it.
        const uint64_t before = ThreadWaits();
        // A void result cannot be kept in a variable, and the others must be kept while the waits
        // are read after the call.
        if constexpr (std::is_void_v<R>) {
            real(args...);
            NoteWaits(I, before);
        } else {
            R r = real(args...);
            NoteWaits(I, before);
            return r;
        }
    }
};

// Numbered from the same list that fills entryNames, so an index finds its own name, waits and
// calls.
enum : int {
#define QM_GL_INDEX(type, name) INDEX_##name,
    QM_GL_FUNCTIONS(QM_GL_INDEX)
#undef QM_GL_INDEX
};

// The calls that hand data to GL count its bytes too.
void APIENTRY CountedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data) {
    s_counts->frame.upload += static_cast<uint64_t>(size);
    Counted<INDEX_NamedBufferSubData, PFNGLNAMEDBUFFERSUBDATAPROC>::Call(buffer, offset, size, data);
}
void APIENTRY CountedBufferData(GLuint buffer, GLsizeiptr size, const void* data, GLenum usage) {
    // Null data only sets the store's size and hands over no bytes.
    if (data) s_counts->frame.upload += static_cast<uint64_t>(size);
    Counted<INDEX_NamedBufferData, PFNGLNAMEDBUFFERDATAPROC>::Call(buffer, size, data, usage);
}
void APIENTRY CountedTextureSubImage(GLuint texture, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                     GLenum type, const void* pixels) {
    // A texel counts as four bytes whatever format and type say: 64 x 64 adds 16384.
    s_counts->frame.upload += static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    Counted<INDEX_TextureSubImage2D, PFNGLTEXTURESUBIMAGE2DPROC>::Call(texture, level, x, y, w, h, format, type,
                                                                        pixels);
}

// Takes a copy, so sorting leaves the caller's order alone. v must not be empty; an even count
// gives the upper of the middle two, so 1, 2, 3, 4 gives 3.
uint64_t Median(std::vector<uint64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

bool GpuGLCount_Wrap(GpuGLApi* api) {
    const char* on = std::getenv("QM_GL_COUNT");
    // Unset, empty or "0" leaves the table untouched, so calls go straight to the driver.
    if (!on || !*on || std::strcmp(on, "0") == 0) return false;
    if (!s_counts) s_counts = new Counts();
    s_counts->on = true;
#define QM_GL_NAME(type, name) s_counts->entryNames.push_back(#name);
    QM_GL_FUNCTIONS(QM_GL_NAME)
#undef QM_GL_NAME
    s_counts->entryNames.push_back("SwapWindow");
    // Sized after the swap's name is added, so it has a slot too.
    s_counts->entryWaits.assign(s_counts->entryNames.size(), 0);
    s_counts->entryCalls.assign(s_counts->entryNames.size(), 0);
// The driver's pointer is saved before its slot is overwritten; afterwards the table no longer has
// it.
#define QM_GL_WRAP(type, name) \
    Counted<INDEX_##name, type>::real = api->name; \
    Counted<INDEX_##name, type>::kind = KindOf(#name); \
    api->name = &Counted<INDEX_##name, type>::Call;
    QM_GL_FUNCTIONS(QM_GL_WRAP)
#undef QM_GL_WRAP
    api->NamedBufferSubData = CountedBufferSubData;
    // These replacements must follow the general wrapping: they end in Counted's Call, and
    // wrapping them afterwards would make real point back at them and recurse without end.
    api->NamedBufferData = CountedBufferData;
    api->TextureSubImage2D = CountedTextureSubImage;
    return true;
}

bool GpuGLCount_On() { return s_counts && s_counts->on; }

uint64_t GpuGLCount_WaitsBefore() { return GpuGLCount_On() ? ThreadWaits() : 0; }

void GpuGLCount_NoteSwapWaits(uint64_t before) {
    // The last slot is the swap's. Only its waits are noted, so it adds nothing to the call
    // counts.
    if (GpuGLCount_On()) NoteWaits(static_cast<int>(s_counts->entryNames.size() - 1), before);
}

void GpuGLCount_NoteUpload(uint64_t bytes) {
    if (GpuGLCount_On()) s_counts->frame.upload += bytes;
}

void GpuGLCount_EndFrame(uint64_t passes) {
    if (!GpuGLCount_On()) return;
    Frame f = s_counts->frame;
    // A running count of 120 after 100 at the last close gives this frame 20 passes.
    f.passes = passes - s_counts->passesAtStart;
    s_counts->passesAtStart = passes;
    s_counts->frames.push_back(f);
    s_counts->frame = Frame();
}

void GpuGLCount_Report() {
    if (!GpuGLCount_On()) return;
    // The first frames carry the loading of textures and programs.
    constexpr size_t kSkip = 5;
    std::vector<Frame>& frames = s_counts->frames;
    // Six frames are the fewest that give medians, which also keeps Median from an empty list.
    if (frames.size() > kSkip) {
        // Each figure gets its own median, so the printed line need not describe any one frame.
        std::vector<uint64_t> calls, draws, upload, passes, state, flushes, waits;
        for (size_t i = kSkip; i < frames.size(); ++i) {
            calls.push_back(frames[i].calls);
            draws.push_back(frames[i].draws);
            upload.push_back(frames[i].upload);
            passes.push_back(frames[i].passes);
            state.push_back(frames[i].state);
            flushes.push_back(frames[i].flushes);
            waits.push_back(frames[i].waits);
        }
        std::fprintf(stderr, "gl per frame: frames %zu calls %llu draws %llu upload_bytes %llu passes %llu state %llu flushes %llu waits %llu\n",
                     frames.size() - kSkip, static_cast<unsigned long long>(Median(calls)),
                     static_cast<unsigned long long>(Median(draws)), static_cast<unsigned long long>(Median(upload)),
                     static_cast<unsigned long long>(Median(passes)), static_cast<unsigned long long>(Median(state)),
                     static_cast<unsigned long long>(Median(flushes)), static_cast<unsigned long long>(Median(waits)));
    }
    // Where the waits were, over the whole run: the calls that made most.
    std::vector<size_t> order;
    for (size_t i = 0; i < s_counts->entryWaits.size(); ++i) {
        if (s_counts->entryWaits[i] != 0) order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [](size_t a, size_t b) { return s_counts->entryWaits[a] > s_counts->entryWaits[b]; });
    if (order.size() > 8) order.resize(8);
    std::fprintf(stderr, "gl waits by call:");
    for (size_t i : order) {
        std::fprintf(stderr, " %s %llu", s_counts->entryNames[i], static_cast<unsigned long long>(s_counts->entryWaits[i]));
    }
    std::fprintf(stderr, "\n");
    // The calls made most, per shown frame over the whole run.
    if (!frames.empty()) {
        order.clear();
        for (size_t i = 0; i < s_counts->entryCalls.size(); ++i) {
            if (s_counts->entryCalls[i] != 0) order.push_back(i);
        }
        std::sort(order.begin(), order.end(),
                  [](size_t a, size_t b) { return s_counts->entryCalls[a] > s_counts->entryCalls[b]; });
        // Sorted first, so the cut keeps the largest counts.
        if (order.size() > 12) order.resize(12);
        std::fprintf(stderr, "gl calls by call, per frame:");
        for (size_t i : order) {
            // The skipped early frames are in both the calls and the divisor: 600 calls over 200
            // frames print as 3.0.
            std::fprintf(stderr, " %s %.1f", s_counts->entryNames[i],
                         static_cast<double>(s_counts->entryCalls[i]) / static_cast<double>(frames.size()));
        }
        std::fprintf(stderr, "\n");
    }
    frames.clear();
}
