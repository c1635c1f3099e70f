// The reference of the built-ins, read from the registration tables; see
// Reference.h.
#include "Reference.h"

#include "app/Quillmere.h"
#include "script/Code_Constant.h"
#include "script/Code_Function.h"
#include "script/Variable_Main.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name, value;
};

void Table(std::string& out, const char* head, const char* valueHead, std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    out += std::string("| ") + head + " | " + valueHead + " |\n|---|---|\n";
    for (const Row& r : rows) out += "| `" + r.name + "` | " + r.value + " |\n";
}

// A real as code would write it: whole numbers without a point, others in
// their shortest exact form.
std::string Real(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string Value(const CValue& v) {
    if (v.Kind() == VALUE_STRING) {
        std::string text = v.text != nullptr ? v.text : "";
        std::string escaped;
        for (char c : text) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
        return "`\"" + escaped + "\"`";
    }
    return Real(v.real);
}

std::string Functions(int32_t* total) {
    std::string out;
    Code_Function_Free();
    int32_t count = 0;
    const QuillmereFunctionGroup* groups = Quillmere_FunctionGroups(&count);
    std::set<std::string> seen;  // a later entry of a known name is never called
    *total = 0;
    for (int32_t g = 0; g < count; ++g) {
        const int32_t from = Code_Function_Count();
        Quillmere_RegisterFunctionGroup(groups[g]);
        std::vector<Row> rows;
        for (int32_t id = from; id < Code_Function_Count(); ++id) {
            const char* name = nullptr;
            int32_t args = 0;
            Code_Function_GetInfo(id, &name, nullptr, &args);
            if (!seen.insert(name).second) continue;
            rows.push_back({name, args == BUILTIN_ANY_COUNT ? "any" : std::to_string(args)});
        }
        if (rows.empty()) continue;
        std::string group = groups[g].text;
        group.erase(group.find_last_not_of('.') + 1);
        out += "\n### " + group + " (" + std::to_string(rows.size()) + ")\n\n";
        *total += int32_t(rows.size());
        Table(out, "function", "arguments", rows);
    }
    Code_Function_Free();
    return out;
}

}  // namespace

std::string Reference_Text() {
    int32_t functions = 0;
    const std::string functionText = Functions(&functions);

    std::vector<Row> variables;
    for (int32_t i = 0; i < Variable_BuiltInCount; ++i)
        variables.push_back({Variable_BuiltIns[i].name, Variable_BuiltIns[i].canSet ? "" : "read-only"});

    // The newest entry of a name is the one code sees.
    std::map<std::string, std::string> constants;
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = nullptr;
        const CValue* value = nullptr;
        if (Code_Constant_GetInfo(i, &name, &value) && name != nullptr) constants[name] = Value(*value);
    }
    std::vector<Row> constantRows;
    for (const auto& [name, value] : constants) constantRows.push_back({name, value});

    std::string out =
        "# Built-in functions, variables and constants\n"
        "\n"
        "Everything QSL code can name without defining it, read from the engine's own\n"
        "registration tables. Generated: do not edit; after a change to the built-ins run\n"
        "`cmake --build --preset release --target qmref && build/release/tools/qmref docs/functions.md`\n"
        "(a test fails while this file is out of date).\n"
        "\n"
        "Besides these, every resource's name (`obj_player`, `spr_coin`, `snd_coin`,\n"
        "`rm_two`, a script's name, ...) is a constant holding its number, and a script\n"
        "is called like a function with any number of arguments (`argument0`,\n"
        "`argument1`, ... inside it).\n"
        "\n"
        "- [Functions](#functions): " + std::to_string(functions) + "\n"
        "- [Variables](#variables): " + std::to_string(variables.size()) + "\n"
        "- [Constants](#constants): " + std::to_string(constantRows.size()) + "\n"
        "\n"
        "## Functions\n"
        "\n"
        "By group, in the order the engine registers them, each group's names sorted. The\n"
        "arguments column is the exact count a call must give (`qmpack pack` stops on a\n"
        "call with another count), or \"any\" for a function that takes any number and\n"
        "checks them itself. Every function gives a value (0 when it has nothing to say).\n";
    out += functionText;
    out +=
        "\n## Variables\n"
        "\n"
        "The built-in variables: most belong to the instance running the code (`x`, `y`,\n"
        "`sprite_index`, `alarm[0]`), others to the game (`room`, `score`, `lives`,\n"
        "`mouse_x`). A read-only one cannot be assigned.\n"
        "\n";
    Table(out, "variable", "", variables);
    out +=
        "\n## Constants\n"
        "\n"
        "Colours are numbers 0xBBGGRR (`c_red` is 255, 0x0000FF); key codes (`vk_left`)\n"
        "are those of the keyboard events.\n"
        "\n";
    Table(out, "constant", "value", constantRows);
    return out;
}
