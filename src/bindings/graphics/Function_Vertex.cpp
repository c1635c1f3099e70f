// The vertex_format_ built-ins ("Shaders..") and the vertex_ buffer built-ins
// ("Buffers.."). Format errors are non-fatal reports, buffer errors fatal.
#include "bindings/graphics/Function_D3D.h"
#include "graphics/Graphics_State.h"

#include "base/Convert.h"
#include "bindings/graphics/Function_Graphics.h"
#include "graphics/GR_TextureTable.h"
#include "graphics/VertexBuilder.h"
#include "graphics/VertexFormat.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"

#include <cstring>
#include <string>

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Round;
using BuiltinArgs::Trunc;

constexpr int32_t kDefaultBufferBytes = 32768;
// Floor for vertex_create_buffer_ext: a requested size of 100, 0 or -5 becomes 256, while 1000 is
// passed on unchanged.
constexpr int32_t kMinBufferBytes = 256;

// Most built-ins here call this first with -1, so every early return leaves the failure answer
// behind.
void Answer(CValue* result, double v) { CValue::SetReal(result, v); }
// Returns void, so a built-in can report and leave in one statement with "return Report(...)".
void Report(const char* message) { Code_Error_Report(message, false); }
// Callers still return straight after this, so none of them relies on a fatal report not coming
// back.
void Fatal(const char* message) { Code_Error_Report(message, true); }

// True for an empty argument list. The readers used here take an argument's number, so this has to
// pass before any of them runs.
bool AllReal(const CValue* args, int32_t argc) {
    for (int32_t k = 0; k < argc; k++)
        if (args[k].Kind() != VALUE_REAL) return false;
    return true;
}

// ---- formats --------------------------------------------------------------------------

QM_BUILTIN(F_VertexFormatBegin) {
    // Stays -1 on success too: a script learns of a failed begin from the report, not from the
    // answer.
    Answer(result, -1);
    if (argc != 0) return Report("vertex_format_begin(): Illegal argument count");
    if (VertexFormat_Begin() == GR_FORMAT_BUSY)
        Report("vertex_format_begin(): Can't start a new format, still creating another one.");
}

QM_BUILTIN(F_VertexFormatEnd) {
    Answer(result, -1);
    if (argc != 0) return Report("vertex_format_end(): Illegal argument count");
    // A negative id means no format was open, and the preset -1 remains. Otherwise the id is what
    // vertex_begin later takes as its second argument.
    const int32_t id = VertexFormat_End();
    if (id < 0) return Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    Answer(result, id);
}

// Shared body of the vertex_format_add_ built-ins. It takes type before usage, while Slot below
// takes usage before type, so take care when matching a format element with its writer. The answer
// is -1 even when the element was added.
void AddElement(CValue* result, const char* name, int32_t argc, int32_t wanted, int32_t type, int32_t usage) {
    Answer(result, -1);
    const std::string prefix = std::string(name) + "(): ";
    if (argc != wanted) return Report((prefix + "Illegal argument count").c_str());
    switch (VertexFormat_Add(type, usage)) {
    case GR_FORMAT_NOT_STARTED: Report((prefix + "haven't started a new format.").c_str()); break;
    case GR_FORMAT_TOO_MANY: Report((prefix + "Too many elements").c_str()); break;
    default: break;
    }
}

// The last two numbers are type and usage. The writers below show the types: 2 and 3 are that many
// floats, 5 is one packed 32-bit word. Usage is 1 for position, 2 for colour, 3 for normal and 4
// for texture coordinates, and it keeps a 3D position apart from a normal, which share type 3.
QM_BUILTIN(F_VertexFormatAddPosition) { AddElement(result, "vertex_format_add_position", argc, 0, 2, 1); }
QM_BUILTIN(F_VertexFormatAddPosition3D) { AddElement(result, "vertex_format_add_position_3d", argc, 0, 3, 1); }
QM_BUILTIN(F_VertexFormatAddColour) { AddElement(result, "vertex_format_add_colour", argc, 0, 5, 2); }
QM_BUILTIN(F_VertexFormatAddNormal) { AddElement(result, "vertex_format_add_normal", argc, 0, 3, 3); }
QM_BUILTIN(F_VertexFormatAddTextcoord) { AddElement(result, "vertex_format_add_textcoord", argc, 0, 2, 4); }

QM_BUILTIN(F_VertexFormatAddCustom) {
    Answer(result, -1);
    if (argc != 2) return Report("vertex_format_add_custom(): Illegal argument count");
    if (!AllReal(args, argc)) return Report("vertex_format_add_custom(): incorrect formats.");
    const int32_t type = Trunc(args, 0), usage = Trunc(args, 1);
    // The range covers the types the writers below can fill: 1 to 4 for that many floats, 5 for a
    // colour word, 6 for four bytes.
    if (type < 1 || type > 6) return Report("vertex_format_add_custom(): illegal types");
    if (usage < 1 || usage > 14) return Report("vertex_format_add_custom(): illegal usage");
    // The real count was checked above, so a matching 0 and 0 gets past the count check in
    // AddElement and leaves only the format errors to report.
    AddElement(result, "vertex_format_add_custom", 0, 0, type, usage);
}

// ---- buffers ----------------------------------------------------------------------------

QM_BUILTIN(F_VertexCreateBuffer) {
    if (argc != 0) {
        Answer(result, -1);
        return Fatal("vertex_create_buffer: Illegal argument count");
    }
    Answer(result, VertexBuilder_Create(kDefaultBufferBytes));
}

QM_BUILTIN(F_VertexCreateBufferExt) {
    Answer(result, -1);
    if (argc != 1) return Fatal("vertex_create_buffer_ext: Illegal argument count");
    // Checked before Trunc reads the argument as a number.
    if (args[0].Kind() != VALUE_REAL) return Fatal("vertex_create_buffer_ext: Illegal argument type");
    const int32_t size = Trunc(args, 0);
    Answer(result, VertexBuilder_Create(size > kMinBufferBytes ? size : kMinBufferBytes));
}

// The builder named by argument 0 after the count and type checks; null
// after a fatal report naming the built-in.
CVertexBuilder* Builder(const char* name, const CValue* args, int32_t argc, int32_t wanted, bool allowFrozen,
                        const char* missing = "Illegal vertex buffer specified.") {
    const std::string prefix = std::string(name) + ": ";
    // The count comes first, so that reading argument 0 below stays within what the script passed.
    if (argc != wanted) {
        Fatal((prefix + "Illegal argument count").c_str());
        return nullptr;
    }
    if (!AllReal(args, argc)) {
        Fatal((prefix + "Illegal argument type").c_str());
        return nullptr;
    }
    CVertexBuilder* b = VertexBuilder_Get(Round(args, 0));
    // An unknown id and a frozen buffer give the same message. Only delete and submit allow a
    // frozen buffer; begin, end, freeze and the element writers refuse it.
    if (!b || (b->Frozen() && !allowFrozen)) {
        Fatal((prefix + missing).c_str());
        return nullptr;
    }
    return b;
}

QM_BUILTIN(F_VertexDeleteBuffer) {
    Answer(result, -1);
    // Called for its checks alone. The deletion goes by id, rounded the same way as in Builder, so
    // both mean the same buffer.
    if (!Builder("vertex_delete_buffer", args, argc, 1, true, "Invalid vertex buffer specified")) return;
    VertexBuilder_Delete(Round(args, 0));
}

QM_BUILTIN(F_VertexBegin) {
    CVertexBuilder* b = Builder("vertex_begin", args, argc, 2, false);
    if (!b) return;
    // Builder has already made sure that both arguments are reals. An unknown format leaves the
    // builder as it was, since Begin is not reached.
    SVertexFormat* format = VertexFormat_Get(Round(args, 1));
    if (!format) return Fatal("vertex_begin: Illegal vertex format specified.");
    b->Begin(format);
}

QM_BUILTIN(F_VertexEnd) {
    CVertexBuilder* b = Builder("vertex_end", args, argc, 1, false);
    if (!b) return;
    // End refuses by returning false, which is reported as a vertex left incomplete.
    if (!b->End()) Fatal("vertex_end: Must finish writing vertex before end.");
}

// The slot of the next element for an element writer; null after a report.
uint8_t* Slot(const CValue* args, int32_t argc, int32_t wanted, int32_t usage, int32_t type) {
    // All element writers share this one name, so an error message does not tell which of them was
    // called.
    CVertexBuilder* b = Builder("VERTEX BUILDER", args, argc, wanted, false);
    if (!b) return nullptr;
    if (!b->Writing()) {
        Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    // Room is made before the slot is taken, because the caller writes through the returned
    // pointer at once.
    b->Reserve();
    // Usage 0 means that the writer names no purpose: vertex_float1 to vertex_float4 and
    // vertex_ubyte4 match the element by type alone, while vertex_position asks for usage 1 with
    // type 2.
    return usage > 0 ? b->ElementSlot(usage, type) : b->ElementSlotByType(type);
}

// Packs n arguments, starting at first, as consecutive 4-byte floats. With first 1 and n 3,
// arguments 1, 2 and 3 land at bytes 0, 4 and 8. The copy goes through memcpy because a byte slot
// carries no promise of float alignment.
void WriteFloats(uint8_t* slot, const CValue* args, int32_t first, int32_t n) {
    for (int32_t k = 0; k < n; k++) {
        const float f = F32(args, first + k);
        std::memcpy(slot + 4 * k, &f, 4);
    }
}

void WriteWord(uint8_t* slot, uint32_t word) { std::memcpy(slot, &word, 4); }

// The wanted count includes the buffer id in argument 0, so two floats need three arguments and
// the values start at argument 1.
QM_BUILTIN(F_VertexPosition) {
    if (uint8_t* s = Slot(args, argc, 3, 1, 2)) WriteFloats(s, args, 1, 2);
}
QM_BUILTIN(F_VertexPosition3D) {
    if (uint8_t* s = Slot(args, argc, 4, 1, 3)) WriteFloats(s, args, 1, 3);
}
// Colour and alpha are packed into one word. The slot is the same kind as for vertex_argb (usage
// 2, type 5), so either built-in can fill a colour element.
QM_BUILTIN(F_VertexColour) {
    if (uint8_t* s = Slot(args, argc, 3, 2, 5)) WriteWord(s, GR_Texture_PackColour(Round(args, 1), F32(args, 2)));
}
// Takes the whole word as one number. 4278190080 (0xFF000000) is beyond a signed 32-bit integer
// but passes intact through the 64-bit step, and -1 gives 0xFFFFFFFF.
QM_BUILTIN(F_VertexArgb) {
    // A 32-bit word from a real: wrapped, never an out-of-range cast.
    if (uint8_t* s = Slot(args, argc, 2, 2, 5)) WriteWord(s, uint32_t(Convert_RealToInt64(args[1].real)));
}
QM_BUILTIN(F_VertexTexcoord) {
    if (uint8_t* s = Slot(args, argc, 3, 4, 2)) WriteFloats(s, args, 1, 2);
}
QM_BUILTIN(F_VertexNormal) {
    if (uint8_t* s = Slot(args, argc, 4, 3, 3)) WriteFloats(s, args, 1, 3);
}
QM_BUILTIN(F_VertexFloat1) {
    if (uint8_t* s = Slot(args, argc, 2, 0, 1)) WriteFloats(s, args, 1, 1);
}
QM_BUILTIN(F_VertexFloat2) {
    if (uint8_t* s = Slot(args, argc, 3, 0, 2)) WriteFloats(s, args, 1, 2);
}
QM_BUILTIN(F_VertexFloat3) {
    if (uint8_t* s = Slot(args, argc, 4, 0, 3)) WriteFloats(s, args, 1, 3);
}
QM_BUILTIN(F_VertexFloat4) {
    if (uint8_t* s = Slot(args, argc, 5, 0, 4)) WriteFloats(s, args, 1, 4);
}
// Values are wrapped, not clamped: 300 is stored as 44, 256 as 0 and -1 as 255. The four bytes
// keep the argument order.
QM_BUILTIN(F_VertexUbyte4) {
    uint8_t* s = Slot(args, argc, 5, 0, 6);
    if (!s) return;
    // Each value truncated by the one conversion helper; its low byte is kept.
    for (int32_t k = 0; k < 4; k++) s[k] = uint8_t(uint32_t(Convert_RealToInt64(args[1 + k].real)) & 0xFFu);
}

QM_BUILTIN(F_VertexSubmit) {
    Answer(result, -1);
    CVertexBuilder* b = Builder("vertex_submit", args, argc, 3, true);
    if (!b) return;
    // A format counts as finished only after vertex_end, so a buffer that was never ended is
    // refused before anything is drawn.
    if (!b->FinishedFormat()) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    const int32_t type = Round(args, 1);
    if (type < 1 || type > 5) return Fatal("vertex_submit: Primitive type error.");
    // Starts at -1 so that an unresolved texture ends up as a null record in Submit below.
    int32_t index = -1;
    const TPE* tpe = nullptr;
    Function_Graphics_ResolveTexture(Round(args, 2), &index, &tpe);
    b->Submit(type, index >= 0 ? GR_Texture_GetRecord(index) : nullptr);
}

// Answers 0 when frozen. If Freeze itself fails, -1 stays without a report. Freezing a second time
// fails in Builder, which refuses frozen buffers here.
QM_BUILTIN(F_VertexFreeze) {
    Answer(result, -1);
    CVertexBuilder* b = Builder("vertex_freeze", args, argc, 1, false);
    if (!b) return;
    // Freezing needs the finished contents: a buffer still being written, or
    // never ended, has none.
    if (b->Writing() || !b->FinishedFormat())
        return Fatal("vertex_freeze: Must finish with vertex_end() before freezing.");
    if (b->Freeze()) Answer(result, 0);
}

}  // namespace

// The last number repeats the count each handler checks for itself, so the two have to change
// together.
const BuiltinEntry Function_VertexFormat_Entries[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0},
    {"vertex_format_end", F_VertexFormatEnd, 0},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
    {"vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
};
const int32_t Function_VertexFormat_EntryCount =
    int32_t(sizeof(Function_VertexFormat_Entries) / sizeof(Function_VertexFormat_Entries[0]));

// Counts include the buffer id: vertex_float4 takes 5 arguments for its 4 values.
const BuiltinEntry Function_Vertex_Entries[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1},
    {"vertex_begin", F_VertexBegin, 2},
    {"vertex_end", F_VertexEnd, 1},
    {"vertex_position", F_VertexPosition, 3},
    {"vertex_position_3d", F_VertexPosition3D, 4},
    {"vertex_colour", F_VertexColour, 3},
    {"vertex_argb", F_VertexArgb, 2},
    {"vertex_texcoord", F_VertexTexcoord, 3},
    {"vertex_normal", F_VertexNormal, 4},
    {"vertex_float1", F_VertexFloat1, 2},
    {"vertex_float2", F_VertexFloat2, 3},
    {"vertex_float3", F_VertexFloat3, 4},
    {"vertex_float4", F_VertexFloat4, 5},
    {"vertex_ubyte4", F_VertexUbyte4, 5},
    {"vertex_submit", F_VertexSubmit, 3},
    {"vertex_freeze", F_VertexFreeze, 1},
};
const int32_t Function_Vertex_EntryCount =
    int32_t(sizeof(Function_Vertex_Entries) / sizeof(Function_Vertex_Entries[0]));

void Function_VertexFormat_Register() {
    for (const BuiltinEntry& e : Function_VertexFormat_Entries) Code_Function_Add(e.name, e.handler, e.argCount);
}

// Adds the entries in table order, so moving a row also moves its place in the registration.
void Function_Vertex_Register() {
    for (const BuiltinEntry& e : Function_Vertex_Entries) Code_Function_Add(e.name, e.handler, e.argCount);
}
