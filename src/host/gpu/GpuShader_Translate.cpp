// HLSL to GLSL through SPIR-V, and the Direct3D 9 constant table of the
// result.
#include "host/gpu/GpuShader.h"

// The packaged glslang is built with its HLSL front end; its header hides the
// HLSL switches unless told so.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL
#endif

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Indexed by GpuShaderRegisterSet, so the order must follow that enum. The values size the
// occupancy maps in GpuShader_Translate and so limit both explicit and automatic placement.
constexpr uint32_t kRegisters[4] = {16, 16, 256, 16};  // bool, int4, float4, sampler
// The stage outputs are renamed to these two names before the GLSL is generated, because the
// statements InjectPosition and InjectAlphaTest add refer to the outputs by name.
constexpr const char* kPositionOut = "qm_out_position";
constexpr const char* kColourOut = "qm_out_colour";

// A thread that arrives while another is still initialising waits in call_once, so no parse starts
// on a half-built glslang.
void InitialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 in the source
// can be.
bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Explicit registers as the source writes them: "name[n] : register(c4)".
std::map<std::string, std::pair<char, uint32_t>> ExplicitRegisters(const std::string& s) {
    // Keyed by the declared name. When one name is bound more than once, the binding later in the
    // text replaces the earlier one.
    std::map<std::string, std::pair<char, uint32_t>> found;
    for (size_t at = s.find("register"); at != std::string::npos; at = s.find("register", at + 1)) {
        size_t p = at + 8;
        // The match must be a whole word, so "registers" or "my_register" is passed over.
        if ((at > 0 && IsWord(s[at - 1])) || (p < s.size() && IsWord(s[p]))) continue;
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        if (p >= s.size() || s[p] != '(') continue;
        ++p;
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        // Another letter or word after the bracket, such as a shader profile, leaves the
        // declaration without an explicit register and it is placed automatically.
        if (p >= s.size() || !std::strchr("cibsCIBS", s[p])) continue;
        const char set = char(std::tolower(static_cast<unsigned char>(s[p++])));
        uint32_t number = 0, digits = 0;
        // At most six digits are read, so the number stays at or below 999999 and cannot overflow;
        // the range check comes later, at placement.
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && digits < 6)
            number = number * 10 + uint32_t(s[p++] - '0'), digits++;
        if (digits == 0) continue;
        // Back from "register": blanks, ':', blanks, array brackets, the name.
        size_t q = at;
        // The name stands before the keyword, so the rest of the scan runs backwards; q is one
        // past the character under test. For "world[2] : register(c4)" it steps over the colon,
        // then over "[2]", and stops before "world", giving world -> ('c', 4).
        auto back = [&] {
            while (q > 0 && std::isspace(static_cast<unsigned char>(s[q - 1]))) --q;
        };
        back();
        if (q == 0 || s[q - 1] != ':') continue;
        --q;
        back();
        // One turn per dimension, so the name in front of "a[2][3]" is still reached.
        while (q > 0 && s[q - 1] == ']') {
            const size_t open = s.rfind('[', q - 1);
            if (open == std::string::npos) break;
            q = open;
            back();
        }
        const size_t nameEnd = q;
        while (q > 0 && IsWord(s[q - 1])) --q;
        if (q < nameEnd) found[s.substr(q, nameEnd - q)] = {set, number};
    }
    return found;
}

// "TEXCOORD3" -> ("TEXCOORD", 3).
void SplitSemantic(const char* semantic, std::string* name, uint32_t* index) {
    // A null semantic is treated as an empty one, which gives an empty name and index 0 and so
    // matches nothing in the callers. Upper-casing makes the match independent of case, as HLSL
    // semantics are.
    std::string s = semantic ? semantic : "";
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Trailing digits form the index. None, or four and more, give index 0, which also keeps stoul
    // within range.
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    *index = digits < s.size() && s.size() - digits < 4 ? uint32_t(std::stoul(s.substr(digits))) : 0;
    *name = s.substr(0, digits);
}

// Goes from semantic to usage number to attribute location, so the shader and a vertex layout that
// uses GpuShader_AttributeLocation agree. TEXCOORD3 is usage 5, index 3, and lands on location 7.
// A known usage without a location, such as FOG, yields -1 just as an unknown name does.
int32_t InputLocation(const char* semantic) {
    std::string name;
    uint32_t index = 0;
    SplitSemantic(semantic, &name, &index);
    static const std::map<std::string, uint32_t> kUsages = {
        {"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3}, {"PSIZE", 4},
        {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"TESSFACTOR", 8}, {"POSITIONT", 9},
        {"COLOR", 10},   {"FOG", 11},        {"DEPTH", 12},       {"SAMPLE", 13},
    };
    const auto it = kUsages.find(name);
    return it == kUsages.end() ? -1 : GpuShader_AttributeLocation(it->second, index);
}

// Varyings meet by semantic: colours, then texture coordinates, then the rest.
int32_t VaryingLocation(const char* semantic) {
    // Both stages call this, so a vertex output and a pixel input with the same semantic get the
    // same number: TEXCOORD3 is 5 on either side. The results run from 0 to 13, which leaves 15
    // free for the position output. For pixel shader outputs, locations 0 and 1 are the colour
    // targets.
    std::string name;
    uint32_t index = 0;
    SplitSemantic(semantic, &name, &index);
    if (name == "COLOR" || name == "SV_TARGET") return index < 2 ? int32_t(index) : -1;
    if (name == "TEXCOORD") return index < 8 ? int32_t(2 + index) : -1;
    if (name == "FOG") return 10;
    if (name == "PSIZE") return 11;
    if (name == "NORMAL") return 12 + int32_t(std::min<uint32_t>(index, 1));
    return -1;
}

// Index 0 is required, so POSITION1 does not count as the clip position.
bool IsPositionSemantic(const char* semantic) {
    std::string name;
    uint32_t index = 0;
    SplitSemantic(semantic, &name, &index);
    return (name == "POSITION" || name == "SV_POSITION") && index == 0;
}

// Destroying the context releases what was created from it, including the compiler, the reflection
// lists and the generated text. Pointers from SPIRV-Cross are therefore good only while the holder
// lives, and results must be copied out before it goes.
struct SCompiler {
    spvc_context context = nullptr;
    ~SCompiler() {
        if (context) spvc_context_destroy(context);
    }
};

// The product over all dimensions, 1 for a type that is no array. A dimension reported as 0 counts
// as 1, so the product never becomes zero.
uint32_t Elements(spvc_type type) {
    uint32_t elements = 1;
    for (uint32_t d = 0; d < spvc_type_get_num_array_dimensions(type); d++)
        elements *= std::max<uint32_t>(1, spvc_type_get_array_dimension(type, d));
    return elements;
}

// The GLSL subscripts of element e of an array type ("" when no array): the
// innermost dimension comes first in the type and runs fastest.
std::string Subscripts(spvc_type type, uint32_t e) {
    std::string out;
    for (uint32_t d = 0; d < spvc_type_get_num_array_dimensions(type); d++) {
        // Peels off one dimension per turn by remainder and division, putting each subscript in
        // front of the last. For a[2][3] and e = 4: 4 % 3 gives "[1]", then 4 / 3 = 1 and 1 % 2
        // gives "[1][1]".
        const uint32_t size = std::max<uint32_t>(1, spvc_type_get_array_dimension(type, d));
        out.insert(0, "[" + std::to_string(e % size) + "]");
        e /= size;
    }
    return out;
}

// Fills shape, type, register set and sizes; names and registerIndex are left to the caller. A
// matrix takes one register per column or row as its class says: a column-major float4x3 takes 3
// registers, a row_major one 4. Either has 4 * 3 * 4 = 48 bytes, since bytes counts the declared
// components and not whole registers.
void Describe(spvc_compiler compiler, spvc_type type, bool rowMajorDecoration, GpuShaderConstant* c) {
    const spvc_basetype base = spvc_type_get_basetype(type);
    const uint32_t vecsize = spvc_type_get_vector_size(type);
    const uint32_t columns = spvc_type_get_columns(type);
    const uint32_t elements = Elements(type);
    (void)compiler;
    c->elements = elements;
    // SPIR-V columns are the declared rows (glslang turns HLSL matrices).
    c->rows = columns > 1 ? columns : 1;
    c->columns = vecsize;
    const bool matrix = columns > 1;
    // The decoration reads the opposite way to the HLSL keyword because the matrix is stored
    // turned: RowMajor in SPIR-V means column-major as declared.
    c->paramClass = matrix ? (rowMajorDecoration ? GPU_PC_MATRIX_COLUMNS : GPU_PC_MATRIX_ROWS)
                           : (vecsize > 1 ? GPU_PC_VECTOR : GPU_PC_SCALAR);
    switch (base) {
    // glslang stores a uniform bool as a 32-bit unsigned integer (shader
    // model 3 has no unsigned type of its own).
    case SPVC_BASETYPE_BOOLEAN:
    case SPVC_BASETYPE_UINT32:
        c->paramType = GPU_PT_BOOL;
        c->registerSet = GPU_REGSET_BOOL;
        break;
    case SPVC_BASETYPE_INT32:
        c->paramType = GPU_PT_INT;
        c->registerSet = GPU_REGSET_INT4;
        break;
    default:
        c->paramType = GPU_PT_FLOAT;
        c->registerSet = GPU_REGSET_FLOAT4;
        break;
    }
    // Scalars and vectors take a whole register per element, so a float[5] takes 5 registers but
    // has only 20 bytes.
    uint32_t perElement = 1;
    if (matrix) perElement = c->paramClass == GPU_PC_MATRIX_COLUMNS ? c->columns : c->rows;
    c->registerCount = perElement * elements;
    c->bytes = c->rows * c->columns * 4 * elements;
}

// A struct's members from register `at` on, each on registers of its own in
// the float4 set (Direct3D 9 packs no two members into one register); an
// array of structs repeats the layout per element. Members that are no
// structs go to *members under their GLSL path; returns the registers one
// struct takes.
uint32_t LayOutStruct(spvc_compiler compiler, spvc_type_id structType, const std::string& path, uint32_t at,
                      std::vector<GpuShaderConstant>* members, uint32_t* bytes, int depth = 0) {
    spvc_type type = spvc_compiler_get_type_handle(compiler, structType);
    // Member names and decorations live on the struct, not on its array types.
    const spvc_type_id self = spvc_type_get_base_type_id(type);
    // Registers used so far, relative to `at`. For { float3 dir; float4x4 m; float k; } at 0, dir
    // gets 0, m gets 1 to 4 and k gets 5; the result is 6, where the next array element begins.
    uint32_t used = 0;
    for (unsigned m = 0; m < spvc_type_get_num_member_types(type); m++) {
        const char* name = spvc_compiler_get_member_name(compiler, self, m);
        const spvc_type_id memberId = spvc_type_get_member_type(type, m);
        spvc_type memberType = spvc_compiler_get_type_handle(compiler, memberId);
        const std::string memberPath = path + "." + (name ? name : "");
        if (spvc_type_get_basetype(memberType) == SPVC_BASETYPE_STRUCT) {
            if (depth > 8) continue;
            // Each element of a nested struct array is laid out separately, because its subscript
            // is part of the GLSL path and its registers follow those of the element before.
            for (uint32_t e = 0; e < Elements(memberType); e++)
                used += LayOutStruct(compiler, memberId, memberPath + Subscripts(memberType, e), at + used, members,
                                     bytes, depth + 1);
            continue;
        }
        GpuShaderConstant c;
        c.name = name ? name : "";
        c.glslName = memberPath;
        Describe(compiler, memberType, spvc_compiler_has_member_decoration(compiler, self, m, SpvDecorationRowMajor), &c);
        // Replaces the set Describe chose: inside a struct, int and bool members also sit on
        // float4 registers, since the struct is one constant in one set.
        c.registerSet = GPU_REGSET_FLOAT4;
        c.registerIndex = at + used;
        used += c.registerCount;
        *bytes += c.bytes;
        members->push_back(c);
    }
    return used;
}

// First fit from register 0 among those not yet taken.
bool Place(std::vector<bool>* used, uint32_t count, uint32_t* at) {
    // The run must be contiguous. With 0 to 2 and 5 taken, a count of 2 gets 3 and a count of 4
    // gets 6. On failure neither the map nor *at changes.
    for (uint32_t start = 0; start + count <= used->size(); start++) {
        bool free = true;
        for (uint32_t k = 0; k < count && free; k++) free = !(*used)[start + k];
        if (!free) continue;
        for (uint32_t k = 0; k < count; k++) (*used)[start + k] = true;
        *at = start;
        return true;
    }
    return false;
}

void InjectPosition(std::string* glsl) {
    const size_t version = glsl->find('\n');
    if (version == std::string::npos) return;
    // The uniform goes after the first line because #version must come before any declaration. The
    // closing brace is searched for only afterwards, since this insertion moves the text behind
    // it.
    glsl->insert(version + 1, "uniform vec2 qm_PixelShift;\n");
    // The last brace in the text closes main, so the added statements run after the shader's own.
    const size_t end = glsl->rfind('}');
    if (end == std::string::npos) return;
    glsl->insert(end, std::string("    gl_Position = ") + kPositionOut +
                          ";\n    gl_Position.xy += gl_Position.w * qm_PixelShift;\n");
}

// The device's alpha test applies to shaded pixels as well: enable, function
// (the device's comparison numbers) and reference in qm_AlphaTest.
void InjectAlphaTest(std::string* glsl) {
    const size_t version = glsl->find('\n');
    if (version == std::string::npos) return;
    glsl->insert(version + 1, "uniform vec4 qm_AlphaTest;\n");
    const size_t end = glsl->rfind('}');
    if (end == std::string::npos) return;
    // Alpha is rounded to a whole step of 0 to 255 before comparing, so 0.5 becomes floor(128.0) =
    // 128, and the reference in z must use the same scale. Function 8 passes everything; 1 has no
    // term in the expression and so discards every pixel.
    glsl->insert(end, std::string("    if (qm_AlphaTest.x != 0.0) {\n"
                                  "        float a = floor(") + kColourOut + ".a * 255.0 + 0.5);\n"
                      "        float r = qm_AlphaTest.z;\n"
                      "        int f = int(qm_AlphaTest.y);\n"
                      "        bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||\n"
                      "                    (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
                      "        if (!pass) discard;\n"
                      "    }\n");
}

}  // namespace

// Vertex inputs get their locations from here through InputLocation, so a changed number moves the
// shader side with it. Texture coordinates 1 to 7 take 5 to 11. The two position usages share
// location 0; otherwise no two results coincide, and all stay below GPU_SHADER_ATTRIBUTES.
int32_t GpuShader_AttributeLocation(uint32_t usage, uint32_t usageIndex) {
    switch (usage) {
    case 0:  // position
    case 9:  // pre-transformed position
        return usageIndex == 0 ? 0 : -1;
    case 3: return usageIndex == 0 ? 1 : -1;  // normal
    case 10: return usageIndex < 2 ? int32_t(2 + usageIndex) : -1;  // colour
    case 5: return usageIndex < 8 ? int32_t(usageIndex == 0 ? 4 : 4 + usageIndex) : -1;  // 4, 5..11
    case 1: return usageIndex == 0 ? 12 : -1;  // blend weight
    case 2: return usageIndex == 0 ? 13 : -1;  // blend indices
    case 6: return usageIndex == 0 ? 14 : -1;  // tangent
    case 7: return usageIndex == 0 ? 15 : -1;  // binormal
    default: return -1;
    }
}

// Runs in stages: parse and link to SPIR-V, set locations and names by reflection, build the
// constant table, then generate the GLSL and add the device's own statements. On false, *out may
// already hold part of a result, so callers must go by the return value.
bool GpuShader_Translate(const char* source, size_t length, bool pixel, GpuShaderCode* out, std::string* messages) {
    messages->clear();
    *out = GpuShaderCode();
    out->pixel = pixel;
    // The upper bound also keeps the length within the int that glslang takes.
    if (!source || length == 0 || length > 0x7FFFFFF) {
        *messages = "empty shader";
        return false;
    }
    InitialiseOnce();
    const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    // The copy gives a terminated string from a source that need not be one; ExplicitRegisters
    // scans it again later, because the register letters and numbers are taken from the text.
    const std::string text(source, length);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {int(text.size())};
    std::vector<uint32_t> spirv;
    {
        glslang::TShader shader(stage);
        shader.setStringsWithLengths(strings, lengths, 1);
        shader.setEntryPoint("main");
        shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
        shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // Makes the SPIR-V carry the HLSL semantics as decorations. The input and output loops
        // below read them; without them no output would be recognised as the position.
        shader.setEnvTargetHlslFunctionality1();
        // Gives a binding or location to whatever the source leaves without one. Sampler registers
        // are later read from these bindings, while locations are overwritten wherever a semantic
        // has a fixed number.
        shader.setAutoMapBindings(true);
        shader.setAutoMapLocations(true);
        const EShMessages flags = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
        const bool parsed = shader.parse(GetDefaultResources(), 100, false, flags);
        *messages = shader.getInfoLog();
        if (!parsed) return false;
        // Declared after the shader so that it is destroyed first; a glslang program keeps
        // pointers to the shaders added to it.
        glslang::TProgram program;
        program.addShader(&shader);
        if (!program.link(flags)) {
            *messages += program.getInfoLog();
            return false;
        }
        glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
    }

    SCompiler holder;
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) {
        *messages += "translator could not start\n";
        return false;
    }
    // Handed to the holder at once, so each return from here on frees the context.
    holder.context = context;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
            SPVC_SUCCESS) {
        *messages += spvc_context_get_last_error_string(context);
        return false;
    }
    spvc_resources resources = nullptr;
    spvc_compiler_create_shader_resources(compiler, &resources);
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // Inputs and outputs meet the vertex layout and the other stage by semantic.
    bool hasPosition = false, hasColour = false;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; i++) {
        const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE);
        const int32_t location = pixel ? VaryingLocation(semantic) : InputLocation(semantic);
        // With no fixed location, the automatically mapped one stays in place.
        if (location >= 0) spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, uint32_t(location));
    }
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    for (size_t i = 0; i < count; i++) {
        const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE);
        // Only the first position output becomes gl_Position. It remains an ordinary output as
        // well, on location 15, clear of the numbers VaryingLocation gives.
        if (!pixel && IsPositionSemantic(semantic) && !hasPosition) {
            hasPosition = true;
            spvc_compiler_set_name(compiler, list[i].id, kPositionOut);
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, 15);
            continue;
        }
        const int32_t location = VaryingLocation(semantic);
        if (location >= 0) spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, uint32_t(location));
        // Location 0 of a pixel shader is the first colour target, whose alpha the injected test
        // reads. In a vertex shader the same number is just the first colour varying.
        if (pixel && location == 0) {
            hasColour = true;
            spvc_compiler_set_name(compiler, list[i].id, kColourOut);
        }
    }
    // Checked here because InjectPosition would otherwise refer to a name that no output has.
    if (!pixel && !hasPosition) {
        *messages += "vertex shader writes no POSITION\n";
        return false;
    }

    // The constant table: members of the uniform blocks, then the samplers.
    const auto explicitRegisters = ExplicitRegisters(text);
    std::vector<bool> used[4];
    for (int s = 0; s < 4; s++) used[s].assign(kRegisters[s], false);
    std::vector<GpuShaderConstant> constants;
    // Struct members with registers counted from their constant's first, and
    // that constant's position.
    std::vector<std::pair<size_t, GpuShaderConstant>> structMembers;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; i++) {
        // Both stages' blocks become plain uniforms of one program, so their
        // names (and their types' names) must differ between the stages.
        const std::string block = std::string(pixel ? "qm_P" : "qm_V") + std::to_string(i);
        // Names must be set before spvc_compiler_compile, which writes them into the GLSL;
        // glslName is built from the same block name and has to match it.
        spvc_compiler_set_name(compiler, list[i].id, block.c_str());
        spvc_compiler_set_name(compiler, list[i].base_type_id, (block + "_Block").c_str());
        spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
        const unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned m = 0; m < members; m++) {
            GpuShaderConstant c;
            const char* name = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
            c.name = name ? name : "";
            c.glslName = block + "." + c.name;
            const spvc_type_id memberId = spvc_type_get_member_type(type, m);
            spvc_type memberType = spvc_compiler_get_type_handle(compiler, memberId);
            if (spvc_type_get_basetype(memberType) == SPVC_BASETYPE_STRUCT) {
                // A struct is one entry in the table, its register count the sum over its
                // elements; registerSet keeps its float4 default. The running count is also the
                // offset for the next element, so registers in `inside` count from the struct's
                // own start.
                c.paramClass = GPU_PC_STRUCT;
                c.paramType = GPU_PT_VOID;
                c.elements = Elements(memberType);
                std::vector<GpuShaderConstant> inside;
                for (uint32_t e = 0; e < c.elements; e++)
                    c.registerCount += LayOutStruct(compiler, memberId, c.glslName + Subscripts(memberType, e),
                                                    c.registerCount, &inside, &c.bytes);
                // constants.size() is the index this struct is about to take, so its members must
                // be recorded before the push_back.
                for (GpuShaderConstant& k : inside) structMembers.emplace_back(constants.size(), std::move(k));
                constants.push_back(c);
                continue;
            }
            Describe(compiler, memberType,
                     spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor),
                     &c);
            constants.push_back(c);
        }
    }
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; i++) {
        // glslName stays empty: a sampler is reached through its binding, which serves as the
        // register index.
        GpuShaderConstant c;
        c.name = list[i].name ? list[i].name : "";
        c.registerSet = GPU_REGSET_SAMPLER;
        c.paramClass = GPU_PC_OBJECT;
        c.paramType = GPU_PT_SAMPLER2D;
        c.registerCount = 1;
        c.registerIndex = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
        constants.push_back(c);
    }
    // Explicit registers first, then the rest in order, first fit.
    static const char kSetLetters[4] = {'b', 'i', 'c', 's'};
    std::vector<bool> placed(constants.size(), false);
    // Runs as a separate pass so that automatic placement cannot take a requested register. With
    // "float4 a; float4 b : register(c0);" b keeps c0 and a gets c1; one pass in order would have
    // given c0 to a.
    for (size_t k = 0; k < constants.size(); k++) {
        GpuShaderConstant& c = constants[k];
        const auto it = explicitRegisters.find(c.name);
        // The letter must belong to the set the type calls for. An int constant bound to c5 is not
        // placed here and gets the first free int4 register instead.
        if (it == explicitRegisters.end() || it->second.first != kSetLetters[c.registerSet]) continue;
        c.registerIndex = it->second.second;
        std::vector<bool>& u = used[c.registerSet];
        // Tested before marking, so nothing is written past the map. A float4x4 at c254 would need
        // 254 + 4 = 258 of 256 registers and is left to the second pass.
        if (c.registerIndex + c.registerCount > u.size()) continue;
        for (uint32_t r = 0; r < c.registerCount; r++) u[c.registerIndex + r] = true;
        placed[k] = true;
    }
    for (size_t k = 0; k < constants.size(); k++) {
        GpuShaderConstant& c = constants[k];
        if (placed[k]) continue;
        // Samplers are not moved to a free slot, since the generated GLSL already carries the
        // binding.
        if (c.registerSet == GPU_REGSET_SAMPLER) {
            // The sampler's binding is its register (auto-mapped bindings keep explicit ones).
            if (c.registerIndex < used[3].size()) used[3][c.registerIndex] = true;
            continue;
        }
        if (!Place(&used[c.registerSet], c.registerCount, &c.registerIndex)) {
            *messages += "too many constants for the registers: " + c.name + "\n";
            return false;
        }
    }
    // Now that each struct has its final place, its members move from relative to absolute
    // registers: offset 2 in a struct placed at c10 becomes c12. This has to come before constants
    // is moved into *out, as it reads from it.
    for (auto& [k, member] : structMembers) {
        member.registerIndex += constants[k].registerIndex;
        out->members.push_back(std::move(member));
    }
    out->constants = std::move(constants);

    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(compiler, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // With this on, a block becomes a plain uniform struct whose members can be set one at a time
    // under paths like "qm_V0.world". Otherwise they would sit in a uniform buffer, where those
    // paths are no settable uniforms.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(compiler, options);
    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl) {
        *messages += spvc_context_get_last_error_string(context);
        return false;
    }
    // Copies the text, which belongs to the context and goes with the holder on return.
    out->glsl = glsl;
    // A pixel shader without a first colour output gets no alpha test, as there would be no alpha
    // to read.
    if (!pixel) InjectPosition(&out->glsl);
    else if (hasColour) InjectAlphaTest(&out->glsl);
    return true;
}

void GpuShader_BuildTables() {
    // One parse of each stage with the settings of every translation.
    static const char kVertex[] = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    static const char kPixel[] = "float4 main() : COLOR0 { return float4(0.0, 0.0, 0.0, 1.0); }";
    GpuShaderCode code;
    std::string messages;
    // Code and messages are thrown away; what counts is the state glslang keeps after the parse.
    // Both stages are run because each has symbol tables of its own. The sizes leave out the
    // terminating zero.
    GpuShader_Translate(kVertex, sizeof kVertex - 1, false, &code, &messages);
    GpuShader_Translate(kPixel, sizeof kPixel - 1, true, &code, &messages);
}

// ---- the code bytes -------------------------------------------------------------------

namespace {

// Leads the bytes that GpuShader_Serialize writes, and GpuShader_Deserialize refuses data without
// it.
constexpr const char* kMagic = "QMSHADER1\n";

// Writes the length first, so "world" becomes "5:world" and the text may hold colons, blanks or
// newlines without escaping.
void PutString(std::string* out, const std::string& s) {
    *out += std::to_string(s.size());
    *out += ':';
    *out += s;
}

// Reads decimal digits up to the required stop character and steps past it. No digits, a value
// above 32 bits, or data that ends before the stop all fail; `at` may have moved by then, so a
// failed read cannot be resumed.
bool GetNumber(const char*& at, const char* end, uint32_t* value, char stop) {
    uint64_t v = 0;
    const char* start = at;
    while (at < end && *at >= '0' && *at <= '9') {
        v = v * 10 + uint64_t(*at - '0');
        // Tested after each digit: v is at most 32 bits before the multiplication, so the 64-bit
        // sum cannot wrap, however many digits follow.
        if (v > 0xFFFFFFFFu) return false;
        ++at;
    }
    if (at == start || at >= end || *at != stop) return false;
    ++at;
    *value = uint32_t(v);
    return true;
}

bool GetString(const char*& at, const char* end, std::string* s) {
    uint32_t n = 0;
    // The length is compared with the bytes left before anything is copied, so a string cannot
    // reach past the end.
    if (!GetNumber(at, end, &n, ':') || uint64_t(end - at) < n) return false;
    s->assign(at, n);
    at += n;
    return true;
}

void PutConstants(std::string* out, const std::vector<GpuShaderConstant>& list) {
    *out += std::to_string(list.size()) + " ";
    // Each entry is two strings and nine numbers, in the order GetConstants reads them back. A
    // float4x4 at c0 comes out as "5:world11:qm_V0.world2 0 4 3 3 4 4 1 64 ". A new field has to
    // be added at the same position in both functions.
    for (const GpuShaderConstant& c : list) {
        PutString(out, c.name);
        PutString(out, c.glslName);
        for (uint32_t v : {uint32_t(c.registerSet), c.registerIndex, c.registerCount, uint32_t(c.paramClass),
                           uint32_t(c.paramType), c.rows, c.columns, c.elements, c.bytes})
            *out += std::to_string(v) + " ";
    }
}

bool GetConstants(const char*& at, const char* end, std::vector<GpuShaderConstant>* list) {
    uint32_t count = 0;
    // The cap keeps a damaged count from driving a very long loop.
    if (!GetNumber(at, end, &count, ' ') || count > 4096) return false;
    for (uint32_t i = 0; i < count; i++) {
        GpuShaderConstant c;
        uint32_t v[9];
        if (!GetString(at, end, &c.name) || !GetString(at, end, &c.glslName)) return false;
        for (uint32_t& x : v)
            if (!GetNumber(at, end, &x, ' ')) return false;
        // Keeps the set within the four enum values, so it can index a table such as kRegisters.
        if (v[0] > GPU_REGSET_SAMPLER) return false;
        c.registerSet = GpuShaderRegisterSet(v[0]);
        c.registerIndex = v[1];
        c.registerCount = v[2];
        c.paramClass = GpuShaderParamClass(v[3]);
        c.paramType = GpuShaderParamType(v[4]);
        c.rows = v[5];
        c.columns = v[6];
        c.elements = v[7];
        c.bytes = v[8];
        // Appends, so the list should arrive empty, and entries read before a failure remain in
        // it.
        list->push_back(c);
    }
    return true;
}

}  // namespace

// The order is magic, stage flag, constants, members, GLSL; GpuShader_Deserialize depends on it
// because the parts carry no tags.
std::string GpuShader_Serialize(const GpuShaderCode& code) {
    std::string out = kMagic;
    out += code.pixel ? "1 " : "0 ";
    PutConstants(&out, code.constants);
    PutConstants(&out, code.members);
    PutString(&out, code.glsl);
    return out;
}

bool GpuShader_Deserialize(const void* data, size_t size, GpuShaderCode* out) {
    const size_t magic = std::strlen(kMagic);
    if (!data || size < magic || std::memcmp(data, kMagic, magic) != 0) return false;
    const char* at = static_cast<const char*>(data) + magic;
    const char* end = static_cast<const char*>(data) + size;
    uint32_t pixel = 0;
    if (!GetNumber(at, end, &pixel, ' ')) return false;
    // Parsed into a local and moved to *out only at the end, so a failure leaves the caller's
    // object untouched.
    GpuShaderCode code;
    code.pixel = pixel != 0;
    if (!GetConstants(at, end, &code.constants) || !GetConstants(at, end, &code.members)) return false;
    // The GLSL must end exactly where the data does; extra bytes after it make the whole input
    // invalid.
    if (!GetString(at, end, &code.glsl) || at != end) return false;
    *out = std::move(code);
    return true;
}
