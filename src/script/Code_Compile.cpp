// CCode::Compile: the compile pipeline. Lexer, symbol phase, parser and
// post-pass build the syntax tree; in VM mode the generator then turns it
// into bytecode. Each phase stops at the first recorded error.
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

bool Generate(CCode* code) {
    const size_t n = strlen(code->source) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(copy, code->source, n);
    code->vmSource = copy;
    code->ownsVmSource = true;
    if (code->kind == CODE_KIND_CONSTANT) return true;

    VMCodeGen gen;
    gen.Init(kInitialBufferBytes, kInitialBufferBytes);
    // Code the game's debug file places in an author's file gets its lines,
    // so that its errors name them as compiled code's do.
    const bool lineTables = VMCodeGen_LineTables();
    if (!lineTables && Code_ErrorPlace_Find(code->name, nullptr, nullptr)) VMCodeGen_SetLineTables(true);
    if (code->kind == CODE_KIND_PROGRAM) {
        gen.Program(code->root);
    } else {
        gen.Expression(code->root);
    }
    VMCodeGen_SetLineTables(lineTables);
    gen.Finish(&code->bytecode, &code->lineTable);
    if (code->bytecode->size == 0) {
        delete code->bytecode;
        code->bytecode = nullptr;
    }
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
    Code_TokenList tokens{};
    Code_SymbolList symbols{};
    bool ok = Code_Phase1_Lex(this, &tokens) && Code_Phase2_Symbols(this, &tokens, &symbols);
    if (ok) {
        ok = kind == CODE_KIND_EXPRESSION ? Code_Phase3_ParseExpression(this, &symbols, root)
                                          : Code_Phase3_ParseProgram(this, &symbols, root);
    }
    ok = ok && Code_Phase4_Process(this, root);
    if (ok) {
        if (kind == CODE_KIND_EXPRESSION && root->kind == NODE_CONSTANT) {
            constantValue = root->value;  // shares the root's text
            kind = CODE_KIND_CONSTANT;
        }
        compiled = true;
        if (Script_State.run.useVM) Generate(this);
    }
    Code_Phase1_FreeTokens(&tokens);
    Code_Phase2_FreeSymbols(&symbols);
    return ok;
}
