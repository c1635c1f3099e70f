// The shader_ built-ins of the "Shaders.." group, with texture_set_stage and
// the texel sizes. Errors are non-fatal reports and the result is then -1.
#include "bindings/graphics/Function_D3D.h"
#include "graphics/Graphics_State.h"

#include "game/TextureHandle.h"
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/Graphics_Batch.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_Texture.h"
#include "graphics/Graphics_View.h"
#include "graphics/Shader.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"

#include <string>
#include <vector>

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Round;
using BuiltinArgs::Trunc;

// Lets scripts choose a shader, find and set its uniforms, bind textures to stages and ask for
// texel sizes. Choosing and applying are two steps: Shader_Select takes the choice and
// Shader_Apply runs only while a change is pending. The uniform setters go through ApplyPending
// before they write, so the values meet the shader chosen last. Handlers usually store their
// failure answer first, so an early return after a report leaves it in place. The texture
// functions accept either a live texture-table index or a page handle, and test them in that
// order.
constexpr int32_t kPageHandles = 2048;
// Highest stage number texture_set_stage accepts; the test there includes it.
constexpr int32_t kMaxStage = 8;

void Answer(CValue* result, double v) { CValue::SetReal(result, v); }
void Report(const std::string& message) { Code_Error_Report(message.c_str(), false); }

// The handlers run this after their count check and before converting, because the conversions
// read the real member without looking at the kind. An empty argument list passes.
bool AllReal(const CValue* args, int32_t argc) {
    for (int32_t k = 0; k < argc; k++)
        if (args[k].Kind() != VALUE_REAL) return false;
    return true;
}

// The shader of argument 0; null after a report.
SShader* ShaderArgument(const CValue* args) {
    // The handle is rounded, not truncated, so 2.9 names shader 3.
    SShader* s = Shader_Get(Round(args, 0));
    if (!s) Report("Illegal shader handle");
    return s;
}

// Runs before a uniform is written. What is already batched must go out with the uniform values it
// was queued under, and a shader that is chosen but not yet applied must become current before it
// receives values. Swapping the two steps would draw the waiting batch with the new shader.
void ApplyPending() {
    Graphics::FlushBatch();
    if (Shader_ChangePending()) Shader_Apply();
}

// The first row of an array argument, or null.
const CValueRow* FirstRow(const CValue& value) {
    // The kind is tested before the array pointer is read. A null array and an array without rows
    // both end as null, which callers treat as length 0.
    if (value.Kind() != VALUE_ARRAY || !value.array || value.array->rowCount < 1) return nullptr;
    return &value.array->rows[0];
}

QM_BUILTIN(F_ShaderSet) {
    Answer(result, -1);
    if (argc != 1) return Report("shader_set: Illegal argument count");
    if (!AllReal(args, argc)) return Report("Illegal argument type");
    const int32_t id = Round(args, 0);
    // -1 means "no shader" and is caught before the lookup, so it is not treated as a shader
    // handle.
    if (id == -1) {
        if (Shader_Wanted()) Shader_Select(nullptr);
    } else {
        SShader* s = ShaderArgument(args);
        // The report is already made; the current choice stays as it was.
        if (!s) return;
        Shader_Select(s);
    }
    if (Shader_ChangePending()) Shader_Apply();
}

QM_BUILTIN(F_ShaderReset) {
    Answer(result, -1);
    if (argc != 0) return Report("shader_reset: Illegal argument count");
    // Geometry queued so far belongs to the shader being dropped, so it is sent before the choice
    // is cleared.
    Graphics::FlushBatch();
    Shader_Select(nullptr);
    if (Shader_ChangePending()) Shader_Apply();
}

// Shared body of the two name lookups; the flag picks the sampler or the uniform search. The
// answer stays -1 if an argument check or the shader lookup fails, otherwise it is whatever the
// search returns.
void Lookup(CValue* result, const char* name, const CValue* args, int32_t argc, bool sampler) {
    Answer(result, -1);
    if (argc != 2) return Report(std::string(name) + ": Illegal argument count");
    if (args[0].Kind() != VALUE_REAL || args[1].Kind() != VALUE_STRING) return Report("Illegal argument type");
    SShader* s = ShaderArgument(args);
    if (!s) return;
    // A string value may hold a null pointer; the search then gets an empty text.
    const char* text = args[1].text ? args[1].text : "";
    Answer(result, sampler ? Shader_FindSampler(s, text) : Shader_FindUniform(s, text));
}

QM_BUILTIN(F_ShaderGetUniform) { Lookup(result, "shader_get_uniform", args, argc, false); }
QM_BUILTIN(F_ShaderGetSamplerIndex) { Lookup(result, "shader_get_sampler_index", args, argc, true); }

QM_BUILTIN(F_ShaderSetUniformI) {
    Answer(result, -1);
    // The handle plus one to four components. The table row accepts a variable count, so this is
    // where the limits are kept; they also keep the copy inside values[4].
    if (argc < 2 || argc > 5) return Report("shader_set_uniform_i: Illegal argument count");
    if (!AllReal(args, argc)) return Report("Illegal argument type");
    int32_t values[4] = {};
    // Argument k lands in slot k - 1, since argument 0 is the handle. A call with (h, 7, 9) gives
    // {7, 9, 0, 0} and a component count of 2.
    for (int32_t k = 1; k < argc; k++) values[k - 1] = Trunc(args, k);
    ApplyPending();
    Shader_SetUniformI(Round(args, 0), argc - 1, values);
}

QM_BUILTIN(F_ShaderSetUniformF) {
    Answer(result, -1);
    if (argc < 2 || argc > 5) return Report("shader_set_uniform_f: Illegal argument count");
    if (!AllReal(args, argc)) return Report("Illegal argument type");
    float values[4] = {};
    // Same layout as the integer form, but fractions are kept: 0.5 stays 0.5 here and would be cut
    // to 0 there.
    for (int32_t k = 1; k < argc; k++) values[k - 1] = F32(args, k);
    ApplyPending();
    Shader_SetUniformF(Round(args, 0), argc - 1, values);
}

// The array built-ins: L values of the first row, bit 1 of the length
// cleared; 0 is refused.
template <typename T, typename Convert>
bool ArrayValues(const char* name, const CValue* args, int32_t argc, std::vector<T>* out, Convert convert) {
    // The count comes first because the lines below read args[1].
    if (argc != 2) {
        Report(std::string(name) + ": Illegal argument count");
        return false;
    }
    // Taking the row before the kind check is harmless: FirstRow returns null for a value that is
    // not an array, and the type report still comes before the length report.
    const CValueRow* row = FirstRow(args[1]);
    if (args[0].Kind() != VALUE_REAL || args[1].Kind() != VALUE_ARRAY) {
        Report("Illegal argument type");
        return false;
    }
    const int32_t length = row ? (row->length & ~2) : 0;
    if (length <= 0) {
        Report("Illegal array count");
        return false;
    }
    for (int32_t k = 0; k < length && k < row->length; k++) out->push_back(convert(row->elements[k]));
    return true;
}

QM_BUILTIN(F_ShaderSetUniformIArray) {
    Answer(result, -1);
    std::vector<int32_t> values;
    if (!ArrayValues("shader_set_uniform_i_array", args, argc, &values,
                     [](const CValue& v) { return Convert_RealToInt32(v.real); }))
        return;
    ApplyPending();
    // The count is in groups of four values, so 8 values are passed as 2.
    Shader_SetUniformIArray(Round(args, 0), int32_t(values.size() / 4), values.data());
}

QM_BUILTIN(F_ShaderSetUniformFArray) {
    Answer(result, -1);
    std::vector<float> values;
    if (!ArrayValues("shader_set_uniform_f_array", args, argc, &values,
                     [](const CValue& v) { return Convert_RealToFloat(v.real); }))
        return;
    ApplyPending();
    Shader_SetUniformFArray(Round(args, 0), int32_t(values.size() / 4), values.data());
}

// Call this after ApplyPending, otherwise it reads the slot of the previously applied shader. -1
// stands for no applied shader.
int32_t AppliedMatrices() {
    SShader* s = Shader_Applied();
    return s ? s->builtins[GR_SHADER_MATRICES] : -1;
}

// The handle argument is only checked for its type. The current world matrix goes to the built-in
// matrices of the applied shader.
QM_BUILTIN(F_ShaderSetUniformMatrix) {
    Answer(result, -1);
    if (argc != 1) return Report("shader_set_uniform_matrix: Illegal argument count");
    if (!AllReal(args, argc)) return Report("Illegal argument type");
    ApplyPending();
    Matrix44 world;
    Graphics::ReadMatrix(GR_MATRIX_WORLD, &world);
    // One matrix: the first four registers of the built-in matrices, no more.
    Shader_SetUniformMatrix(AppliedMatrices(), 1, &world);
}

QM_BUILTIN(F_ShaderSetUniformMatrixArray) {
    Answer(result, -1);
    if (argc != 2) return Report("shader_set_uniform_matrix_array: Illegal argument count");
    if (args[0].Kind() != VALUE_REAL || args[1].Kind() != VALUE_ARRAY) return Report("Illegal argument type");
    const CValueRow* row = FirstRow(args[1]);
    const int32_t length = row ? row->length : 0;
    // One full matrix is the least that is accepted; a missing row counts as length 0 and is
    // refused here too.
    if (length < 16) return Report("Illegal array count");
    // Whole matrices only: 40 elements give 2 matrices and the last 8 are ignored.
    const int32_t count = length / 16;
    std::vector<Matrix44> matrices(static_cast<size_t>(count));
    // k / 16 picks the matrix and k % 16 the cell, so element 17 goes to cell 1 of the second
    // matrix.
    for (int32_t k = 0; k < count * 16; k++) matrices[size_t(k / 16)].m[k % 16] = Convert_RealToFloat(row->elements[k].real);
    ApplyPending();
    Shader_SetUniformMatrix(AppliedMatrices(), count, matrices.data());
}

QM_BUILTIN(F_ShaderIsCompiled) {
    // The failure answer is 0 here, so an unknown handle reads as not compiled.
    Answer(result, 0);
    if (argc != 1) return Report("shader_is_compiled: Illegal argument count");
    if (!AllReal(args, argc)) return Report("Illegal argument type");
    SShader* s = ShaderArgument(args);
    if (s) Answer(result, s->hasError ? 0 : 1);
}

QM_BUILTIN(F_ShadersAreSupported) {
    if (argc != 0) return Report("shaders_are_supported: Illegal argument count");
    Answer(result, Graphics::ShadersSupported() ? 1 : 0);
}

QM_BUILTIN(F_TextureSetStage) {
    Answer(result, -1);
    if (argc != 2) return Report("texture_set_stage: Illegal argument count");
    const int32_t stage = Round(args, 0), handle = Round(args, 1);
    // A stage outside the range is ignored without a report.
    if (stage < 0 || stage > kMaxStage) return;
    // Queued geometry still needs the old binding, so it is sent before the stage changes.
    Graphics::FlushBatch();
    // A live table index wins, even below kPageHandles; that is why this test stands before the
    // range check.
    if (GR_Texture_Exists(handle)) return Graphics::BindTexture(stage, GR_Texture_GetRecord(handle));
    if (handle == -1) return Graphics::BindTexture(stage, nullptr);
    // Numbers from here down are neither live textures nor page handles. Passing 12 while no
    // texture 12 exists ends in this report.
    if (handle < kPageHandles)
        return Report("texture_set_stage: illegal texture provided, This looks like a sprite or background ID.");
    const TPE* tpe = TextureHandle_ToTPE(handle);
    // A page handle binds the texture of its page. If the handle or that texture does not resolve,
    // the stage keeps its binding.
    if (tpe && GR_Texture_Exists(tpe->tp)) Graphics::BindTexture(stage, GR_Texture_GetRecord(tpe->tp));
}

// Resolves the handle in the same order as texture_set_stage. The answer is 1 until a texture
// entry is found, so -1, a refused number and an unresolved page handle leave it at 1.
void TexelSize(CValue* result, const CValue* args, const char* name, bool width) {
    Answer(result, 1);
    const int32_t handle = Round(args, 0);
    int32_t index = -1;
    if (GR_Texture_Exists(handle)) index = handle;
    else if (handle != -1 && handle < kPageHandles)
        return Report(std::string(name) + ": illegal texture provided, This looks like a sprite or background ID.");
    else if (const TPE* tpe = handle == -1 ? nullptr : TextureHandle_ToTPE(handle))
        index = GR_Texture_Exists(tpe->tp) ? tpe->tp : -1;
    const STextureEntry* entry = index >= 0 ? GR_Texture_GetEntry(index) : nullptr;
    if (entry) Answer(result, width ? entry->invWidth : entry->invHeight);
}

QM_BUILTIN(F_TextureGetTexelWidth) { TexelSize(result, args, "texture_get_texel_width", true); }
QM_BUILTIN(F_TextureGetTexelHeight) { TexelSize(result, args, "texture_get_texel_height", false); }

}  // namespace

// Registration follows row order, so a new row in the middle moves the ones after it. The two
// BUILTIN_ANY_COUNT handlers check their argument count themselves.
const BuiltinEntry Function_Shader_Entries[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_reset", F_ShaderReset, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_ShaderSetUniformI, BUILTIN_ANY_COUNT},
    {"shader_set_uniform_f", F_ShaderSetUniformF, BUILTIN_ANY_COUNT},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};
// Derived from the array, so it follows when rows are added.
const int32_t Function_Shader_EntryCount =
    int32_t(sizeof(Function_Shader_Entries) / sizeof(Function_Shader_Entries[0]));

void Function_Shader_Register() {
    for (const BuiltinEntry& e : Function_Shader_Entries) Code_Function_Add(e.name, e.handler, e.argCount);
}
