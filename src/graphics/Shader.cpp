// The shader table, compilation through the host's translator (cached per
// source within the run), uniform lookup, selection and the register setters.
#include "graphics/Shader.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "base/Timing.h"
#include "graphics/GR_Light.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_RenderState.h"
#include "graphics/Graphics_View.h"
#include "host/gpu/GpuShader.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

// Translations by stage and source: one source is translated once a run.
struct GRShaderTranslations {
    // Failures are kept as well, so compiling the same bad source again gives its messages without
    // another translation.
    struct Translation {
        bool ok;
        std::string code;  // serialised
        std::string messages;
    };
    // The bool is true for the pixel stage; it is part of the key because the same text can be
    // translated for either stage.
    std::map<std::pair<bool, std::string>, Translation> byStageAndSource;
    // The translator's tables being built (Shader_PrepareTranslator); joined
    // before the first translation and at the latest when this goes.
    std::thread tables;
    // Destroying a std::thread that is still joinable would terminate the program.
    ~GRShaderTranslations() {
        if (tables.joinable()) tables.join();
    }
};

namespace {

using STranslation = GRShaderTranslations::Translation;

GRShaderState& State() { return Graphics_State.shaders; }

// Made on first use and kept until Shader_FreeAll, so translations outlive the shaders they were
// made for.
GRShaderTranslations& Translations() {
    if (!State().translations) State().translations = new GRShaderTranslations;
    return *State().translations;
}

// After the join the thread is no longer joinable, so later calls return at once and the wait is
// printed once for each worker.
void WaitForTables() {
    std::thread& tables = Translations().tables;
    if (!tables.joinable()) return;
    const int64_t start = Timing_Time();
    tables.join();
    DebugConsole->Output("shader translator: waited %.1f ms for its tables\n", double(Timing_Time() - start) / 1000.0);
}

// The returned reference stays valid while more sources are added, since a std::map never moves
// its entries. CompilePair depends on this: it still uses the vertex translation after asking for
// the pixel one.
const STranslation& Translate(const char* source, bool pixel) {
    WaitForTables();
    auto& cache = Translations().byStageAndSource;
    const auto key = std::make_pair(pixel, std::string(source));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    GpuShaderCode code;
    STranslation t;
    t.ok = GpuShader_Translate(source, std::strlen(source), pixel, &code, &t.messages);
    if (t.ok) t.code = GpuShader_Serialize(code);
    return cache.emplace(key, std::move(t)).first->second;
}

// The error report reads its context from Script_State, so the event type is switched to the
// shader event for the call and put back afterwards. The shader name and stage flag are left set.
void ReportShaderError(SShader* shader) {
    const int32_t event = Script_State.event.type;
    Script_State.event.type = EVENT_SHADER;
    Script_State.error.shaderName = shader->name;
    Script_State.error.shaderFragment = shader->errorKind == 1;
    Code_Error_Report(shader->error.c_str(), true);
    Script_State.event.type = event;
}

// Takes over objects and deletes it, which releases a vertex stage already made. shader->objects
// is not set on this path, so uniform lookups on a failed shader give -1.
void Fail(SShader* shader, SShaderObjects* objects, int32_t kind, const std::string& message) {
    delete objects;
    shader->hasError = true;
    shader->error = message;
    shader->errorKind = kind;
}

// A uniform's position in this table is the id scripts use, so the order must not change after
// compilation. Needs shader->objects to be set already, because the lookups at the end go through
// it.
void BuildUniformTable(SShader* shader, const GpuShaderCode& vertex, const GpuShaderCode& pixel) {
    std::vector<SShaderUniform>& table = shader->objects->uniforms;
    for (const GpuShaderCode* code : {&vertex, &pixel})
        for (const GpuShaderConstant& c : code->constants)
            table.push_back({c.name, code == &vertex, c.registerSet, c.registerIndex, c.registerCount,
                             c.paramClass, c.paramType, c.bytes, c.columns, c.elements});
    // This is a sampler register, whereas the builtins below are table positions.
    shader->baseTextureSampler = Shader_FindSampler(shader, "qm_BaseTexture");
    // In the order of the GR_SHADER_ enum, whose values index both this list and shader->builtins.
    static const char* const kBuiltins[GR_SHADER_BUILTINS] = {"qm_Matrices",       "qm_Lights_Direction",
                                                              "qm_Lights_PosRange", "qm_Lights_Colour",
                                                              "qm_AmbientColour",   "qm_LightingEnabled"};
    for (int32_t k = 0; k < GR_SHADER_BUILTINS; k++) shader->builtins[k] = Shader_FindUniform(shader, kBuiltins[k]);
}

// Ids are resolved against the applied shader, not the wanted one. An id is just a position, so
// one looked up in another shader would name whatever stands at that position here.
const SShaderUniform* Uniform(int32_t id) {
    if (!State().applied || !State().applied->objects || !Graphics_State.device.device) return nullptr;
    const std::vector<SShaderUniform>& table = State().applied->objects->uniforms;
    return id >= 0 && size_t(id) < table.size() ? &table[size_t(id)] : nullptr;
}

// Writes up to `registers` four-wide registers of the uniform (never past
// its own registers) from data.
template <typename T>
void WriteRegisters(const SShaderUniform& u, uint32_t set, const T* data, uint32_t registers) {
    IGpuDevice* d = Graphics_State.device.device;
    // Cut to the uniform's size: five matrices ask for 20 registers, but a uniform of 16 gets 16.
    // A uniform in another register set is left untouched.
    const uint32_t n = std::min(registers, u.registerCount);
    if (n == 0 || u.registerSet != set) return;
    if constexpr (std::is_same_v<T, float>) {
        if (u.vertex) d->SetVertexShaderConstantF(u.registerIndex, data, n);
        else d->SetPixelShaderConstantF(u.registerIndex, data, n);
    } else if (set == GPU_REGSET_INT4) {
        if (u.vertex) d->SetVertexShaderConstantI(u.registerIndex, data, n);
        else d->SetPixelShaderConstantI(u.registerIndex, data, n);
    } else {
        // Boolean registers take one value each, where the float and integer ones take four.
        if (u.vertex) d->SetVertexShaderConstantB(u.registerIndex, data, n);
        else d->SetPixelShaderConstantB(u.registerIndex, data, n);
    }
}

// One vector from n values (missing components 0) into the uniform's first
// register; its further registers (an array's or matrix's) become 0.
template <typename T>
bool SetVector(int32_t id, int32_t n, const T* values, uint32_t set) {
    // The whole uniform is rewritten, so nothing from an earlier call remains. Values (0.5, 0.25)
    // sent to a four-register uniform write 0.5, 0.25, 0, 0 and then twelve zeros; n = 0 clears
    // it.
    const SShaderUniform* u = Uniform(id);
    if (!u || !values) return false;
    const int32_t count = std::clamp(n, 0, 4);
    T one[4] = {};
    for (int32_t k = 0; k < count; k++) one[k] = values[k];
    // Only the first component counts, reduced to 0 or 1: a value of 5 is written as 1.
    if (set == GPU_REGSET_BOOL) {
        std::vector<T> flags(u->registerCount, T(0));
        flags[0] = one[0] != 0;
        WriteRegisters(*u, set, flags.data(), u->registerCount);
        return true;
    }
    std::vector<T> all(size_t(u->registerCount) * 4, T(0));
    std::copy_n(one, 4, all.data());
    WriteRegisters(*u, set, all.data(), u->registerCount);
    return true;
}

// Sends through the public setters, which write to the applied shader, so s must already be the
// applied one. Built-ins the shader does not declare have position -1 and are skipped.
void SendBuiltins(SShader* s) {
    const int32_t* b = s->builtins;
    if (b[GR_SHADER_MATRICES] >= 0) {
        // The order is fixed by what shaders index: view, projection, world, world-view,
        // world-view-projection.
        Matrix44 m[5];
        Graphics::ReadMatrix(GR_MATRIX_VIEW, &m[0]);
        Graphics::ReadMatrix(GR_MATRIX_PROJECTION, &m[1]);
        Graphics::ReadMatrix(GR_MATRIX_WORLD, &m[2]);
        m[3] = Graphics_State.view.worldView;
        m[4] = Graphics_State.view.worldViewProjection;
        Shader_SetUniformMatrix(b[GR_SHADER_MATRICES], 5, m);
    }
    if (b[GR_SHADER_AMBIENT] >= 0) {
        // The lowest byte becomes the first component: 0xFF804020 gives about 0.125, 0.251, 0.502
        // and 1.
        const uint32_t c = Graphics_State.lights.ambient;
        const float v[4] = {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                            float((c >> 16) & 0xFF) / 255.0f, float((c >> 24) & 0xFF) / 255.0f};
        Shader_SetUniformFArray(b[GR_SHADER_AMBIENT], 1, v);
    }
    if (b[GR_SHADER_LIGHTS_DIRECTION] >= 0)
        Shader_SetUniformFArray(b[GR_SHADER_LIGHTS_DIRECTION], GR_LIGHT_COUNT, &Graphics_State.lights.direction[0][0]);
    if (b[GR_SHADER_LIGHTS_COLOUR] >= 0) {
        // A light whose enabled value is 0 is sent with a black colour; its direction and position
        // still go out unchanged.
        float colours[GR_LIGHT_COUNT][4];
        for (int32_t i = 0; i < GR_LIGHT_COUNT; i++)
            for (int32_t k = 0; k < 4; k++) colours[i][k] = Graphics_State.lights.colour[i][k] * Graphics_State.lights.enabled[i];
        Shader_SetUniformFArray(b[GR_SHADER_LIGHTS_COLOUR], GR_LIGHT_COUNT, &colours[0][0]);
    }
    if (b[GR_SHADER_LIGHTS_POSRANGE] >= 0)
        Shader_SetUniformFArray(b[GR_SHADER_LIGHTS_POSRANGE], GR_LIGHT_COUNT, &Graphics_State.lights.posRange[0][0]);
    if (b[GR_SHADER_LIGHTING] >= 0) {
        const int32_t on = Graphics_State.lights.lighting ? 1 : 0;
        Shader_SetUniformB(b[GR_SHADER_LIGHTING], 1, &on);
    }
}

}  // namespace

// Either stage may be null, as when the pixel half of a pair failed after the vertex half was
// made.
SShaderObjects::~SShaderObjects() {
    if (vertex) vertex->Release();
    if (pixel) pixel->Release();
}

void Shader_PrepareTranslator() {
    GRShaderTranslations& t = Translations();
    // Once a source has been translated or a worker started, a second one has nothing to do;
    // assigning over a joinable thread would also terminate the program.
    if (t.tables.joinable() || !t.byStageAndSource.empty()) return;
    DebugConsole->Output("shader translator: tables built on a worker\n");
    t.tables = std::thread(GpuShader_BuildTables);
}

// Keeps the name, text and attribute pointers without copying what they point to, so that memory
// must outlive the shader. The index is the position in the table, which is the id Shader_Get
// takes.
SShader* Shader_Create(const char* name, int32_t type, const char* const texts[8], int32_t attributeCount,
                       const void* attributes) {
    auto* s = new SShader();
    s->index = int32_t(State().shaders.size());
    s->name = name ? name : "";
    s->type = type;
    for (int32_t k = 0; k < 8; k++) s->texts[k] = texts ? texts[k] : nullptr;
    s->attributeCount = attributeCount;
    s->attributes = attributes;
    State().shaders.push_back(s);
    return s;
}

SShader* Shader_Get(int32_t id) { return id >= 0 && size_t(id) < State().shaders.size() ? State().shaders[size_t(id)] : nullptr; }

namespace {

bool CompilePair(SShader* shader);

}  // namespace

bool Shader_Compile(SShader* shader) {
    const int64_t start = Timing_Time();
    const bool ok = CompilePair(shader);
    // The time of a pair, for the benchmarks (translation, device stages, table).
    DebugConsole->Output("shader compile: %s %.1f ms\n", shader->name, double(Timing_Time() - start) / 1000.0);
    return ok;
}

namespace {

// Translates and creates the vertex stage, then the pixel stage, and attaches the objects only
// when both exist. An absent or empty text returns false without marking an error.
bool CompilePair(SShader* shader) {
    const char* vs = shader->texts[4];
    const char* ps = shader->texts[5];
    if (!vs || !*vs || !ps || !*ps) return false;
    IGpuDevice* device = Graphics_State.device.device;
    auto* objects = new SShaderObjects();
    const STranslation& v = Translate(vs, false);
    if (!v.ok) {
        DebugConsole->Failure("Error in vertex shader \"%s\":\n\n %s\n", shader->name, v.messages.c_str());
        Fail(shader, objects, 0, v.messages);
        return false;
    }
    // The device is tested only after translation, so the result is cached even without one. Past
    // this point device is not null, which the pixel stage relies on.
    if (!device || Gpu_Failed(device->CreateVertexShader(v.code.data(), uint32_t(v.code.size()), &objects->vertex))) {
        Fail(shader, objects, 0, "D3DXCompile failed - result\n");
        return false;
    }
    const STranslation& p = Translate(ps, true);
    if (!p.ok) {
        DebugConsole->Failure("Error in fragment shader \"%s\"\n\n %s\n", shader->name, p.messages.c_str());
        Fail(shader, objects, 1, p.messages);
        // Only a failed pixel translation is reported here; the other failures are reported when
        // Shader_Apply meets the shader.
        ReportShaderError(shader);
        return false;
    }
    if (Gpu_Failed(device->CreatePixelShader(p.code.data(), uint32_t(p.code.size()), &objects->pixel))) {
        Fail(shader, objects, 1, "D3DXCompile failed - result\n");
        return false;
    }
    // Attached before the table is built, since BuildUniformTable fills it through
    // shader->objects.
    shader->objects = objects;
    GpuShaderCode vc, pc;
    // The cache holds serialised code only, so the constants are read back from it, whether the
    // translation is new or reused.
    GpuShader_Deserialize(v.code.data(), v.code.size(), &vc);
    GpuShader_Deserialize(p.code.data(), p.code.size(), &pc);
    BuildUniformTable(shader, vc, pc);
    return true;
}

// Two passes, so an underscored name wins wherever it stands: with "tint" at 0 and "_tint" at 1,
// looking up "tint" gives 1. Among equal names the first entry, and so the vertex one, is found.
int32_t Find(const SShader* shader, const char* name) {
    if (!shader || !shader->objects || !name) return -1;
    const std::vector<SShaderUniform>& table = shader->objects->uniforms;
    const std::string underscored = std::string("_") + name;
    for (size_t k = 0; k < table.size(); k++)
        if (table[k].name == underscored) return int32_t(k);
    for (size_t k = 0; k < table.size(); k++)
        if (table[k].name == name) return int32_t(k);
    return -1;
}

}  // namespace

int32_t Shader_FindUniform(const SShader* shader, const char* name) { return Find(shader, name); }

int32_t Shader_FindSampler(const SShader* shader, const char* name) {
    const int32_t k = Find(shader, name);
    return k < 0 ? -1 : int32_t(shader->objects->uniforms[size_t(k)].registerIndex);
}

void Shader_Select(SShader* shader) {
    if (shader == State().wanted) return;
    State().wanted = shader;
    // Compared with the applied shader, so switching to another and back before anything is
    // applied leaves no change pending and costs no flush.
    State().pending = State().wanted != State().applied;
}

bool Shader_ChangePending() { return State().pending; }
SShader* Shader_Wanted() { return State().wanted; }
SShader* Shader_Applied() { return State().applied; }

// The batch is flushed first because its queued drawing belongs to the shader still set on the
// device. The applied shader is recorded before SendBuiltins, whose setters look it up there.
void Shader_Apply() {
    Graphics::FlushBatch();
    State().pending = false;
    SShader* s = State().wanted;
    State().applied = s;
    IGpuDevice* device = Graphics_State.device.device;
    if (!s) {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        }
        Graphics_State.settings.baseTextureStage = 0;
        return;
    }
    // The failed shader still counts as applied, so the report comes once per application. The
    // device keeps the stages it had, and setters return false because there are no objects.
    if (s->hasError) {
        ReportShaderError(s);
        return;
    }
    if (device && s->objects) {
        device->SetVertexShader(s->objects->vertex);
        device->SetPixelShader(s->objects->pixel);
    }
    SendBuiltins(s);
    // This is -1 when the shader declares no base-texture sampler.
    Graphics_State.settings.baseTextureStage = s->baseTextureSampler;
}

bool Shader_SetUniformF(int32_t id, int32_t n, const float* values) {
    return SetVector(id, n, values, GPU_REGSET_FLOAT4);
}
bool Shader_SetUniformI(int32_t id, int32_t n, const int32_t* values) {
    return SetVector(id, n, values, GPU_REGSET_INT4);
}
bool Shader_SetUniformB(int32_t id, int32_t n, const int32_t* values) {
    return SetVector(id, n, values, GPU_REGSET_BOOL);
}

// registers counts groups of four floats, so values must hold four for each one written.
bool Shader_SetUniformFArray(int32_t id, int32_t registers, const float* values) {
    const SShaderUniform* u = Uniform(id);
    if (!u || !values || registers < 0) return false;
    WriteRegisters(*u, GPU_REGSET_FLOAT4, values, uint32_t(registers));
    return true;
}

bool Shader_SetUniformIArray(int32_t id, int32_t registers, const int32_t* values) {
    const SShaderUniform* u = Uniform(id);
    if (!u || !values || registers < 0) return false;
    WriteRegisters(*u, GPU_REGSET_INT4, values, uint32_t(registers));
    return true;
}

bool Shader_SetUniformMatrix(int32_t id, int32_t count, const Matrix44* matrices) {
    const SShaderUniform* u = Uniform(id);
    if (!u || !matrices || count < 0) return false;
    static_assert(sizeof(Matrix44) == 64, "a matrix is four registers");
    // The matrices lie back to back, each row filling one register, so count matrices are sent as
    // one run of count x 4 registers.
    WriteRegisters(*u, GPU_REGSET_FLOAT4, &matrices[0].m[0], uint32_t(count) * 4);
    return true;
}

// Only the two stages are set again; no uniform is sent from here.
void Shader_RebindApplied() {
    IGpuDevice* device = Graphics_State.device.device;
    if (!device || !State().applied || State().applied->hasError || !State().applied->objects) return;
    device->SetVertexShader(State().applied->objects->vertex);
    device->SetPixelShader(State().applied->objects->pixel);
}

void Shader_FreeShaders() {
    IGpuDevice* device = Graphics_State.device.device;
    // The stages are taken off the device before their objects are released below.
    if (device && State().applied) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    // Pointers from Shader_Create and Shader_Get are invalid after this, and new shaders are
    // numbered from 0 again.
    for (SShader* s : State().shaders) {
        delete s->objects;
        delete s;
    }
    State().shaders.clear();
    State().wanted = State().applied = nullptr;
    State().pending = false;
    Graphics_State.settings.baseTextureStage = 0;
}

void Shader_FreeAll() {
    Shader_FreeShaders();
    // The destructor joins a worker still building tables. The pointer is then cleared so that a
    // later use makes a fresh cache.
    delete State().translations;
    State().translations = nullptr;
}
