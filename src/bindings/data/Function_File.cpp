// Text, binary and legacy file built-ins, and the INI and registry ones.
// File numbers and modes are rounded; a name that is not a string names no
// file.
#include "bindings/data/Function_File.h"

#include "base/Convert.h"
#include "base/IniFile.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "bindings/Bindings_State.h"
#include "data/File_Slots.h"
#include "data/Registry.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"

#include <cstdio>
#include <cstdlib>

namespace {

using BuiltinArgs::Round;

// Separates two cases callers rely on: a value that is not a string gives null, while a string
// without a buffer gives an empty text. Null therefore reaches the open functions as "no name".
const char* Text(const CValue& v) { return v.Kind() == VALUE_STRING ? (v.text ? v.text : "") : nullptr; }
bool IsText(const CValue& v) { return v.Kind() == VALUE_STRING; }
bool IsReal(const CValue& v) { return v.Kind() == VALUE_REAL; }
// Anything but a real counts as 0, so writing a string through a real-only built-in writes zero.
double Real(const CValue& v) { return IsReal(v) ? v.real : 0.0; }

// Hands an allocated buffer to the result without copying it, so the caller must not free it
// afterwards. A null is replaced by a fresh empty string, and the script still gets text.
void GiveText(CValue* result, char* owned) { CValue::TakeText(result, owned ? owned : String_Duplicate("")); }
// For borrowed text, such as a value still held by the INI: the result gets its own duplicate and
// the source stays with its owner.
void GiveCopy(CValue* result, const char* text) { CValue::TakeText(result, String_Duplicate(text ? text : "")); }

// ---- text files --------------------------------------------------------------------------

QM_BUILTIN(F_FileTextOpenFromString) { CValue::SetReal(result, FileText_OpenFromString(Text(args[0]))); }
QM_BUILTIN(F_FileTextOpenRead) { CValue::SetReal(result, FileText_OpenRead(Text(args[0]))); }
QM_BUILTIN(F_FileTextOpenWrite) { CValue::SetReal(result, FileText_OpenWrite(Text(args[0]))); }
QM_BUILTIN(F_FileTextOpenAppend) { CValue::SetReal(result, FileText_OpenAppend(Text(args[0]))); }
QM_BUILTIN(F_FileTextClose) { FileText_Close(Round(args, 0)); }
QM_BUILTIN(F_FileTextEof) {
    const int32_t eof = FileText_Eof(Round(args, 0));
    // A negative answer is not passed on; the result then stays as it came in, and the script sees
    // neither true nor false from this call.
    if (eof >= 0) CValue::SetReal(result, eof);
}
QM_BUILTIN(F_FileTextEoln) {
    const int32_t eoln = FileText_Eoln(Round(args, 0));
    if (eoln >= 0) CValue::SetReal(result, eoln);
}
QM_BUILTIN(F_FileTextReadString) { GiveText(result, FileText_ReadString(Round(args, 0))); }
QM_BUILTIN(F_FileTextReadReal) { CValue::SetReal(result, FileText_ReadReal(Round(args, 0))); }
QM_BUILTIN(F_FileTextReadln) { GiveText(result, FileText_ReadLine(Round(args, 0))); }
QM_BUILTIN(F_FileTextWriteString) {
    char* text = nullptr;
    char* end = nullptr;
    int32_t capacity = 0;
    // Starting with null pointers and capacity 0 leaves the allocation to ToText, which also lets
    // the script write values that are not strings.
    CValue::ToText(&end, &text, &capacity, &args[1]);
    FileText_Write(Round(args, 0), text ? text : "");
    // The conversion buffer belongs to this handler and is released once the text has been
    // written.
    MEM_FREE(text);
}
QM_BUILTIN(F_FileTextWriteReal) { FileText_WriteReal(Round(args, 0), Real(args[1])); }
// Writes only the line end; the string and real writers add none of their own.
QM_BUILTIN(F_FileTextWriteln) { FileText_Write(Round(args, 0), "\n"); }

// ---- binary files ---------------------------------------------------------------------------

QM_BUILTIN(F_FileBinOpen) { CValue::SetReal(result, FileBin_Open(Text(args[0]), Round(args, 1))); }
QM_BUILTIN(F_FileBinRewrite) { FileBin_Rewrite(Round(args, 0)); }
QM_BUILTIN(F_FileBinClose) { FileBin_Close(Round(args, 0)); }
QM_BUILTIN(F_FileBinSeek) { FileBin_Seek(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_FileBinSize) { CValue::SetReal(result, FileBin_Size(Round(args, 0))); }
QM_BUILTIN(F_FileBinPosition) { CValue::SetReal(result, FileBin_Position(Round(args, 0))); }
QM_BUILTIN(F_FileBinReadByte) { CValue::SetReal(result, FileBin_ReadByte(Round(args, 0))); }
QM_BUILTIN(F_FileBinWriteByte) { FileBin_WriteByte(Round(args, 0), Round(args, 1)); }

// ---- the legacy file --------------------------------------------------------------------------

QM_BUILTIN(F_FileOpenRead) { FileLegacy_OpenRead(Text(args[0])); }
// The flag separates this from the append handler below: false here, true there, with the same
// opening function. The legacy calls take no file number, so there is a single current file.
QM_BUILTIN(F_FileOpenWrite) { FileLegacy_OpenWrite(Text(args[0]), false); }
QM_BUILTIN(F_FileOpenAppend) { FileLegacy_OpenWrite(Text(args[0]), true); }
QM_BUILTIN(F_FileClose) { FileLegacy_Close(); }
QM_BUILTIN(F_FileEof) { CValue::SetReal(result, FileLegacy_Eof()); }
QM_BUILTIN(F_FileReadString) { GiveText(result, FileLegacy_ReadString()); }
QM_BUILTIN(F_FileReadReal) { CValue::SetReal(result, FileLegacy_ReadReal()); }
QM_BUILTIN(F_FileReadln) { GiveText(result, FileLegacy_ReadLine()); }
QM_BUILTIN(F_FileWriteString) {
    char* text = nullptr;
    char* end = nullptr;
    int32_t capacity = 0;
    CValue::ToText(&end, &text, &capacity, &args[0]);
    // Same conversion as for text files, but the value is args[0], since no file number precedes
    // it.
    FileLegacy_Write(text ? text : "");
    MEM_FREE(text);
}
QM_BUILTIN(F_FileWriteReal) { FileLegacy_WriteReal(Real(args[0])); }
QM_BUILTIN(F_FileWriteln) { FileLegacy_Write("\n"); }

// ---- INI --------------------------------------------------------------------------------------

CIniFile*& Ini() { return Bindings_State.ini; }

// Flushes (a named, changed INI is written) and deletes the open INI; its
// text, or null when none was open.
char* CloseIni() {
    if (!Ini()) return nullptr;
    // Flush has to come before the delete, because both the saved file and the returned text are
    // produced from the live object.
    char* text = Ini()->Flush();
    delete Ini();
    // The other handlers take a non-null pointer to mean an open INI, so leaving the old one here
    // would send them to a deleted object.
    Ini() = nullptr;
    // Ownership passes to the caller: the open handlers free this text, and the close handler
    // gives it to the script.
    return text;
}

// Guards the handlers that dereference the INI; a false return means the report has been made and
// the caller just leaves.
bool IniOpenForReading() {
    if (Ini()) return true;
    Code_Error_Report("Trying to read from undefined INI file", false);
    return false;
}

bool IniOpenForChanging() {
    if (Ini()) return true;
    Code_Error_Report("Trying to change undefined INI file", false);
    return false;
}

// Run before Text is used on the arguments, so that none of the pointers handed to the INI is
// null. The caller must know that at least count arguments exist.
bool AllText(const CValue* args, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!IsText(args[i])) return false;
    return true;
}

QM_BUILTIN(F_IniOpenFromString) {
    // Only one INI is open at a time. Closing the old one first saves its changes, and its
    // returned text is not wanted here.
    MEM_FREE(CloseIni());
    Ini() = new CIniFile();
    // A non-string still opens an INI, an empty one, unlike ini_open, which then leaves none open.
    Ini()->OpenFromString(IsText(args[0]) ? Text(args[0]) : "");
}

QM_BUILTIN(F_IniReadString) {
    // Set first, so that both early returns below give the script an empty string.
    GiveCopy(result, "");
    // The count is tested first, because AllText would otherwise read arguments that were not
    // passed.
    if (argc != 3 || !AllText(args, 3)) {
        Code_Error_Report("ini_read_string wrong type of arguments", false);
        return;
    }
    if (!IniOpenForReading()) return;
    // The third argument is the default for a missing key. The answer is duplicated, as it may
    // point into the INI or into the arguments.
    GiveCopy(result, Ini()->ReadString(Text(args[0]), Text(args[1]), Text(args[2])));
}

QM_BUILTIN(F_IniWriteString) {
    if (argc != 3 || !AllText(args, 3)) {
        Code_Error_Report("Wrong argument types for ini_write_string", false);
        return;
    }
    if (IniOpenForReading()) Ini()->WriteString(Text(args[0]), Text(args[1]), Text(args[2]));
}

QM_BUILTIN(F_IniKeyExists) {
    // With no INI open or a wrong argument type, the result is left alone rather than set to 0.
    if (!IniOpenForReading() || !AllText(args, 2)) return;
    CValue::SetReal(result, Ini()->GetKey(Text(args[0]), Text(args[1])) ? 1 : 0);
}

QM_BUILTIN(F_IniSectionExists) {
    if (!IniOpenForReading() || !IsText(args[0])) return;
    CValue::SetReal(result, Ini()->GetSection(Text(args[0])) ? 1 : 0);
}

QM_BUILTIN(F_IniKeyDelete) {
    if (IniOpenForChanging() && AllText(args, 2)) Ini()->DeleteKey(Text(args[0]), Text(args[1]));
}

QM_BUILTIN(F_IniSectionDelete) {
    if (IniOpenForChanging() && IsText(args[0])) Ini()->DeleteSection(Text(args[0]));
}

QM_BUILTIN(F_IniOpen) {
    // The previous INI is closed whatever the argument is, so a name that is not a string ends
    // with no INI open.
    MEM_FREE(CloseIni());
    if (IsText(args[0])) Ini() = new CIniFile(Text(args[0]), false);
}

QM_BUILTIN(F_IniReadReal) {
    if (argc != 3 || !IsText(args[0]) || !IsText(args[1])) {
        Code_Error_Report("ini_read_real wrong type of arguments", false);
        return;
    }
    double fallback = 0;
    // The default may be a real or a numeric string: 2.5 and "2.5" both give 2.5, and an empty
    // string gives 0.
    if (IsReal(args[2])) fallback = args[2].real;
    else if (IsText(args[2]) && *Text(args[2])) fallback = atof(Text(args[2]));
    // Stored before the open check, so a script with no INI open gets its default along with the
    // report.
    CValue::SetReal(result, fallback);
    if (!IniOpenForReading()) return;
    // The null default tells a missing key from a present one. A key holding "abc" is present, so
    // atof makes it 0 and the script's default is not used.
    if (const char* value = Ini()->ReadString(Text(args[0]), Text(args[1]), nullptr))
        CValue::SetReal(result, atof(value));
}

QM_BUILTIN(F_IniWriteReal) {
    if (argc != 3 || !IsText(args[0]) || !IsText(args[1]) || !IsReal(args[2])) {
        Code_Error_Report("Wrong argument types for ini_write_real", false);
        return;
    }
    if (!IniOpenForReading()) return;
    // Large enough for any double: the longest %f output has a sign, 309 digits, a point and 6
    // decimals, 317 characters plus the terminator.
    char text[400];
    // Six decimals are kept, so 0.1234567 is stored as "0.123457" and 0.0000001 as "0.000000".
    snprintf(text, sizeof text, "%f", args[2].real);
    Ini()->WriteString(Text(args[0]), Text(args[1]), text);
}

// The script receives the INI's final text, which is how an INI opened from a string gets its
// changes back; with none open it gets an empty string.
QM_BUILTIN(F_IniClose) { GiveText(result, CloseIni()); }

// ---- the registry -----------------------------------------------------------------------------

QM_BUILTIN(F_RegistryReadString) { GiveCopy(result, IsText(args[0]) ? Registry_Read(Text(args[0])) : nullptr); }
QM_BUILTIN(F_RegistryReadReal) {
    const char* value = IsText(args[0]) ? Registry_Read(Text(args[0])) : nullptr;
    // A missing value leaves the result untouched, while one that is present but not numeric reads
    // as 0.
    if (value) CValue::SetReal(result, atof(value));
}
QM_BUILTIN(F_RegistryWriteString) {
    // Checked before the conversion, so this early return has no buffer to free.
    if (!IsText(args[0])) return;
    char* text = nullptr;
    char* end = nullptr;
    int32_t capacity = 0;
    CValue::ToText(&end, &text, &capacity, &args[1]);
    Registry_Write(Text(args[0]), text ? text : "");
    MEM_FREE(text);
}
QM_BUILTIN(F_RegistryWriteReal) {
    if (!IsText(args[0])) return;
    char text[400];
    // Uses the same fixed form as the INI writer; a second argument that is not a real is stored
    // as "0.000000".
    snprintf(text, sizeof text, "%f", Real(args[1]));
    Registry_Write(Text(args[0]), text);
}
QM_BUILTIN(F_RegistryExists) {
    // The type test comes first, so a name that is not a string answers 0 without a lookup.
    CValue::SetReal(result, IsText(args[0]) && Registry_Read(Text(args[0])) ? 1 : 0);
}
// Ignores both arguments and gives an empty string.
QM_BUILTIN(F_RegistryReadStringExt) { GiveCopy(result, ""); }
// Stands behind the remaining ext names and registry_set_root. Their table rows must stay, since
// removing one would shift every id after it.
QM_BUILTIN(F_Nothing) {}

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry kBuiltins[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
    {"file_open_read", F_FileOpenRead, 1},
    {"file_open_write", F_FileOpenWrite, 1},
    {"file_open_append", F_FileOpenAppend, 1},
    {"file_close", F_FileClose, 0},
    {"file_eof", F_FileEof, 0},
    {"file_read_string", F_FileReadString, 0},
    {"file_read_real", F_FileReadReal, 0},
    {"file_readln", F_FileReadln, 0},
    {"file_write_string", F_FileWriteString, 1},
    {"file_write_real", F_FileWriteReal, 1},
    {"file_writeln", F_FileWriteln, 0},
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_close", F_IniClose, 0},
    {"registry_read_string", F_RegistryReadString, 1},
    {"registry_read_real", F_RegistryReadReal, 1},
    {"registry_write_string", F_RegistryWriteString, 2},
    {"registry_write_real", F_RegistryWriteReal, 2},
    {"registry_exists", F_RegistryExists, 1},
    {"registry_read_string_ext", F_RegistryReadStringExt, 2},
    {"registry_read_real_ext", F_Nothing, 2},
    {"registry_exists_ext", F_Nothing, 2},
    {"registry_write_string_ext", F_Nothing, 3},
    {"registry_write_real_ext", F_Nothing, 3},
    {"registry_set_root", F_Nothing, 1},
};

}  // namespace

void Function_File_Init() {
    // Starts from a state with no files open before the built-ins are registered.
    File_CloseAll();
    // Registration runs in table order, so a new built-in belongs at the end of the table, and
    // other registrations must keep their place around this call.
    for (const BuiltinEntry& b : kBuiltins) Code_Function_Add(b.name, b.handler, b.argCount);
}

