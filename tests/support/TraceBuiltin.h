// The "trace" built-in whole-game tests register: each call keeps one line,
// its arguments joined by spaces, numbers as %g.
#pragma once

#include "script/Code_Function.h"

#include <cstdio>
#include <string>
#include <vector>

namespace TraceBuiltin {

inline std::vector<std::string> lines;

inline void Call(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    std::string line;
    for (int32_t i = 0; i < argc; ++i) {
        if (i) line += " ";
        if (args[i].Kind() == VALUE_STRING) {
            line += args[i].text ? args[i].text : "";
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%g", args[i].real);
            line += text;
        }
    }
    lines.push_back(line);
}

inline void Add() { Code_Function_Add("trace", Call, BUILTIN_ANY_COUNT); }

}  // namespace TraceBuiltin
