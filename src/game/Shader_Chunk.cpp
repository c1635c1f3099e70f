// Reads the SHDR chunk into the shader table. Every reference is checked
// against the file: a name or text must be a whole string entry of the file.
#include "game/Shader_Chunk.h"

#include "game/ResourceList.h"
#include "graphics/Shader.h"

namespace {

// Fills the shader table from the chunk in one pass, and can start the translator's preparation
// earlier when the list holds at least one entry. For each entry the fixed part and the attribute
// count are checked first, then every string reference, and only then is a shader created and
// compiled. A malformed entry ends the reading, while the shaders made before it stay.
constexpr uint32_t kEntryWords = 11;  // name, type, eight texts, attribute count

}  // namespace

void Shader_PrepareForChunk(const GameFile& file, const GameChunk& chunk) {
    uint32_t count = 0;
    if (!ResourceList_ReadCount(file, chunk, &count)) return;
    for (uint32_t i = 0; i < count; ++i)
        if (file.ListEntry(chunk.bodyOffset, i) != 0) {
            Shader_PrepareTranslator();
            return;
        }
}

bool Shader_LoadChunk(const GameFile& file, const GameChunk& chunk) {
    Shader_FreeShaders();
    uint32_t count = 0;
    if (!ResourceList_ReadCount(file, chunk, &count))
        return ResourceList_ChunkFail("SHDR", "the list runs past the chunk", 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = file.ListEntry(chunk.bodyOffset, i);
        if (entry == 0) continue;
        uint32_t attributes = 0;
        int32_t type = 0;
        // The order of the tests matters: Contains proves that 44 bytes follow entry, so the
        // subtraction cannot wrap. Dividing the rest by 4 avoids overflow in a product; with 60
        // bytes left from entry, 16 remain and at most 4 attributes pass.
        if (!file.Contains(entry, kEntryWords * 4) || !file.I32(entry + 4, &type) || !file.U32(entry + 40, &attributes) ||
            attributes > (file.Size() - entry - 44) / 4)
            return ResourceList_ChunkFail("SHDR", "the entry runs past the end of the file", i);
        const char* name = nullptr;
        const char* texts[8] = {};
        bool ok = file.StringAt(entry, &name);
        for (uint32_t t = 0; t < 8 && ok; ++t) ok = file.StringAt(entry + 8 + 4 * t, &texts[t]);
        // The attribute names are looked up only to check them; Shader_Create receives the raw
        // reference words.
        for (uint32_t a = 0; a < attributes && ok; ++a) {
            const char* attribute = nullptr;
            ok = file.StringAt(entry + 44 + 4 * a, &attribute);
        }
        if (!ok) return ResourceList_ChunkFail("SHDR", "bad reference in the entry", i);
        SShader* shader = Shader_Create(name, type, texts, int32_t(attributes), file.Bytes(entry + 44, attributes * 4));
        Shader_Compile(shader);
    }
    return true;
}

void Shader_Register() { GameData_RegisterReader(GameData_Tag("SHDR"), Shader_LoadChunk); }
