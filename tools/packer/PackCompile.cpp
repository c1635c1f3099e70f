// Compiles a game's code by loading its source form into the engine; see
// PackCompile.h.
#include "PackCompile.h"

#include "PackNames.h"

#include "app/App_Wire.h"
#include "app/Engine.h"
#include "app/Quillmere.h"
#include "base/Console.h"
#include "base/Settings.h"
#include "game/GameData.h"
#include "game/Options.h"
#include "game/Script.h"
#include "game/TimeLine.h"
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_Exit.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Code_World.h"
#include "script/VM_CodeGen.h"
#include "script/VM_Format.h"
#include "script/VM_Strings.h"
#include "script/Variable_Main.h"
#include "world/Event.h"
#include "world/Object.h"
#include "world/Room.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// ---- borrowing the engine ---------------------------------------------------------

// What the compile changes in the engine and puts back: console, error
// dialog, the world's reactions to a fatal report, the sandbox switch the
// function registration takes from the header, line tables, constants.
class Borrowed {
public:
    Borrowed()
        : m_hook(Console_StdoutHook()), m_hooks(Script_State.hooks), m_settings(SettingsNow()),
          m_constants(Code_Constant_Count()) {
        m_sandbox = Quillmere_Settings.sandbox;
        s_console.clear();
        Console_SetStdoutHook([](const char* text) { s_console += text; });
        // A compile error is reported as fatal; the packer stops on it
        // instead of ending a game, and has no window for the report to
        // leave fullscreen, refresh or settle.
        ScriptHooks hooks = m_hooks;
        hooks.world.stopGame = [] {};
        hooks.world.clearInput = [] {};
        hooks.error.leaveFullscreen = [] {};
        hooks.error.refreshDebugForm = [] {};
        hooks.error.settleWindow = [] {};
        ScriptSettings quiet = m_settings;
        quiet.showErrors = false;
        Script_Start(hooks, quiet);
        VMCodeGen_SetLineTables(true);
    }
    ~Borrowed() {
        VMCodeGen_SetLineTables(false);
        GameData_ResetTables();
        GameData_Reset();
        Code_Function_Free();
        Variable_Global_Init();
        Code_Constant_Truncate(m_constants);
        Script_Start(m_hooks, m_settings);
        Quillmere_Settings.sandbox = m_sandbox;
        Console_SetStdoutHook(m_hook);
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    // The loader's own lines, for a load that failed.
    static const std::string& ConsoleText() { return s_console; }

private:
    static std::string s_console;
    static ScriptSettings SettingsNow() {
        return ScriptSettings{
            .showErrors = Script_State.error.show,
            .useVM = Script_State.run.useVM,
            .trace = Script_State.vm.trace,
        };
    }

    ConsoleStdoutHook m_hook;
    ScriptHooks m_hooks;
    ScriptSettings m_settings;
    int32_t m_constants;
    bool m_sandbox = false;
};

std::string Borrowed::s_console;

[[noreturn]] void Fail(const std::string& what) {
    std::string text = what;
    if (Script_State.error.last != nullptr && *Script_State.error.last != 0) text += ":\n" + std::string(Script_State.error.last);
    throw PackError(text);
}

// ---- references --------------------------------------------------------------

// Stack entries an instruction takes and leaves; false for an instruction
// that ends a straight run of code (branches, returns).
bool StackEffect(uint32_t word, uint32_t operand, int32_t* takes, int32_t* leaves) {
    const uint8_t op = VM_Op(word);
    *leaves = 1;
    *takes = 0;
    switch (op) {
        case OP_PUSH:
        case OP_POP: {
            if (op == OP_PUSH && VM_Type1(word) != VMT_VAR) return true;
            const int32_t address = ((operand & VM_VAR_INSTANCE_IMMEDIATE) ? 0 : 1) + ((operand & VM_VAR_NO_INDEX) ? 0 : 1);
            *takes = address + (op == OP_POP ? 1 : 0);
            *leaves = op == OP_POP ? 0 : 1;
            return true;
        }
        case OP_CONV:
        case OP_NEG:
        case OP_NOT: *takes = 1; return true;
        case OP_DUP: return true;
        case OP_POPZ:
            *takes = 1;
            *leaves = 0;
            return true;
        case OP_CALL: *takes = VM_Immediate(word); return true;
        default:
            if (op >= OP_MUL && op <= OP_SGT) {
                *takes = 2;
                return true;
            }
            return false;
    }
}

struct Instruction {
    uint32_t at;
    uint32_t word;
    uint32_t operand;  // 0 without one
    uint32_t next;     // where the next instruction starts
};

Instruction DecodeAt(const std::vector<uint8_t>& code, size_t p, const std::string& name) {
    if (code.size() - p < 4) throw PackError(name + ": bytecode ends inside an instruction");
    const uint32_t word = Load32(&code[p]);
    const size_t size = VM_HasOperand(VM_Op(word)) ? size_t(VM_OperandSize(VM_TypeByte(word))) : 0;
    if (code.size() - p - 4 < size) throw PackError(name + ": bytecode ends inside an operand");
    return {uint32_t(p), word, size == 4 ? Load32(&code[p + 4]) : 0, uint32_t(p + 4 + size)};
}

std::vector<Instruction> Decode(const std::vector<uint8_t>& code, const std::string& name) {
    std::vector<Instruction> list;
    for (size_t p = 0; p < code.size(); p = list.back().next) list.push_back(DecodeAt(code, p, name));
    return list;
}

// A name declared with globalvar is global wherever code names it without an
// instance: the compile marks it, at run time the VM asks. Code loaded from a
// game file is never compiled, so the mark would be lost; the instance the
// code names (not specified) becomes global instead, which the VM reads and
// writes alike. The designation sits in the instruction's immediate, or, for
// an element of an array, in the push.e that the index code follows.
void BindDeclaredGlobal(std::vector<uint8_t>& code, const std::vector<Instruction>& list, size_t k) {
    const Instruction& in = list[k];
    constexpr uint16_t kNotSpecified = uint16_t(INST_NOT_SPECIFIED);
    constexpr uint16_t kGlobal = uint16_t(INST_GLOBAL);
    if (in.operand & VM_VAR_INSTANCE_IMMEDIATE) {
        if ((in.operand & VM_VAR_INSTANCE_PLUS_100000) || uint16_t(in.word) != kNotSpecified) return;
        Store32(&code[in.at], (in.word & 0xFFFF0000u) | kGlobal);
        return;
    }
    // Walk back over the index code (straight-line: expressions have no
    // branches) to the instruction that pushed the designation.
    int32_t depth = (in.operand & VM_VAR_NO_INDEX) ? 0 : 1;
    for (size_t j = k; j-- > 0;) {
        int32_t takes, leaves;
        if (!StackEffect(list[j].word, list[j].operand, &takes, &leaves)) return;
        if (leaves == 1 && depth == 0) {
            const uint32_t w = list[j].word;
            if (VM_Op(w) == OP_PUSH && VM_Type1(w) == VMT_NONE && uint16_t(w) == kNotSpecified)
                Store32(&code[list[j].at], (w & 0xFFFF0000u) | kGlobal);
            return;
        }
        depth += takes - leaves;
        if (depth < 0) return;
    }
}

// Names of the ids the compile gave, each checked to bind back to the same id
// when the file is loaded.
struct Names {
    std::map<int32_t, std::string> extensions;

    std::string Variable(int32_t id, const std::string& code) const {
        const char* name = Code_Variable_Name(id);
        if (name == nullptr || Code_Variable_Lookup(name) != id)
            throw PackError(code + ": variable id " + std::to_string(id) + " has no name that binds to it");
        return name;
    }
    std::string Function(int32_t id, const std::string& code) const {
        std::string name;
        if (id >= VM_EXTENSION_ID_BASE) {
            auto it = extensions.find(id);
            if (it != extensions.end()) name = it->second;
        } else if (id >= VM_SCRIPT_ID_BASE) {
            if (Script_Exists(id - VM_SCRIPT_ID_BASE)) name = Script_GetName(id - VM_SCRIPT_ID_BASE);
        } else {
            const char* builtin = nullptr;
            if (Code_Function_GetInfo(id, &builtin, nullptr, nullptr)) name = builtin;
        }
        int32_t again = -1;
        if (name.empty() || !Code_Function_Find(name.c_str(), &again) || again != id)
            throw PackError(code + ": function id " + std::to_string(id) + " has no name that binds to it");
        return name;
    }
};

// The names and texts of the references, each kept once.
class NameTable {
public:
    explicit NameTable(std::vector<std::string>* names) : m_names(names) {}
    uint32_t Index(const std::string& name) {
        const auto [it, added] = m_index.emplace(name, uint32_t(m_names->size()));
        if (added) m_names->push_back(name);
        return it->second;
    }

private:
    std::vector<std::string>* m_names;
    std::unordered_map<std::string, uint32_t> m_index;
};

PackCode Take(const CCode* code, const Names& names, NameTable* table) {
    PackCode out;
    out.name = code->name != nullptr ? code->name : "";
    out.source = code->source != nullptr ? code->source : "";
    if (code->bytecode != nullptr && code->bytecode->size > 0)
        out.bytecode.assign(code->bytecode->data, code->bytecode->data + code->bytecode->size);
    if (code->lineTable != nullptr && code->lineTable->size > 0)
        out.lines.assign(code->lineTable->data, code->lineTable->data + code->lineTable->size);
    // The instructions are listed only for code that names a declared
    // global, whose designation is found by walking back.
    std::vector<Instruction> list;
    size_t k = 0;
    for (size_t p = 0; p < out.bytecode.size(); ++k) {
        const Instruction in = DecodeAt(out.bytecode, p, out.name);
        p = in.next;
        const uint8_t op = VM_Op(in.word);
        if (!VM_HasOperand(op)) continue;
        const uint8_t type = VM_Type1(in.word);
        uint8_t* operand = &out.bytecode[in.at + 4];
        if (type == VMT_VAR) {
            const int32_t id = int32_t(in.operand & VM_VAR_ID_MASK);
            if (Variable_Global_IsDeclared(id)) {
                if (list.empty()) list = Decode(out.bytecode, out.name);
                BindDeclaredGlobal(out.bytecode, list, k);
            }
            out.variables.push_back({in.at, table->Index(names.Variable(id, out.name))});
            Store32(operand, in.operand & ~VM_VAR_ID_MASK);
        } else if (op == OP_CALL && type == VMT_INT) {
            out.functions.push_back({in.at, table->Index(names.Function(int32_t(in.operand), out.name))});
            Store32(operand, 0);
        } else if (type == VMT_STRING) {
            const char* text = VM_StringGet(in.operand);
            // A string operand always designates a text in a game file.
            if (text == nullptr) throw PackError(out.name + ": a string operand designates no text");
            out.strings.push_back({in.at, table->Index(text)});
            Store32(operand, 0);
        }
    }
    return out;
}

// Every piece of the game's code compiled again on its own, as the engine
// compiled it, after the engine stopped on the first that failed: each error
// is named at its file's line and column ("objects/obj_a.txt:15:29: Symbol )
// expected."), one line each, by file and line.
std::string Diagnose(const PackGame& game) {
    struct Error {
        std::string file;
        int32_t line;
        std::string text;
    };
    std::vector<Error> errors;
    Pack_EachCode(game, [&errors](const std::string& source, const PackCodeAt& at) {
        CCode code(source.c_str(), false);
        if (code.Compile("Pack.Check")) return;
        if (!Script_State.error.recorded) {
            errors.push_back({at.file, at.line, at.file + ":" + std::to_string(at.line) + ": " + Code_PendingError().text});
            return;
        }
        const CodeCompilePlace place = Code_CompileErrorPlace();
        const int32_t line = at.line + place.line - 1;
        const std::string where = at.file + ":" + std::to_string(line) + ":" + std::to_string(place.column) + ": ";
        errors.push_back({at.file, line, where + place.message + (*place.hint ? "\n" + where + "hint: " + place.hint : "")});
    });
    std::stable_sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    std::string text;
    for (const Error& e : errors) text += (text.empty() ? "" : "\n") + e.text;
    return text;
}

// True when every piece of room and instance creation code that has text
// was compiled (a room's failure does not stop the preparation).
bool RoomCodeCompiled(const PackGame& game) {
    for (size_t r = 0; r < game.rooms.size(); ++r) {
        const CGameRoom* room = Room_Get(int32_t(r));
        if (room == nullptr) return false;
        if (!game.rooms[r].code.empty() && (room->creationCode == nullptr || !room->creationCode->compiled))
            return false;
        const SRoomDef* def = room->definition;
        for (size_t i = 0; i < game.rooms[r].instances.size(); ++i) {
            if (game.rooms[r].instances[i].code.empty()) continue;
            if (def == nullptr || int32_t(i) >= def->instanceCount || def->instances[i].code == nullptr ||
                !def->instances[i].code->compiled)
                return false;
        }
    }
    return true;
}

int32_t Add(PackCompiled& c, const CCode* code, const Names& names, NameTable* table) {
    if (code == nullptr) return -1;
    c.codes.push_back(Take(code, names, table));
    return int32_t(c.codes.size() - 1);
}

}  // namespace

PackCompiled Pack_Compile(const PackGame& game, std::vector<uint8_t> file) {
    Borrowed borrowed;
    GameData_Reset();
    Code_Function_Free();
    Variable_Global_Init();
    if (!GameData_FirstPass(file.data(), uint32_t(file.size())))
        throw PackError("the engine cannot read the game file:\n" + Borrowed::ConsoleText());
    Quillmere_RegisterChunkReaders();
    if (!LoadGameData()) throw PackError("the engine cannot read the game file:\n" + Borrowed::ConsoleText());
    if (!Code_Constant_Prepare(int32_t(Game_State.options.constantCount), Game_State.options.constantNames, Game_State.options.constantValues))
        Fail("the game's constants cannot be defined");
    const bool prepared = Script_Prepare() && TimeLine_Prepare() && Object_Prepare();
    Room_Prepare();
    if (!prepared || !RoomCodeCompiled(game)) {
        const std::string errors = Diagnose(game);
        if (!errors.empty()) throw PackError(errors);
        Fail("the game's code does not compile");
    }

    PackCompiled c;
    c.warnings = Pack_UnassignedNames(game);
    Names names;
    for (const PackExtension& x : game.extensions)
        for (const PackExtFile& f : x.files)
            for (const PackExtFunction& fn : f.functions) {
                int32_t id = -1;
                if (Code_Function_Find(fn.name.c_str(), &id) && id >= VM_EXTENSION_ID_BASE)
                    names.extensions.emplace(id, fn.name);
            }

    NameTable table(&c.names);
    for (size_t i = 0; i < game.scripts.size(); ++i) {
        CScript* script = Script_Get(int32_t(i));
        c.scripts.push_back(Add(c, script ? script->GetCode() : nullptr, names, &table));
        if (c.scripts.back() < 0) throw PackError("script " + game.scripts[i].name + " was not compiled");
    }
    for (size_t t = 0; t < game.timelines.size(); ++t) {
        CTimeLine* line = TimeLine_Get(int32_t(t));
        c.moments.emplace_back();
        for (size_t m = 0; m < game.timelines[t].moments.size(); ++m) {
            CEvent* event = line ? line->GetEvent(int32_t(m)) : nullptr;
            c.moments.back().push_back(Add(c, event ? event->GetCode() : nullptr, names, &table));
            if (c.moments.back().back() < 0)
                throw PackError("time line " + game.timelines[t].name + ": a moment was not compiled");
        }
    }
    for (size_t o = 0; o < game.objects.size(); ++o) {
        CGameObject* object = Object_Find(int32_t(o));
        c.events.emplace_back();
        for (const PackEvent& e : game.objects[o].events) {
            CEvent* event = object ? object->GetOwnEvent(e.kind, e.sub) : nullptr;
            c.events.back().push_back(Add(c, event ? event->GetCode() : nullptr, names, &table));
            if (c.events.back().back() < 0)
                throw PackError("object " + game.objects[o].name + ": an event was not compiled");
        }
    }
    for (size_t r = 0; r < game.rooms.size(); ++r) {
        const PackRoom& desc = game.rooms[r];
        // Every room and its code are there and compiled (RoomCodeCompiled).
        const CGameRoom* room = Room_Get(int32_t(r));
        c.roomCode.push_back(Add(c, desc.code.empty() ? nullptr : room->creationCode, names, &table));
        c.instanceCode.emplace_back();
        for (size_t i = 0; i < desc.instances.size(); ++i) {
            const CCode* code = desc.instances[i].code.empty() ? nullptr : room->definition->instances[i].code;
            c.instanceCode.back().push_back(Add(c, code, names, &table));
        }
    }
    return c;
}

// ---- the engine for a compile --------------------------------------------------------

namespace {

bool CompilerNeeds(const char* subsystem) {
    for (const char* name : {"checksums", "script engine", "world", "resources"})
        if (strcmp(subsystem, name) == 0) return true;
    return false;
}

}  // namespace

PackCompilerEngine::PackCompilerEngine() {
    int32_t count = 0;
    const EngineSubsystem* table = Engine_Subsystems(&count);
    const QuillmereSettings settings;
    // A tool: a fatal error ends the process itself.
    EngineHooks hooks = App_EngineHooks();
    hooks.script.error.exitProgram = Code_ExitProcess;
    const EngineStartup start{settings, hooks};
    for (int32_t i = 0; i < count; ++i)
        if (table[i].init != nullptr && CompilerNeeds(table[i].name)) table[i].init(start);
}

PackCompilerEngine::~PackCompilerEngine() {
    int32_t count = 0;
    const EngineSubsystem* table = Engine_Subsystems(&count);
    for (int32_t i = count - 1; i >= 0; --i)
        if (table[i].shutdown != nullptr && CompilerNeeds(table[i].name)) table[i].shutdown();
}
