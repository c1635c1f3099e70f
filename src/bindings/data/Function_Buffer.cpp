// The buffer_ built-ins. Each handler presets its result, checks the count
// and the kind of every argument, then the buffer index (all truncated), and
// only then calls the buffer. Every report is non-fatal and leaves the preset
// result.
#include "bindings/data/Function_Buffer.h"

#include "base/Convert.h"
#include "data/Buffer.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"

#include <cstdint>

namespace {

// What an argument must be: a number, or a text (file names and texts).
enum ArgKind : char { N = 'n', T = 't', ANY = '?' };

bool IsReal(const CValue& v) { return v.Kind() == VALUE_REAL; }
bool IsText(const CValue& v) { return v.Kind() == VALUE_STRING; }

// Reads the number without looking at the kind, so ArgsOk must have accepted the argument first.
// Truncation makes 2.9 name buffer 2, where the sound built-ins' rounding would give 3.
int32_t Int(const CValue& v) { return Convert_RealToInt32(v.real); }
// A string value may hold a null pointer; it is passed on as an empty text.
const char* Text(const CValue& v) { return v.text ? v.text : ""; }

// Makes the result a text without content, so a failed hash call gives back a text and not a
// number.
void SetNoText(CValue* result) { CValue::TakeText(result, nullptr); }

// The count and kinds against kinds (one letter per argument); false after
// the report.
bool ArgsOk(int32_t argc, const CValue* args, const char* kinds, const char* countMessage = "Illegal argument count",
            const char* typeMessage = "Illegal argument type") {
    // The length of kinds is the exact count wanted: "nn?" asks for 3 arguments, no fewer and no
    // more.
    int32_t expected = 0;
    while (kinds[expected]) ++expected;
    // Must come before the loop, which reads args up to the expected count and would run past the
    // given arguments otherwise.
    if (argc != expected) {
        Code_Error_Report(countMessage, false);
        return false;
    }
    for (int32_t i = 0; i < expected; ++i) {
        // A '?' lets any kind through; the handlers that use it check the value later, when the
        // buffer type is known. Any letter other than '?' and 'n' demands a text.
        const bool ok = kinds[i] == ANY || (kinds[i] == N ? IsReal(args[i]) : IsText(args[i]));
        if (!ok) {
            Code_Error_Report(typeMessage, false);
            return false;
        }
    }
    return true;
}

// Reports a missing buffer itself, so callers just test for null and return without a second
// report.
IBuffer* BufferAt(const CValue& index) {
    IBuffer* b = Buffer_Get(Int(index));
    if (!b) Code_Error_Report("Illegal Buffer Index", false);
    return b;
}

// A real cannot stand in for a text: strings go only with type 11, reals
// with every other type.
bool ValueFitsType(int32_t type, const CValue& value) {
    // Both sides are yes/no, and equal means a fit: type 11 with a text is true == true, type 11
    // with a real is true == false and gets reported. A value that is not a text counts like a
    // real here.
    if ((type == BUFFER_STRING) == IsText(value)) return true;
    Code_Error_Report("Wrong qsl type for buffer type", false);
    return false;
}

QM_BUILTIN(F_BufferCreate) {
    // Set before the checks, so each early return below gives the script -1, which is no valid
    // result of a create.
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "nnn", "buffer_create: Illegal argument count", "buffer_create: Illegal argument type"))
        return;
    const int32_t size = Int(args[0]);
    const int32_t alignment = Int(args[2]);
    // Both ends are allowed: 1 and kBufferMaxSize pass, 0 and negative sizes are refused.
    if (size < 1 || size > kBufferMaxSize) {
        Code_Error_Report("buffer_create: Illegal size", false);
        return;
    }
    // The range is 1 to 1024 inclusive. A power of two is not demanded: 3 passes.
    if (alignment < 1 || alignment > 1024) {
        Code_Error_Report("buffer_create: Illegal alignment size", false);
        return;
    }
    // The buffer type in argument 1 is passed on without a check here.
    CValue::SetReal(result, Buffer_Create(size, Int(args[1]), alignment));
}

QM_BUILTIN(F_BufferDelete) {
    if (!ArgsOk(argc, args, "n")) return;
    const int32_t slot = Int(args[0]);
    // Uses Buffer_Get and not BufferAt, so deleting a buffer that does not exist does nothing and
    // reports nothing.
    if (Buffer_Get(slot)) Buffer_Delete(slot);
}

QM_BUILTIN(F_BufferWrite) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "nn?")) return;
    IBuffer* b = BufferAt(args[0]);
    const int32_t type = Int(args[1]);
    // The null test stands first, so a bad index gives one report and the value's kind is not
    // judged as well.
    if (!b || !ValueFitsType(type, args[2])) return;
    CValue::SetReal(result, b->Write(type, &args[2]));
}

QM_BUILTIN(F_BufferRead) {
    if (!ArgsOk(argc, args, "nn")) return;
    if (IBuffer* b = BufferAt(args[0])) b->Read(Int(args[1]), result);
}

QM_BUILTIN(F_BufferPoke) {
    if (!ArgsOk(argc, args, "nnnn")) return;
    IBuffer* b = BufferAt(args[0]);
    // The type is argument 2 here and the value argument 3, because the offset stands between
    // index and type; buffer_write has them at 1 and 2.
    const int32_t type = Int(args[2]);
    if (!b || !ValueFitsType(type, args[3])) return;
    b->Poke(Int(args[1]), type, &args[3]);
}

QM_BUILTIN(F_BufferPeek) {
    if (!ArgsOk(argc, args, "nnn")) return;
    // Offset first, then type, and Peek fills result itself.
    if (IBuffer* b = BufferAt(args[0])) b->Peek(Int(args[1]), Int(args[2]), result);
}

QM_BUILTIN(F_BufferSeek) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "nnn")) return;
    if (IBuffer* b = BufferAt(args[0])) CValue::SetReal(result, b->Seek(Int(args[1]), Int(args[2])));
}

QM_BUILTIN(F_BufferSave) {
    if (!ArgsOk(argc, args, "nt")) return;
    // Saves from offset 0 over the full size, whatever the current position; buffer_save_ext takes
    // the range from the script.
    if (IBuffer* b = BufferAt(args[0])) b->Save(Text(args[1]), 0, b->GetSize());
}

QM_BUILTIN(F_BufferSaveExt) {
    if (!ArgsOk(argc, args, "ntnn")) return;
    if (IBuffer* b = BufferAt(args[0])) b->Save(Text(args[1]), Int(args[2]), Int(args[3]));
}

// A new grow buffer filled by fill; stored only when that succeeds, so a
// failure leaves no slot taken.
template <typename Fill>
void NewBufferFrom(CValue* result, Fill fill) {
    // The buffer has no slot yet, so this function owns it until Buffer_Store takes it over.
    Buffer_Standard* b = Buffer_NewStandard();
    if (!fill(b)) {
        // Destroyed directly by pointer, since there is no slot number to give Buffer_Delete. The
        // caller's preset -1 stays as the result.
        Buffer_Destroy(b);
        // Also the report for a Base64 text that cannot be decoded, as both callers share this
        // path.
        Code_Error_Report("Cannot load buffer file", false);
        return;
    }
    CValue::SetReal(result, Buffer_Store(b));
}

QM_BUILTIN(F_BufferLoad) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "t")) return;
    // Capturing args by reference is sound because the lambda runs before NewBufferFrom returns.
    NewBufferFrom(result, [&](IBuffer* b) { return b->Load(Text(args[0]), 0, -1, 0); });
}

QM_BUILTIN(F_BufferLoadExt) {
    if (!ArgsOk(argc, args, "ntn")) return;
    // Loads into an existing buffer: argument 2 goes where buffer_load passes 0 for its new one.
    if (IBuffer* b = BufferAt(args[0])) b->Load(Text(args[1]), 0, -1, Int(args[2]));
}

QM_BUILTIN(F_BufferCopy) {
    if (!ArgsOk(argc, args, "nnnnn")) return;
    const int32_t source = Int(args[0]);
    const int32_t dest = Int(args[3]);
    // Compared after truncation, so 2.1 and 2.9 count as the same buffer. It runs before the
    // lookup, so two equal indices get this report even when no such buffer exists.
    if (source == dest) {
        Code_Error_Report("Source and Destination buffers can't be the same", false);
        return;
    }
    IBuffer* from = Buffer_Get(source);
    IBuffer* to = Buffer_Get(dest);
    // Looked up with Buffer_Get so that one report covers either or both being missing; BufferAt
    // would report each.
    if (!from || !to) {
        Code_Error_Report("Illegal Source Buffer Index", false);
        return;
    }
    from->Copy(Int(args[1]), Int(args[2]), to, Int(args[4]));
}

QM_BUILTIN(F_BufferFill) {
    if (!ArgsOk(argc, args, "nnnnn")) return;
    IBuffer* b = BufferAt(args[0]);
    const int32_t type = Int(args[2]);
    if (!b || !ValueFitsType(type, args[3])) return;
    // The order changes on the way: the script's argument 4 goes ahead of the type and value,
    // which are arguments 2 and 3.
    b->Fill(Int(args[1]), Int(args[4]), type, &args[3], -1, true);
}

QM_BUILTIN(F_BufferGetSize) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "n")) return;
    if (IBuffer* b = BufferAt(args[0])) CValue::SetReal(result, b->GetSize());
}

QM_BUILTIN(F_BufferTell) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "n")) return;
    if (IBuffer* b = BufferAt(args[0])) CValue::SetReal(result, b->GetPosition());
}

QM_BUILTIN(F_BufferResize) {
    if (!ArgsOk(argc, args, "nn")) return;
    IBuffer* b = BufferAt(args[0]);
    // The null test comes first, so a missing buffer gets the index report alone and not the size
    // report too.
    if (b && !b->Resize(Int(args[1]))) Code_Error_Report("buffer_resize: Illegal size", false);
}

QM_BUILTIN(F_BufferMd5) {
    // The preset is a text here, not -1, to match the kind of a successful hash.
    SetNoText(result);
    if (!ArgsOk(argc, args, "nnn")) return;
    if (IBuffer* b = BufferAt(args[0])) b->MD5(result, Int(args[1]), Int(args[2]));
}

QM_BUILTIN(F_BufferSha1) {
    SetNoText(result);
    if (!ArgsOk(argc, args, "nnn")) return;
    if (IBuffer* b = BufferAt(args[0])) b->SHA1(result, Int(args[1]), Int(args[2]));
}

QM_BUILTIN(F_BufferBase64Encode) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "nnn")) return;
    // On success the encoded text replaces the preset -1, so a script can tell failure by the
    // result being a number.
    if (IBuffer* b = BufferAt(args[0])) b->Base64Encode(result, Int(args[1]), Int(args[2]));
}

QM_BUILTIN(F_BufferBase64Decode) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "t")) return;
    // Takes no index: the decoded bytes go into a new buffer, whose slot number becomes the
    // result.
    NewBufferFrom(result, [&](IBuffer* b) { return b->Base64Decode(Text(args[0]), 0, -1); });
}

QM_BUILTIN(F_BufferBase64DecodeExt) {
    if (!ArgsOk(argc, args, "ntn")) return;
    // Decodes into an existing buffer, with argument 2 in the place where buffer_base64_decode
    // passes 0.
    if (IBuffer* b = BufferAt(args[0])) b->Base64Decode(Text(args[1]), Int(args[2]), -1);
}

QM_BUILTIN(F_BufferSizeof) {
    CValue::SetReal(result, -1);
    if (!ArgsOk(argc, args, "n")) return;
    // The argument is a type number, not a buffer index, so no buffer is looked up.
    CValue::SetReal(result, IBuffer_SizeOf(Int(args[0])));
}

QM_BUILTIN(F_BufferGetSurface) {
    CValue::SetReal(result, -1);
    Code_Error_Report("Error in buffer_get_surface(): Not yet implemented.", false);
}

QM_BUILTIN(F_BufferSetSurface) {
    CValue::SetReal(result, -1);
    Code_Error_Report("Error in buffer_set_surface(): Not yet implemented.", false);
}

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry kBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMd5, 3},
    {"buffer_sha1", F_BufferSha1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
};

}  // namespace

// Walks the array from first to last, which makes a row's place its order of registration. New
// rows belong at the end to keep the earlier ids.
void Function_Buffer_Init() {
    for (const BuiltinEntry& b : kBuiltins) Code_Function_Add(b.name, b.handler, b.argCount);
}
