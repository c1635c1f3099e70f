// CCode::Compile: the compile pipeline. Lexer, symbol phase, parser and
// post-pass build the syntax tree; in VM mode the generator then turns it
// into bytecode, a program's a statement at a time, so that memory stays in
// proportion to the source. Each phase stops at the first recorded error.
#include "script/Code.h"

#include "base/MemoryManager.h"
#include "script/Code_Error.h"
#include "script/Code_ErrorPlace.h"
#include "script/Code_Execute.h"
#include "script/Code_Lexer.h"
#include "script/Code_Node.h"
#include "script/Code_Parser.h"
#include "script/Code_PostPass.h"
#include "script/Code_Symbols.h"
#include "script/VM_CodeGen.h"

#include <cstring>

namespace {

constexpr int32_t kInitialBufferBytes = 16;

// A copy of the name in the object's name block (reused when it is large
// enough), with every white-space character turned into '_'.
void StoreName(CCode* code, const char* name) {
    if (name == nullptr) name = "";
    const size_t n = strlen(name) + 1;
    if (code->name == nullptr || MemoryManager::GetSize(code->name) < n) {
        MEM_FREE(code->name);
        code->name = static_cast<char*>(MemoryManager::Alloc(n, "Code_Main", __LINE__, false));
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        code->name[i] = blank ? '_' : c;
    }
}

// Code the game's debug file places in an author's file gets its lines, so
// that its errors name them as compiled code's do.
void PrepareGeneration(CCode* code, VMCodeGen* gen, bool* lineTables) {
    gen->Init(kInitialBufferBytes, kInitialBufferBytes);
    *lineTables = VMCodeGen_LineTables();
    if (!*lineTables && Code_ErrorPlace_Find(code->name, nullptr, nullptr)) VMCodeGen_SetLineTables(true);
}

// The VM's copy of the source, which its traces and reports quote.
void KeepSource(CCode* code) {
    const size_t n = strlen(code->source) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(copy, code->source, n);
    code->vmSource = copy;
    code->ownsVmSource = true;
}

// The buffers go to the code.
void FinishGeneration(CCode* code, VMCodeGen* gen, bool lineTables) {
    KeepSource(code);
    VMCodeGen_SetLineTables(lineTables);
    gen->Finish(&code->bytecode, &code->lineTable);
    if (code->bytecode->size == 0) {
        delete code->bytecode;
        code->bytecode = nullptr;
    }
}

// The whole tree at once: expressions, and any code the tree interpreter
// runs, which keeps the tree.
bool CompileTree(CCode* code, const Code_SymbolList* symbols) {
    bool ok = code->kind == CODE_KIND_EXPRESSION ? Code_Phase3_ParseExpression(code, symbols, code->root)
                                                 : Code_Phase3_ParseProgram(code, symbols, code->root);
    ok = ok && Code_Phase4_Process(code, code->root);
    if (!ok) return false;
    if (code->kind == CODE_KIND_EXPRESSION && code->root->kind == NODE_CONSTANT) {
        code->constantValue = code->root->value;  // shares the root's text
        code->kind = CODE_KIND_CONSTANT;
    }
    code->compiled = true;
    if (!Script_State.run.useVM) return true;
    if (code->kind == CODE_KIND_CONSTANT) {
        KeepSource(code);
        return true;
    }
    VMCodeGen gen;
    bool lineTables;
    PrepareGeneration(code, &gen, &lineTables);
    if (code->kind == CODE_KIND_EXPRESSION) gen.Expression(code->root);
    else gen.Program(code->root);
    FinishGeneration(code, &gen, lineTables);
    return true;
}

// A program for the VM, a statement at a time: each top-level statement is
// parsed, rewritten and generated, then let go, so that the tree of a long
// program is never held whole (the generated code keeps copies of its
// texts). Errors come as the phases one after the other give them: after a
// rewriting error the rest is still parsed, and a syntax error found there
// is the one recorded.
bool CompileStatements(CCode* code, const Code_SymbolList* symbols) {
    Code_ProgramParser parser(code, symbols, code->root);
    Code_Phase4_Start();
    VMCodeGen gen;
    bool lineTables;
    PrepareGeneration(code, &gen, &lineTables);
    bool rewriteFailed = false;
    Code_Node statement{};
    while (parser.More()) {
        Code_NodeInit(&statement, parser.Position());
        if (!parser.Parse(&statement)) break;
        if (rewriteFailed) continue;
        if (!Code_Phase4_Statement(code, &statement)) {
            rewriteFailed = true;
            Script_State.error.recorded = false;  // room for a syntax error further on
            continue;
        }
        gen.Statement(&statement);
    }
    Code_FreeTree(&statement, false);
    VMCodeGen_SetLineTables(lineTables);
    if (rewriteFailed && !Script_State.error.recorded) Script_State.error.recorded = true;  // its text stands
    if (Script_State.error.recorded) return false;
    code->compiled = true;
    FinishGeneration(code, &gen, lineTables);
    return true;
}

}  // namespace

bool CCode::Compile(const char* compileName) {
    StoreName(this, compileName);
    if (compiled) {
        Script_State.error.recorded = false;  // a new compile: its first error is recorded
        Code_Error_Compile(this, 0, "Internal Error: Recompiling compiled code.");
        return false;
    }
    Code_SymbolList symbols{};
    bool ok = Code_Phase2_Symbols(this, &symbols);
    if (ok) {
        ok = kind == CODE_KIND_PROGRAM && Script_State.run.useVM ? CompileStatements(this, &symbols)
                                                                 : CompileTree(this, &symbols);
    }
    Code_Phase2_FreeSymbols(&symbols);
    return ok;
}
