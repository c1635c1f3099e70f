// The reference of what QSL code can name without defining it: the built-in
// functions by group with their argument counts, the built-in variables and
// the named constants, as Markdown, read from the engine's own tables.
#pragma once

#include <string>

// The whole reference text. Registers every built-in function group as the
// first pass of a game does and frees the table again; the constants and
// built-in variables must be registered (PackCompilerEngine brings them up).
std::string Reference_Text();

