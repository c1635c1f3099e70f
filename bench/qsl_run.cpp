// Runs a QSL benchmark program: the text before the first "#define name"
// line is the main program; each "#define name" section becomes a script of
// that name. The program prints through the built-in print(value), which
// writes one line per call to standard output, as Lua's print does.
#include "app/App_Wire.h"
#include "base/Base_State.h"
#include "base/MemoryManager.h"
#include "bindings/data/Function_DS.h"
#include "bindings/data/Function_Math.h"
#include "game/Script.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/Code_Function.h"
#include "script/VM.h"
#include "script/VM_Disasm.h"
#include "script/VM_Opcodes.gen.h"
#include "script/VM_QuickRecords.gen.h"
#include "script/VM_Quicken.h"
#include "base/Console.h"
#include "script/Code_World.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void F_Print(CValue*, CGameInstance*, CGameInstance*, int32_t argc, CValue* args) {
    if (argc < 1) return;
    const CValue& v = args[0];
    if (v.Kind() == VALUE_STRING) {
        printf("%s\n", v.text ? v.text : "");
    } else if (v.Kind() == VALUE_REAL && v.real == std::floor(v.real) && std::fabs(v.real) < 1e15) {
        printf("%.0f\n", v.real);
    } else {
        printf("%.17g\n", v.real);
    }
}


struct Section {
    std::string name;  // empty for the main program
    std::string text;
};

std::vector<Section> Split(const std::string& file) {
    std::vector<Section> sections(1);
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        const std::string line = file.substr(at, end - at);
        if (line.rfind("#define", 0) == 0) {
            size_t b = 7;
            while (b < line.size() && isspace(static_cast<unsigned char>(line[b]))) ++b;
            size_t e = b;
            while (e < line.size() && !isspace(static_cast<unsigned char>(line[e]))) ++e;
            sections.push_back({line.substr(b, e - b), ""});
        } else {
            sections.back().text += line + "\n";
        }
        at = end + 1;
    }
    return sections;
}

bool ReadFile(const char* path, std::string* out) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // "-oldexec" first runs the program on the tree interpreter, as the
    // engine's option does.
    bool useVM = true;
    if (argc == 3 && strcmp(argv[1], "-oldexec") == 0) {
        useVM = false;
        --argc;
        ++argv;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: qsl_run [-oldexec] file.qsl\n");
        return 2;
    }
    std::string file;
    if (!ReadFile(argv[1], &file)) {
        fprintf(stderr, "qsl_run: cannot read %s\n", argv[1]);
        return 2;
    }
    // The base layer, started as the engine starts it but with no window:
    // the run loop's message pump has nothing to pump.
    Base_Start(
        BaseHooks{
            .pumpMessages = [] {},
            .leaveFullscreen = [] {},
            .imageTexture = [](const uint8_t*, uint32_t) { return -1; },
        },
        BaseSettings{});
    Script_Start(App_ScriptTableHooks(), ScriptSettings{.useVM = useVM});
    Variable_Global_Init();
    Code_Function_Add("print", F_Print, 1);
    // The data-structure programs use the ds_ built-ins and string().
    Function_Math_Init();
    Function_Data_Structures_Init();
    if (Variable_BuiltIn_Find("argument0") < 0) Code_Arguments_Register();

    std::vector<Section> sections = Split(file);
    // Every script is in the table before anything compiles, so scripts can
    // call each other and themselves.
    std::vector<CCode*> scripts;
    for (size_t i = 1; i < sections.size(); ++i) {
        CCode* code = new CCode(sections[i].text.c_str(), false);
        Script_Add(sections[i].name.c_str(), code);
        scripts.push_back(code);
    }
    for (size_t i = 1; i < sections.size(); ++i) {
        if (!scripts[i - 1]->Compile(("Script." + sections[i].name).c_str())) {
            fprintf(stderr, "%s\n", Script_State.error.text ? Script_State.error.text : "compile error");
            return 1;
        }
    }
    CCode main(sections[0].text.c_str(), false);
    if (!main.Compile("Main")) {
        fprintf(stderr, "%s\n", Script_State.error.text ? Script_State.error.text : "compile error");
        return 1;
    }
    // QSL_NO_QUICKEN=1 runs the code as compiled, for comparing the fused
    // sequences' effect.
    if (getenv("QSL_NO_QUICKEN") != nullptr) VM_SetQuicken(false);
    // QSL_DISASM=1 prints every compiled program's bytecode to the error stream
    // instead of running, with the quickened words the sealed loop runs for
    // it, to see what the hot loops execute.
    if (getenv("QSL_DISASM") != nullptr) {
        struct ErrConsole : tagIConsole {
            bool Noop(int, int) override { return true; }
            void Output(const char* format, ...) override {
                va_list ap;
                va_start(ap, format);
                vfprintf(stderr, format, ap);
                va_end(ap);
            }
        } console;
        // Each instruction, and under it the quickened word that stands for
        // it in the sealed loop's copy when there is one.
        const auto listing = [&console](const VMBuffer* code) {
            const uint8_t* quick = VM_QuickCode(code);
            for (int32_t at = 0; at < code->size;) {
                const int32_t next = VM_Disassemble(code->data, code->size, at, &console);
                uint32_t w;
                memcpy(&w, quick + at, 4);
                if (quick != code->data && VM_Op(w) >= kVMQuickFirst && VM_Op(w) <= kVMQuickLast) {
                    // A fused word's sequence ends where its record says; a
                    // word that hands its value on names the word taking it.
                    const int i = VM_Op(w) - kVMQuickFirst;
                    const int64_t end = kVMQuickFused[i] ? at + VM_QuickNext(w) : next;
                    fprintf(stderr, "           quickened: %s (handler %u), next word at %08x%s\n", kVMQuickNames[i], VM_QuickVariant(w),
                            static_cast<unsigned>(end), kVMQuickHandsOn[i] ? ", its value handed on" : "");
                }
                at = next;
            }
        };
        for (size_t i = 1; i < sections.size(); ++i) {
            fprintf(stderr, "== %s\n", sections[i].name.c_str());
            listing(scripts[i - 1]->bytecode);
        }
        fprintf(stderr, "== main\n");
        listing(main.bytecode);
        return 0;
    }
    // The programs' self: the script engine reads no more of an instance
    // than its head (its variables), so a head of its own serves and the
    // runner links none of the world.
    CInstanceHead head;
    head.variables = new CVariableList();
    CGameInstance* self = reinterpret_cast<CGameInstance*>(&head);
    CValue result{};
    const bool ok = Code_Execute(self, self, &main, &result);
    // The tree interpreter's errors end the run, not the program: say why.
    if (!ok && Script_State.error.text != nullptr) fprintf(stderr, "%s\n", Script_State.error.text);
    CValue::Free(&result);
    delete head.variables;
    Base_Stop();
    fflush(stdout);
    return ok ? 0 : 1;
}
