// The reference of what QSL code can name without defining it: every built-in
// function with its arguments, result and a sentence, every built-in variable
// with what it holds, and the named constants, written as Markdown
// (docs/functions.md) and as one searchable HTML page (docs/functions.html).
//
// The words come from reference files (NAME.ref) kept beside the source file
// that registers the built-ins they describe (Function_Draw.ref beside
// Function_Draw.cpp); the names, counts, groups and read-only marks come from
// the engine's own tables, and the two are checked against each other. Two
// files of this tool's own add to the entries: tools/reference/families.txt,
// families of built-ins whose members each show the family's see-also names
// and note, and tools/reference/examples.txt, short examples of functions.
//
// A reference file holds entries. An entry is one or more header lines at the
// start of a line, then its text on lines indented by at least one blank
// (joined with single blanks); consecutive headers share the text that
// follows them. Lines starting with "//" are comments; blank lines are free.
//
//   draw_text(x, y: real, string: any) -> none
//       Draws string at (x, y) in the current font, colour and alignment.
//   ds_list_add(list: ds_list, value: any...) -> none
//   string_format(value: real, [total, decimals: int]) -> string
//   alarm[0..11]: int
//       The instance's twelve alarm clocks, in steps.
//
// A function header is NAME(ARGUMENTS) -> KIND. An argument is NAME: KIND, or
// a bare NAME taking the kind of the next argument that names one (as in
// "x, y: real"). Arguments inside [ ] may be left out; an argument whose kind
// ends in "..." may be given any number of times. A function registered with
// a fixed count takes exactly its plain arguments; one registered as taking
// any number shows that with [ ] or "...". The result kind "none" means the
// call gives 0; a whole number as the result is the value the call always
// gives. A variable header is NAME: KIND, or NAME[INDEXES]: KIND (or
// NAME[]: KIND) for one read with an index. Kinds are the words of
// Reference_Kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RefArg {
    std::string name, kind;
    bool optional = false;  // inside [ ]
    bool repeated = false;  // KIND...
};

struct RefFunction {
    std::string name;
    std::string call;  // the header's arguments with the kinds left out: "x, y, string"
    std::vector<RefArg> args;
    std::string returns;
    std::string text;
    std::string where;     // "FILE:LINE" of the header
    bool placed = true;    // the sibling source file names it
};

struct RefVariable {
    std::string name;
    std::string index;  // "[0..11]", "[]" or empty, as written
    std::string kind, text, where;
    bool placed = true;
};

// A family of built-ins (see families.txt for its form).
struct RefFamily {
    std::string name;
    std::vector<std::string> members;  // names; one ending in "_" takes every function starting so
    std::vector<std::string> see;
    std::string note;
    std::string where;
};

struct RefExample {
    std::string name;  // the function's
    std::string code;  // its lines, each ended by a line break
    std::string where;
};

struct RefData {
    std::vector<RefFunction> functions;
    std::vector<RefVariable> variables;
    std::vector<RefFamily> families;
    std::vector<RefExample> examples;
    std::vector<std::string> problems;  // "FILE:LINE: what is wrong"
};

// The registered built-ins, as the engine registers them.
struct RegisteredFunction {
    std::string name, group;
    int32_t args;  // -1: any number
};
struct RegisteredVariable {
    std::string name;
    bool canSet;
};
struct RegisteredConstant {
    std::string name, value;  // the value as code would write it
};
struct Registered {
    std::vector<std::string> groups;  // in registration order, those that register something
    std::vector<RegisteredFunction> functions;  // the first entry of each name: later ones are never called
    std::vector<RegisteredVariable> variables;
    std::vector<RegisteredConstant> constants;  // sorted by name
};

struct RefKind {
    const char* word;
    const char* meaning;
};
// The kinds an argument, result or variable may have.
const std::vector<RefKind>& Reference_Kinds();

// Adds the entries of one reference file's text to data. file names it in
// problems; source is the text of the source files beside it (an entry whose
// name it does not hold in double quotes is marked as not placed), or null
// to skip that check.
void Reference_Parse(const std::string& file, const std::string& text, const std::string* source, RefData* data);

// The families and the examples of one file's text (families.txt,
// examples.txt); file names them in problems.
void Reference_ParseFamilies(const std::string& file, const std::string& text, RefData* data);
void Reference_ParseExamples(const std::string& file, const std::string& text, RefData* data);

// Every reference file under root/src, in path order, then the families and
// examples of root/tools/reference; file names in problems are relative to
// root.
RefData Reference_Read(const std::string& root);

// The engine's tables. Registers every built-in function group as the first
// pass of a game does and frees the function table again; the constants and
// built-in variables must be registered (PackCompilerEngine brings them up).
Registered Reference_Registered();

// Everything wrong with the entries against the tables, all at once: parse
// problems, registered names without an entry, entries of unregistered names,
// names with two entries, argument counts that differ and entries that are
// not beside their registration; families whose members or see-also names
// are no built-ins; examples of no function, two of one, and examples that
// do not call their function.
std::vector<std::string> Reference_Check(const RefData& data, const Registered& registered);

// The two documents.
std::string Reference_Markdown(const RefData& data, const Registered& registered);
std::string Reference_Html(const RefData& data, const Registered& registered);
