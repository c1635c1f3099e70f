// The engine's tables of built-ins, read as the first pass of a game fills
// them; see Reference.h.
#include "Reference.h"

#include "app/Quillmere.h"
#include "script/Code_Constant.h"
#include "script/Code_Function.h"
#include "script/Variable_Main.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace {

// A real as code would write it: whole numbers without a point, others in
// their shortest exact form.
std::string Real(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string Value(const CValue& v) {
    if (v.Kind() == VALUE_STRING) return std::string("\"") + (v.text != nullptr ? v.text : "") + "\"";
    return Real(v.real);
}

}  // namespace

Registered Reference_Registered() {
    Registered out;
    Code_Function_Free();
    int32_t count = 0;
    const QuillmereFunctionGroup* groups = Quillmere_FunctionGroups(&count);
    std::set<std::string> seen;
    for (int32_t g = 0; g < count; ++g) {
        const int32_t from = Code_Function_Count();
        Quillmere_RegisterFunctionGroup(groups[g]);
        std::string group = groups[g].text;
        group.erase(group.find_last_not_of('.') + 1);
        bool any = false;
        for (int32_t id = from; id < Code_Function_Count(); ++id) {
            const char* name = nullptr;
            int32_t args = 0;
            Code_Function_GetInfo(id, &name, nullptr, &args);
            if (!seen.insert(name).second) continue;
            out.functions.push_back({name, group, args == BUILTIN_ANY_COUNT ? -1 : args});
            any = true;
        }
        if (any) out.groups.push_back(group);
    }
    Code_Function_Free();

    for (int32_t i = 0; i < Script_State.tables.builtInCount; ++i)
        out.variables.push_back({Script_State.tables.builtIns[i].name, Script_State.tables.builtIns[i].canSet});

    // The newest entry of a name is the one code sees.
    std::map<std::string, std::string> constants;
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = nullptr;
        const CValue* value = nullptr;
        if (Code_Constant_GetInfo(i, &name, &value) && name != nullptr) constants[name] = Value(*value);
    }
    for (const auto& [name, value] : constants) out.constants.push_back({name, value});
    return out;
}
