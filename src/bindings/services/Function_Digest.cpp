// Digests and base64 of texts and files. A wrong argument count or kind, or
// a string without text, gives an empty string and no report.
#include "bindings/services/Function_Digest.h"

#include "base/Base64.h"
#include "base/LoadSave.h"
#include "base/MD5.h"
#include "base/MemoryManager.h"
#include "base/SHA1.h"
#include "base/String.h"
#include "base/UTF8.h"
#include "host/os/HostOs.h"
#include "script/Code_Function.h"

#include <cstring>
#include <string>

namespace {

// The argument's text, or null when there is none to work on.
const char* OneText(int32_t argc, const CValue* args) {
    // The count is tested before args[0] is touched, so a call without arguments is turned away
    // without reading the array. An empty string is refused along with a missing one, so handlers
    // can rely on at least one character. The pointer still belongs to the argument and must not
    // be freed.
    if (argc != 1 || args[0].Kind() != VALUE_STRING || !args[0].text || !args[0].text[0]) return nullptr;
    return args[0].text;
}

// TakeText makes the result the owner of the buffer it is given, so literals and stack buffers
// have to be duplicated first. A null text becomes the empty string.
void GiveCopy(CValue* result, const char* text) { CValue::TakeText(result, String_Duplicate(text ? text : "")); }

// The 16-bit form: each character's code, low byte first, no terminator.
std::string Utf16Bytes(const char* text) {
    // UTF8_DecodeChar moves p past the character it reads, which is what ends the loop. "A" (0x41)
    // gives the bytes 41 00 and the euro sign (0x20AC) gives AC 20. The output can hold zero
    // bytes, so callers must hash it by size() and not by strlen.
    std::string out;
    const char* p = text;
    while (*p) {
        const uint16_t c = UTF8_DecodeChar(&p);
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// An MD5 digest is 16 bytes, so the text needs 32 hex digits and a terminator. The context must be
// finished before it is turned into hex.
void Md5Hex(const void* bytes, size_t length, char out[33]) {
    MD5Context ctx;
    MD5_Update(&ctx, bytes, length);
    MD5_Final(&ctx);
    MD5_ToHex(&ctx, out);
}

// A SHA-1 digest is 20 bytes, hence 40 hex digits and a terminator.
void Sha1Hex(const void* bytes, size_t length, char out[41]) {
    SHA1Context ctx;
    SHA1_Input(&ctx, bytes, length);
    SHA1_Result(&ctx);
    SHA1_ToHex(&ctx, out);
}

// Feeds the file a name maps to (the save area first) in pieces; false
// when there is no such file or it cannot be read.
template <typename Feed>
bool FeedFile(const char* name, Feed feed) {
    char path[kHostOsPathMax];
    // An empty path marks a name found in neither place.
    path[0] = 0;
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(path, sizeof path, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(path, sizeof path, name);
    if (!path[0]) return false;
    const int fd = LoadSave_OpenFile(path, LoadSaveOpen::Read);
    if (fd < 0) return false;
    static constexpr size_t kPiece = 1 << 16;
    auto* piece = static_cast<uint8_t*>(MEM_ALLOC(kPiece, false));
    for (;;) {
        // A short piece ends the file. 100000 bytes arrive as 65536 and then 34464; exactly 65536
        // bytes take a second read that returns 0 and is not fed. An empty file feeds nothing yet
        // still counts as success, so its digest is that of empty input.
        const size_t got = HostOs_ReadAll(fd, piece, kPiece);
        if (got > 0) feed(piece, got);
        if (got < kPiece) break;
    }
    MEM_FREE(piece);
    HostOs_Close(fd);
    return true;
}

QM_BUILTIN(F_Base64Encode) {
    const char* text = OneText(argc, args);
    if (!text) return GiveCopy(result, "");
    const size_t length = strlen(text);
    auto* out = static_cast<char*>(MEM_ALLOC(Base64_EncodedSize(length), false));
    Base64_Encode(text, length, out);
    // The result takes over this buffer, so it is not freed here, unlike the one in
    // F_Base64Decode.
    CValue::TakeText(result, out);
}

QM_BUILTIN(F_Base64Decode) {
    const char* text = OneText(argc, args);
    if (!text) return GiveCopy(result, "");
    // Four base64 characters carry three bytes, and the 4 leaves room to spare: "TWFu" gives 4 * 3
    // / 4 + 4 = 7 for the three bytes of "Man". The product is worked out in 64 bits.
    const int64_t capacity = static_cast<int64_t>(strlen(text)) * 3 / 4 + 4;
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(capacity), true));
    Base64_Decode(text, capacity, out, true);
    // Decoded bytes after a zero byte are cut off with it.
    GiveCopy(result, reinterpret_cast<const char*>(out));
    MEM_FREE(out);
}

QM_BUILTIN(F_Md5StringUtf8) {
    const char* text = OneText(argc, args);
    if (!text) return GiveCopy(result, "");
    char hex[33];
    Md5Hex(text, strlen(text), hex);
    GiveCopy(result, hex);
}

QM_BUILTIN(F_Md5StringUnicode) {
    const char* text = OneText(argc, args);
    if (!text) return GiveCopy(result, "");
    const std::string bytes = Utf16Bytes(text);
    char hex[33];
    Md5Hex(bytes.data(), bytes.size(), hex);
    GiveCopy(result, hex);
}

QM_BUILTIN(F_Md5File) {
    const char* name = OneText(argc, args);
    // The context lives outside the lambda because FeedFile may call it many times, and each piece
    // must continue the same digest.
    MD5Context ctx;
    if (!name || !FeedFile(name, [&](const uint8_t* p, size_t n) { MD5_Update(&ctx, p, n); }))
        return GiveCopy(result, "");
    MD5_Final(&ctx);
    char hex[33];
    MD5_ToHex(&ctx, hex);
    GiveCopy(result, hex);
}

QM_BUILTIN(F_Sha1StringUtf8) {
    const char* text = OneText(argc, args);
    if (!text) return GiveCopy(result, "");
    char hex[41];
    Sha1Hex(text, strlen(text), hex);
    GiveCopy(result, hex);
}

QM_BUILTIN(F_Sha1StringUnicode) {
    const char* text = OneText(argc, args);
    if (!text) return GiveCopy(result, "");
    const std::string bytes = Utf16Bytes(text);
    char hex[41];
    Sha1Hex(bytes.data(), bytes.size(), hex);
    GiveCopy(result, hex);
}

QM_BUILTIN(F_Sha1File) {
    const char* name = OneText(argc, args);
    SHA1Context ctx;
    // The order of the tests matters: the digest is finished only after the whole file has been
    // fed, and a failure to finish it gives the empty string too.
    if (!name || !FeedFile(name, [&](const uint8_t* p, size_t n) { SHA1_Input(&ctx, p, n); }) ||
        !SHA1_Result(&ctx))
        return GiveCopy(result, "");
    char hex[41];
    SHA1_ToHex(&ctx, hex);
    GiveCopy(result, hex);
}

const BuiltinEntry kBuiltins[] = {
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Md5StringUnicode, 1},
    {"md5_string_utf8", F_Md5StringUtf8, 1},
    {"md5_file", F_Md5File, 1},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1},
    {"sha1_file", F_Sha1File, 1},
};

}  // namespace

// The table is static, so the caller reads it in place and frees nothing.
const BuiltinEntry* Function_Digest_Entries(int32_t* count) {
    *count = static_cast<int32_t>(sizeof kBuiltins / sizeof kBuiltins[0]);
    return kBuiltins;
}

