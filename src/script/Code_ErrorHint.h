// Plain hints beside the error reports of the mistakes authors make most: a
// variable read before anything was assigned to it (with the nearest known
// names), an array index past the end (with the array's size), a string and
// a number in one operation, a call with the wrong number of arguments (the
// function and both counts), an unknown function (the nearest known names).
//
// The place that raises such an error calls the matching Note function just
// before it reports; the report then prints the hint as a line of its own
// (" hint: ..."), after the report's own lines. A run-time hint belongs to
// the report made next at the same instruction; a compile hint stays with
// the compile error it was noted for.
#pragma once

#include <cstdint>

// Run time, before VM_Error. A failed read of a variable: its instance
// designation, id and index (the array record of the failure is read here);
// instanceWritten: the code names the instance itself, rather than working
// it out (a worked-out object index is no object the author named, so the
// hint names none).
void Code_ErrorHint_NoteVariableRead(int32_t instance, int32_t id, int32_t index, bool instanceWritten = true);
// An operation refused for its operands' stack types (after a variable was
// read by its kind); message is the error's text, which names the operation.
void Code_ErrorHint_NoteOperands(uint8_t leftType, uint8_t rightType, const char* message);

// Compile time, before the error is recorded. A call of function id with
// the given number of arguments where it takes expected (-1: any number).
void Code_ErrorHint_NoteArgumentCount(int32_t function, int32_t given, int32_t expected);
// A call of a name that is no function or script.
void Code_ErrorHint_NoteUnknownFunction(const char* name);
// The code ends inside a bracket, parenthesis or block: the opening symbol
// and the one that would close it ("{", "}").
void Code_ErrorHint_NoteUnclosed(const char* opener, const char* closer);
// A string (opened with quote) took in a line break and what followed: it
// runs to the end of the code (toEnd), or to a quote on a later line.
void Code_ErrorHint_NoteRunawayString(char quote, bool toEnd);
// A declaration (keyword "var" or "globalvar") whose name is followed by a
// value, which a declaration cannot take; assignment: the name and its value
// as written ("b = 0").
void Code_ErrorHint_NoteDeclaredValue(const char* keyword, const char* name, const char* assignment);

// The report's side. The run-time hint of the error being reported now at
// this instruction of the running code, or null; taken, it is forgotten.
const char* Code_ErrorHint_TakeRun();
// Called as a compile error is recorded (recorded: it became the recorded
// error): the noted compile hint goes with it or is dropped.
void Code_ErrorHint_CompileRecorded(bool recorded);
// The hint of the recorded compile error ("" for none).
const char* Code_ErrorHint_Compile();
void Code_ErrorHint_Clear();

// The known names nearest to a misspelt one, best first: at most max names,
// each within a few edits of it (case ignored), joined with ", " into out;
// false with out empty when none is near.
bool Code_ErrorHint_NearestNames(const char* name, const char* const* names, int32_t count, int32_t max, char* out,
                                 int32_t size);
