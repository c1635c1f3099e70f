// The fixed-function stand-in. Positions follow Direct3D 9: pixel centres
// sit on integer coordinates, so every position moves half a pixel right and
// down before OpenGL (whose centres sit on halves) rasterises it (points and
// lines a little less: GpuGL_PixelCentre); with the upper-left clip origin
// the first row in memory is the top row, as there.
#include "host/gpu/GpuGL_Program.h"

#include <SDL.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "host/gpu/GpuGL_Api.h"

namespace {

const char* const kVertexHead = R"(#version 450 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec4 a_specular;
layout(location = 4) in vec4 a_tex0;

struct Light { int type; vec4 diffuse; vec4 position; vec4 direction; vec4 attenuation; };

uniform int u_pretransformed;
uniform int u_hasDiffuse;
uniform vec4 u_viewport;
uniform float u_pixelCentre;
uniform mat4 u_world;
uniform mat4 u_view;
uniform mat4 u_projection;
uniform int u_lighting;
uniform int u_normalizeNormals;
uniform vec4 u_ambient;
uniform vec4 u_materialDiffuse;
uniform vec4 u_materialAmbient;
uniform vec4 u_materialEmissive;
uniform Light u_lights[8];
uniform int u_fogMode;
uniform int u_fogType;
uniform int u_rangeFog;
uniform int u_wFog;
uniform vec4 u_fogParams;

out vec4 v_diffuse;
flat out vec4 v_diffuseFlat;
out vec4 v_specular;
out vec2 v_tex;
out float v_fog;
noperspective out float v_fogZ;
out float v_fogW;

)";

// Fog as both stages compute it (per vertex or per pixel).
const char* const kFogSource = R"(float FogFactor(float d) {
    if (u_fogType == 1) return clamp(exp(-u_fogParams.z * d), 0.0, 1.0);
    if (u_fogType == 2) { float e = u_fogParams.z * d; return clamp(exp(-e * e), 0.0, 1.0); }
    if (u_fogType == 3) {
        float range = u_fogParams.y - u_fogParams.x;
        if (range == 0.0) return d < u_fogParams.x ? 1.0 : 0.0;
        return clamp((u_fogParams.y - d) / range, 0.0, 1.0);
    }
    return 1.0;
}

)";

const char* const kVertexTail = R"(
vec4 ApplyLights(vec3 p, vec3 n, vec4 diffuse) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        if (u_lights[i].type == 0) continue;
        vec3 l;
        float att = 1.0;
        if (u_lights[i].type == 3) {
            l = -u_lights[i].direction.xyz;
        } else {
            vec3 d = u_lights[i].position.xyz - p;
            float dist = length(d);
            if (dist > u_lights[i].position.w) continue;
            l = d;
            vec3 a = u_lights[i].attenuation.xyz;
            float denom = a.x + a.y * dist + a.z * dist * dist;
            att = denom > 0.0 ? 1.0 / denom : 1.0;
        }
        float len = length(l);
        if (len > 0.0) l /= len;
        sum += u_lights[i].diffuse.rgb * max(dot(n, l), 0.0) * att;
    }
    vec3 rgb = u_materialEmissive.rgb + u_ambient.rgb * u_materialAmbient.rgb + diffuse.rgb * sum;
    return vec4(clamp(rgb, 0.0, 1.0), diffuse.a);
}

void main() {
    vec4 diffuse = u_hasDiffuse != 0 ? a_diffuse : vec4(1.0);
    v_tex = a_tex0.xy;
    v_specular = a_specular;
    v_fog = 1.0;
    if (u_pretransformed != 0) {
        float w = (a_pos.w > 0.0 && !isinf(a_pos.w)) ? 1.0 / a_pos.w : 1.0;
        vec2 ndc = vec2((a_pos.x + u_pixelCentre - u_viewport.x) / u_viewport.z * 2.0 - 1.0,
                        1.0 - (a_pos.y + u_pixelCentre - u_viewport.y) / u_viewport.w * 2.0);
        gl_Position = vec4(ndc * w, a_pos.z * w, w);
        v_fogZ = a_pos.z;
        v_fogW = w;
    } else {
        vec4 world = u_world * vec4(a_pos.xyz, 1.0);
        vec4 eye = u_view * world;
        vec4 clip = u_projection * eye;
        v_fogZ = clip.w != 0.0 ? clip.z / clip.w : clip.z;
        v_fogW = clip.w;
        clip.x += clip.w * (2.0 * u_pixelCentre) / u_viewport.z;
        clip.y -= clip.w * (2.0 * u_pixelCentre) / u_viewport.w;
        gl_Position = clip;
        if (u_lighting != 0) {
            vec4 material = u_hasDiffuse != 0 ? a_diffuse : u_materialDiffuse;
            vec3 n = mat3(u_world) * a_normal;
            if (u_normalizeNormals != 0 && dot(n, n) > 0.0) n = normalize(n);
            diffuse = ApplyLights(world.xyz, n, material);
        }
        if (u_fogMode == 1) v_fog = FogFactor(u_rangeFog != 0 ? length(eye.xyz) : eye.z);
    }
    v_diffuse = diffuse;
    v_diffuseFlat = diffuse;
}
)";

// The 2D drawing's vertex stage: every matrix scales each axis and moves it
// (no rotation, no shear, no projective row), so each product is one
// multiply and one add a component instead of a four-term sum. The terms
// left out are products with zero that the general stage adds, so each
// result is rounded as there; `precise` keeps the multiply and add from
// being fused into one rounding. Its outputs are the general stage's,
// with the w of 1 such matrices give.
const char* const kPlainVertexTail = R"(
void main() {
    vec4 diffuse = u_hasDiffuse != 0 ? a_diffuse : vec4(1.0);
    v_tex = a_tex0.xy;
    v_specular = a_specular;
    v_fog = 1.0;
    precise vec3 world = a_pos.xyz * vec3(u_world[0][0], u_world[1][1], u_world[2][2]) + u_world[3].xyz;
    precise vec3 eye = world * vec3(u_view[0][0], u_view[1][1], u_view[2][2]) + u_view[3].xyz;
    precise vec3 clip = eye * vec3(u_projection[0][0], u_projection[1][1], u_projection[2][2]) + u_projection[3].xyz;
    v_fogZ = clip.z;
    v_fogW = 1.0;
    precise float x = clip.x + (2.0 * u_pixelCentre) / u_viewport.z;
    precise float y = clip.y - (2.0 * u_pixelCentre) / u_viewport.w;
    gl_Position = vec4(x, y, clip.z, 1.0);
    v_diffuse = diffuse;
    v_diffuseFlat = diffuse;
}
)";

const char* const kFragmentHead = R"(#version 450 core
in vec4 v_diffuse;
flat in vec4 v_diffuseFlat;
in vec4 v_specular;
in vec2 v_tex;
in float v_fog;
noperspective in float v_fogZ;
in float v_fogW;

uniform sampler2D u_texture0;
uniform int u_hasTexture;
uniform int u_colourOp, u_colourArg1, u_colourArg2;
uniform int u_alphaOp, u_alphaArg1, u_alphaArg2;
const bool u_clampColour = true, u_clampAlpha = true;
uniform vec4 u_textureFactor;
uniform int u_alphaTest;
uniform int u_alphaFunc;
uniform float u_alphaRef;
uniform int u_flatShading;
uniform int u_fogMode;
uniform int u_fogType;
uniform int u_wFog;
uniform vec4 u_fogParams;
uniform vec4 u_fogColour;

layout(location = 0) out vec4 o_colour;

vec4 Arg(int a, vec4 diffuse, vec4 tex) {
    int which = a & 15;
    vec4 v = diffuse;  // diffuse, and current at the first stage
    if (which == 2) v = tex;
    else if (which == 3) v = u_textureFactor;
    else if (which == 4) v = v_specular;
    else if (which == 5) v = vec4(0.0);
    if ((a & 0x10) != 0) v = vec4(1.0) - v;
    if ((a & 0x20) != 0) v = vec4(v.a);
    return v;
}

vec4 Op(int op, vec4 a1, vec4 a2, vec4 diffuse, vec4 tex) {
    switch (op) {
    case 2: return a1;
    case 3: return a2;
    case 4: return a1 * a2;
    case 5: return a1 * a2 * 2.0;
    case 6: return a1 * a2 * 4.0;
    case 7: return a1 + a2;
    case 8: return a1 + a2 - 0.5;
    case 9: return (a1 + a2 - 0.5) * 2.0;
    case 10: return a1 - a2;
    case 11: return a1 + a2 - a1 * a2;
    case 12: return mix(a2, a1, diffuse.a);
    case 13: return mix(a2, a1, tex.a);
    case 14: return mix(a2, a1, u_textureFactor.a);
    case 15: return a1 + a2 * (1.0 - tex.a);
    case 16: return mix(a2, a1, diffuse.a);
    case 24: return vec4(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5));
    default: return diffuse;  // disabled: the stage passes its input on
    }
}

bool Compare(int func, float a, float b) {
    switch (func) {
    case 1: return false;
    case 2: return a < b;
    case 3: return a == b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a != b;
    case 7: return a >= b;
    default: return true;
    }
}

)";

const char* const kFragmentTail = R"(
void main() {
    vec4 diffuse = u_flatShading != 0 ? v_diffuseFlat : v_diffuse;
    vec4 tex = u_hasTexture != 0 ? texture(u_texture0, v_tex) : vec4(1.0);
    vec4 colour = diffuse;
    if (u_colourOp != 1) {
        vec4 c = Op(u_colourOp, Arg(u_colourArg1, diffuse, tex), Arg(u_colourArg2, diffuse, tex), diffuse, tex);
        colour.rgb = u_clampColour ? clamp(c.rgb, 0.0, 1.0) : c.rgb;
        if (u_alphaOp != 1) {
            vec4 a = Op(u_alphaOp, Arg(u_alphaArg1, diffuse, tex), Arg(u_alphaArg2, diffuse, tex), diffuse, tex);
            colour.a = u_clampAlpha ? clamp(a.a, 0.0, 1.0) : a.a;
        }
    }
    if (u_alphaTest != 0 && !Compare(u_alphaFunc, floor(colour.a * 255.0 + 0.5), u_alphaRef)) discard;
    if (u_fogMode != 0) {
        float fog = u_fogMode == 2 ? FogFactor(u_wFog != 0 ? v_fogW : v_fogZ) : v_fog;
        colour.rgb = mix(u_fogColour.rgb, colour.rgb, fog);
    }
    o_colour = colour;
}
)";

enum UniformKind { U_INT, U_FLOAT, U_VEC4, U_MAT4 };

struct UniformSlot {
    std::string name;
    UniformKind kind;
    size_t offset;
};

#define QM_SLOT(name, kind, field) {name, kind, offsetof(GpuGLFixedState, field)}

const std::vector<UniformSlot>& Slots() {
    static const std::vector<UniformSlot> slots = [] {
        std::vector<UniformSlot> s = {
            QM_SLOT("u_pretransformed", U_INT, pretransformed),
            QM_SLOT("u_hasDiffuse", U_INT, hasDiffuse),
            QM_SLOT("u_viewport", U_VEC4, viewport),
            QM_SLOT("u_pixelCentre", U_FLOAT, pixelCentre),
            QM_SLOT("u_world", U_MAT4, world),
            QM_SLOT("u_view", U_MAT4, view),
            QM_SLOT("u_projection", U_MAT4, projection),
            QM_SLOT("u_lighting", U_INT, lighting),
            QM_SLOT("u_normalizeNormals", U_INT, normalizeNormals),
            QM_SLOT("u_ambient", U_VEC4, ambient),
            QM_SLOT("u_materialDiffuse", U_VEC4, materialDiffuse),
            QM_SLOT("u_materialAmbient", U_VEC4, materialAmbient),
            QM_SLOT("u_materialEmissive", U_VEC4, materialEmissive),
            QM_SLOT("u_fogMode", U_INT, fogMode),
            QM_SLOT("u_fogType", U_INT, fogType),
            QM_SLOT("u_rangeFog", U_INT, rangeFog),
            QM_SLOT("u_wFog", U_INT, wFog),
            QM_SLOT("u_fogParams", U_VEC4, fogParams),
            QM_SLOT("u_fogColour", U_VEC4, fogColour),
            QM_SLOT("u_hasTexture", U_INT, hasTexture),
            QM_SLOT("u_colourOp", U_INT, colourOp),
            QM_SLOT("u_colourArg1", U_INT, colourArg1),
            QM_SLOT("u_colourArg2", U_INT, colourArg2),
            QM_SLOT("u_alphaOp", U_INT, alphaOp),
            QM_SLOT("u_alphaArg1", U_INT, alphaArg1),
            QM_SLOT("u_alphaArg2", U_INT, alphaArg2),
            QM_SLOT("u_textureFactor", U_VEC4, textureFactor),
            QM_SLOT("u_alphaTest", U_INT, alphaTest),
            QM_SLOT("u_alphaFunc", U_INT, alphaFunc),
            QM_SLOT("u_alphaRef", U_FLOAT, alphaRef),
            QM_SLOT("u_flatShading", U_INT, flatShading),
        };
        for (int32_t i = 0; i < kGpuGLMaxLights; ++i) {
            const std::string base = "u_lights[" + std::to_string(i) + "].";
            const size_t light = offsetof(GpuGLFixedState, lights) + sizeof(GpuGLLightState) * static_cast<size_t>(i);
            s.push_back({base + "type", U_INT, light + offsetof(GpuGLLightState, type)});
            s.push_back({base + "diffuse", U_VEC4, light + offsetof(GpuGLLightState, diffuse)});
            s.push_back({base + "position", U_VEC4, light + offsetof(GpuGLLightState, position)});
            s.push_back({base + "direction", U_VEC4, light + offsetof(GpuGLLightState, direction)});
            s.push_back({base + "attenuation", U_VEC4, light + offsetof(GpuGLLightState, attenuation)});
        }
        return s;
    }();
    return slots;
}

#undef QM_SLOT

size_t SlotSize(UniformKind kind) {
    switch (kind) {
    case U_INT: return sizeof(int32_t);
    case U_FLOAT: return sizeof(float);
    case U_VEC4: return 4 * sizeof(float);
    case U_MAT4: return 16 * sizeof(float);
    }
    return 0;
}

void Upload(uint32_t program, int32_t location, UniformKind kind, const void* value) {
    if (location < 0) return;
    switch (kind) {
    case U_INT: gGL.ProgramUniform1i(program, location, *static_cast<const int32_t*>(value)); break;
    case U_FLOAT: gGL.ProgramUniform1f(program, location, *static_cast<const float*>(value)); break;
    case U_VEC4: gGL.ProgramUniform4fv(program, location, 1, static_cast<const float*>(value)); break;
    case U_MAT4: gGL.ProgramUniformMatrix4fv(program, location, 1, GL_FALSE, static_cast<const float*>(value)); break;
    }
}

uint32_t Compile(GLenum type, const char* const* parts, int32_t count, std::string* error) {
    const uint32_t shader = gGL.CreateShader(type);
    gGL.ShaderSource(shader, count, parts, nullptr);
    gGL.CompileShader(shader);
    GLint ok = 0;
    gGL.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[2048] = {};
    gGL.GetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    if (error) *error = log;
    gGL.DeleteShader(shader);
    return 0;
}

}  // namespace

uint32_t GpuGL_BuildProgram(const char* const* vertexParts, int32_t vertexCount, const char* const* fragmentParts,
                            int32_t fragmentCount, std::string* error) {
    const uint32_t vs = Compile(GL_VERTEX_SHADER, vertexParts, vertexCount, error);
    if (!vs) return 0;
    const uint32_t fs = Compile(GL_FRAGMENT_SHADER, fragmentParts, fragmentCount, error);
    if (!fs) {
        gGL.DeleteShader(vs);
        return 0;
    }
    const uint32_t p = gGL.CreateProgram();
    gGL.AttachShader(p, vs);
    gGL.AttachShader(p, fs);
    gGL.LinkProgram(p);
    gGL.DeleteShader(vs);
    gGL.DeleteShader(fs);
    GLint ok = 0;
    gGL.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gGL.GetProgramInfoLog(p, sizeof(log) - 1, nullptr, log);
        if (error) *error = log;
        gGL.DeleteProgram(p);
        return 0;
    }
    return p;
}

namespace {

// The general program, or with fragmentHead the fragment stage of one
// specialisation.
bool CreateWith(GpuGLProgram* program, const char* vertexHead, const char* fragmentHead, std::string* error,
                const char* vertexTail = kVertexTail) {
    static_assert(sizeof(GpuGLProgram::locations) / sizeof(int32_t) >= 30 + 5 * kGpuGLMaxLights);
    // A stage's source is its head, the shared fog function and its tail.
    const char* const vertex[] = {vertexHead, kFogSource, vertexTail};
    const char* const fragment[] = {fragmentHead, kFogSource, kFragmentTail};
    const uint32_t p = GpuGL_BuildProgram(vertex, 3, fragment, 3, error);
    if (!p) return false;
    program->program = p;
    const std::vector<UniformSlot>& slots = Slots();
    for (size_t i = 0; i < slots.size(); ++i) program->locations[i] = gGL.GetUniformLocation(p, slots[i].name.c_str());
    const int32_t sampler = gGL.GetUniformLocation(p, "u_texture0");
    if (sampler >= 0) gGL.ProgramUniform1i(p, sampler, 0);
    program->valid = false;
    return true;
}

// Replaces a declaration line of a head, which must be there exactly once.
bool ReplaceLine(std::string* head, const char* line, const std::string& with) {
    const size_t at = head->find(line);
    if (at == std::string::npos) return false;
    head->replace(at, std::strlen(line), with);
    return true;
}

std::string Constant(const char* name, int32_t value) {
    return "const int " + std::string(name) + " = " + std::to_string(value) + ";";
}

// The vertex head with the switches that pick its paths as constants, so a
// software rasteriser's vertex stage runs only the path drawn (the 2D path is
// a transform and two copies); the general head when a line is missing.
std::string SpecialisedVertexHead(const GpuGLFixedState& st) {
    std::string head = kVertexHead;
    const bool ok = ReplaceLine(&head, "uniform int u_pretransformed;", Constant("u_pretransformed", st.pretransformed)) &&
                    ReplaceLine(&head, "uniform int u_hasDiffuse;", Constant("u_hasDiffuse", st.hasDiffuse)) &&
                    ReplaceLine(&head, "uniform int u_lighting;", Constant("u_lighting", st.lighting)) &&
                    ReplaceLine(&head, "uniform int u_fogMode;", Constant("u_fogMode", st.fogMode));
    return ok ? head : std::string(kVertexHead);
}

// Whether a stage's result already lies in 0..1, so its clamp can go: it
// selects or modulates the diffuse colour, the current colour, the texture or
// the factor, complemented or alpha-replicated or not, all of which do.
bool StaysInUnitRange(int32_t op, int32_t arg1, int32_t arg2) {
    auto unit = [](int32_t a) { return (a & ~0x3F) == 0 && (a & 15) <= 3; };
    switch (op) {
    case 2: return unit(arg1);
    case 3: return unit(arg2);
    case 4: return unit(arg1) && unit(arg2);
    default: return false;
    }
}

// The fragment head with the specialised settings as constants. Each line
// replaced must be there exactly once, or the general head is returned.
std::string SpecialisedHead(const GpuGLFixedState& st) {
    std::string head = kFragmentHead;
    auto replace = [&head](const char* line, const std::string& with) { return ReplaceLine(&head, line, with); };
    auto constant = Constant;
    const bool ok =
        replace("uniform int u_hasTexture;", constant("u_hasTexture", st.hasTexture)) &&
        replace("uniform int u_colourOp, u_colourArg1, u_colourArg2;",
                constant("u_colourOp", st.colourOp) + constant("u_colourArg1", st.colourArg1) +
                    constant("u_colourArg2", st.colourArg2)) &&
        replace("uniform int u_alphaOp, u_alphaArg1, u_alphaArg2;",
                constant("u_alphaOp", st.alphaOp) + constant("u_alphaArg1", st.alphaArg1) +
                    constant("u_alphaArg2", st.alphaArg2)) &&
        replace("uniform int u_alphaTest;", constant("u_alphaTest", st.alphaTest)) &&
        replace("uniform int u_alphaFunc;", constant("u_alphaFunc", st.alphaFunc)) &&
        replace("const bool u_clampColour = true, u_clampAlpha = true;",
                std::string("const bool u_clampColour = ") + (StaysInUnitRange(st.colourOp, st.colourArg1, st.colourArg2) ? "false" : "true") +
                    ", u_clampAlpha = " + (StaysInUnitRange(st.alphaOp, st.alphaArg1, st.alphaArg2) ? "false;" : "true;")) &&
        replace("uniform int u_flatShading;", constant("u_flatShading", st.flatShading)) &&
        // An unread flat input would still cost llvmpipe its rectangle path.
        (st.flatShading != 0 || replace("flat in vec4 v_diffuseFlat;", "const vec4 v_diffuseFlat = vec4(0.0);")) &&
        replace("uniform int u_fogMode;", constant("u_fogMode", st.fogMode));
    return ok ? head : std::string(kFragmentHead);
}

}  // namespace

bool GpuGLProgram_Create(GpuGLProgram* program, std::string* error) {
    return CreateWith(program, kVertexHead, kFragmentHead, error);
}

void GpuGLProgram_Destroy(GpuGLProgram* program) {
    if (program->program) gGL.DeleteProgram(program->program);
    program->program = 0;
    program->valid = false;
}

void GpuGLProgram_Use(GpuGLProgram* program, const GpuGLFixedState& state) {
    gGL.UseProgram(program->program);
    // A draw that goes back to a program mostly brings the very state it
    // last took: one compare of the whole state instead of one a uniform.
    if (program->valid && std::memcmp(&state, &program->uploaded, sizeof state) == 0) return;
    const std::vector<UniformSlot>& slots = Slots();
    const auto* now = reinterpret_cast<const unsigned char*>(&state);
    const auto* was = reinterpret_cast<const unsigned char*>(&program->uploaded);
    for (size_t i = 0; i < slots.size(); ++i) {
        const size_t size = SlotSize(slots[i].kind);
        if (program->valid && std::memcmp(now + slots[i].offset, was + slots[i].offset, size) == 0) continue;
        Upload(program->program, program->locations[i], slots[i].kind, now + slots[i].offset);
    }
    program->uploaded = state;
    program->valid = true;
}

bool GpuGLProgram_ScalesAndMoves(const float m[16]) {
    // Column-major as uploaded: m[12..14] move, m[0], m[5], m[10] scale.
    return m[1] == 0.0f && m[2] == 0.0f && m[3] == 0.0f && m[4] == 0.0f && m[6] == 0.0f && m[7] == 0.0f &&
           m[8] == 0.0f && m[9] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}

bool GpuGLProgram_Plain2D(const GpuGLFixedState& st) {
    // Vertex fog reads the eye position's length or depth, which only the
    // general stage computes.
    return st.pretransformed == 0 && st.lighting == 0 && st.fogMode != GPUGL_FOG_VERTEX &&
           GpuGLProgram_ScalesAndMoves(st.world) && GpuGLProgram_ScalesAndMoves(st.view) &&
           GpuGLProgram_ScalesAndMoves(st.projection);
}

uint64_t GpuGLProgram_Key(const GpuGLFixedState& st) {
    // Settings that cannot change the result are left out, so fewer
    // programs are made: the arguments of a disabled stage, the function of
    // a disabled alpha test.
    const bool colourOn = st.colourOp != 1, alphaOn = st.alphaOp != 1;
    auto bits = [](int32_t v, int n) { return uint64_t(uint32_t(v)) & ((uint64_t{1} << n) - 1); };
    uint64_t key = bits(st.hasTexture != 0, 1);
    key = key << 6 | bits(st.colourOp, 6);
    key = key << 7 | bits(colourOn ? st.colourArg1 : 0, 7);
    key = key << 7 | bits(colourOn ? st.colourArg2 : 0, 7);
    key = key << 6 | bits(st.alphaOp, 6);
    key = key << 7 | bits(alphaOn ? st.alphaArg1 : 0, 7);
    key = key << 7 | bits(alphaOn ? st.alphaArg2 : 0, 7);
    key = key << 1 | bits(st.alphaTest != 0, 1);
    key = key << 4 | bits(st.alphaTest != 0 ? st.alphaFunc : 0, 4);
    key = key << 1 | bits(st.flatShading != 0, 1);
    key = key << 2 | bits(st.fogMode, 2);
    key = key << 1 | bits(st.pretransformed != 0, 1);
    key = key << 1 | bits(st.hasDiffuse != 0, 1);
    key = key << 1 | bits(st.lighting != 0, 1);
    key = key << 1 | bits(GpuGLProgram_Plain2D(st), 1);
    // Values beyond the packed widths would share a key with others: such a
    // state takes the general program (the top bit says so).
    const bool packed = uint32_t(st.colourOp) < 64 && uint32_t(st.alphaOp) < 64 &&
                        uint32_t(st.colourArg1) < 128 && uint32_t(st.colourArg2) < 128 &&
                        uint32_t(st.alphaArg1) < 128 && uint32_t(st.alphaArg2) < 128 &&
                        uint32_t(st.alphaFunc) < 16 && uint32_t(st.fogMode) < 4 && uint32_t(st.pretransformed) < 2 &&
                        uint32_t(st.hasDiffuse) < 2 && uint32_t(st.lighting) < 2;
    return packed ? key : uint64_t{1} << 63;
}

bool GpuGLProgramCache_Create(GpuGLProgramCache* cache, std::string*) {
    // The general program is compiled when a draw first needs it: most games
    // never do, and its compile was a quarter of a headless start.
    cache->general = GpuGLProgram{};
    cache->generalTried = false;
    return true;
}

void GpuGLProgramCache_Destroy(GpuGLProgramCache* cache) {
    for (int32_t i = 0; i < cache->count; ++i) {
        GpuGLProgram_Destroy(&cache->entries[i]->program);
        delete cache->entries[i];
        cache->entries[i] = nullptr;
    }
    cache->count = 0;
    cache->last = nullptr;
    GpuGLProgram_Destroy(&cache->general);
    cache->generalTried = false;
}

void GpuGLProgramCache_Invalidate(GpuGLProgramCache* cache) {
    cache->general.valid = false;
    for (int32_t i = 0; i < cache->count; ++i) cache->entries[i]->program.valid = false;
}

void GpuGLProgramCache_Use(GpuGLProgramCache* cache, const GpuGLFixedState& state) {
    const uint64_t key = GpuGLProgram_Key(state);
    if (cache->last && cache->last->key == key) {
        GpuGLProgram_Use(&cache->last->program, state);
        return;
    }
    for (int32_t i = 0; i < cache->count; ++i) {
        if (cache->entries[i]->key == key) {
            cache->last = cache->entries[i];
            GpuGLProgram_Use(&cache->last->program, state);
            return;
        }
    }
    // A full cache, an unpackable state or a failed compile: the general
    // program draws the same.
    if ((key >> 63) == 0 && cache->count < int32_t(sizeof(cache->entries) / sizeof(cache->entries[0]))) {
        auto* entry = new GpuGLProgramCache::Entry{key, {}};
        std::string ignored;
        if (CreateWith(&entry->program, SpecialisedVertexHead(state).c_str(), SpecialisedHead(state).c_str(), &ignored,
                       GpuGLProgram_Plain2D(state) ? kPlainVertexTail : kVertexTail)) {
            cache->entries[cache->count++] = entry;
            cache->last = entry;
            GpuGLProgram_Use(&entry->program, state);
            return;
        }
        delete entry;
    }
    cache->last = nullptr;
    if (!cache->generalTried) {
        cache->generalTried = true;
        std::string error;
        if (!GpuGLProgram_Create(&cache->general, &error)) SDL_Log("OpenGL device: %s", error.c_str());
    }
    if (!cache->general.program) {
        // Nothing can draw this state; no program leaves the draw undone.
        gGL.UseProgram(0);
        return;
    }
    GpuGLProgram_Use(&cache->general, state);
}
