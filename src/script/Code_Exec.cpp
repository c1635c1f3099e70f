// The tree interpreter: expressions, calls, variable access and every
// statement, walked straight from the syntax tree. Errors are recorded with
// the node's position; every caller passes -1 up, so the first error ends
// the run.
#include "script/Code_Exec.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code.h"
#include "script/Code_Arguments.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_Node.h"
#include "script/Code_PostPass.h"
#include "script/Code_Variable.h"
#include "script/Code_World.h"
#include "script/VM.h"
#include "script/VM_Format.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kCallSlots = 16;

// The native stack: the outermost run sets the floor below which nesting
// (script calls, deep expressions) reports the VM's stack overflow.
inline const char*& StackFloor() { return Script_State.run.stackFloor; }

inline bool StackExhausted() {
    return static_cast<const char*>(__builtin_frame_address(0)) < StackFloor();
}

int32_t Overflow() {
    // Fatal, as in the VM; the exit hook may return in tests.
    VM_Error(nullptr, "Stack overflow...");
    Script_State.error.recorded = true;
    return EXEC_ERROR;
}

inline int32_t Fail(const Code_Exec_Context* ctx, int32_t position, const char* message) {
    Code_Error_Compile(ctx->code, position, message);
    return EXEC_ERROR;
}

// A copy whose empty text becomes a string without text.
void CopyValue(CValue* out, const CValue* value) {
    if (value->Kind() == VALUE_STRING) {
        out->kind = VALUE_STRING;
        out->real = 0;
        if (value->text == nullptr || value->text[0] == 0) {
            out->text = nullptr;
        } else {
            const size_t n = strlen(value->text) + 1;
            out->text = static_cast<char*>(MEM_ALLOC(n, false));
            memcpy(out->text, value->text, n);
        }
        return;
    }
    *out = CValue::Real(0);
    CValue::Copy(out, value);
}

// Nearest, halves to even; whole numbers (most indices and counts) skip the
// library call.
// A truncation that converts back to x is x itself (out of range and NaN
// give INT_MIN, which converts back to x only when x is INT_MIN).
inline int32_t Round(double x) {
    const int32_t whole = Convert_RealToInt32(x);
    if (static_cast<double>(whole) == x) [[likely]]
        return whole;
    return Convert_RealToInt32(std::nearbyint(x));
}

inline bool IsString(const CValue& v) { return v.Kind() == VALUE_STRING; }

// An element of a stored value when a real is there: the hot case of every
// variable, read and written without the general element path (which
// handles growth, sharing, other kinds and the errors).
// By row and column (neither negative).
inline CValue* RealAtCell(CValue* stored, int32_t row, int32_t column, bool writing) {
    // Variables hold arrays (a plain one is its element [0][0]) far more
    // often than bare reals.
    const uint32_t kind = stored->Kind();
    if (kind != VALUE_ARRAY) [[unlikely]]
        return kind == VALUE_REAL && !writing && (row | column) == 0 ? stored : nullptr;
    if (stored->array == nullptr) return nullptr;
    CValueArray* array = stored->array;
    if (row >= array->rowCount || column >= array->rows[row].length || (writing && array->refCount != 1))
        return nullptr;
    CValue* cell = &array->rows[row].elements[column];
    return cell->Kind() == VALUE_REAL ? cell : nullptr;
}
inline CValue* RealAt(CValue* stored, int32_t element, bool writing) {
    if (stored->Kind() == VALUE_REAL) return writing || element != 0 ? nullptr : stored;
    if (stored->Kind() != VALUE_ARRAY || stored->array == nullptr) return nullptr;
    CValueArray* array = stored->array;
    const int32_t row = element / kArrayRowStride;
    const int32_t column = element % kArrayRowStride;
    if (row >= array->rowCount || column >= array->rows[row].length || (writing && array->refCount != 1))
        return nullptr;
    CValue* cell = &array->rows[row].elements[column];
    return cell->Kind() == VALUE_REAL ? cell : nullptr;
}
inline CValue* RealAtZero(CValue* stored, bool writing) { return RealAtCell(stored, 0, 0, writing); }

// The variable list a plain name of self or a local reads, or null.
inline CVariableList* ListOf(const Code_Exec_Context* ctx, int32_t instance, int32_t id) {
    if (id < kFirstListVariableId) return nullptr;
    if (instance == INST_LOCAL) return ctx->locals;
    if (instance == INST_SELF || (instance == INST_NOT_SPECIFIED && !Variable_Global_IsDeclared(id)))
        return ctx->self != nullptr ? Instance_Head(ctx->self)->variables : nullptr;
    return nullptr;
}

// A local's entry in the run's cache, filled from the list on a miss; -1
// when the local does not exist yet (or its id is no list variable's).
[[gnu::noinline]] int32_t FillLocal(const Code_Exec_Context* ctx, int32_t id) {
    if (id < kFirstListVariableId || ctx->locals == nullptr) return -1;
    CVariableNode* variable = ctx->locals->Find(id);
    if (variable == nullptr) return -1;
    CValue* stored = &variable->value;
    CValueArray* array = nullptr;
    CValue* cell = nullptr;
    if (stored->Kind() == VALUE_ARRAY) {
        array = stored->array;
        if (array != nullptr && array->rowCount > 0 && array->rows[0].length > 0) cell = &array->rows[0].elements[0];
    } else if (stored->Kind() == VALUE_REAL) {
        cell = stored;
    }
    const int32_t k = id & (Code_Exec_Context::kLocalCacheSize - 1);
    ctx->localIds[k] = id;
    ctx->localArrays[k] = array;
    ctx->localCells[k] = cell;
    return k;
}
[[gnu::always_inline]] inline int32_t LocalSlot(const Code_Exec_Context* ctx, int32_t id) {
    const int32_t k = id & (Code_Exec_Context::kLocalCacheSize - 1);
    if (ctx->localIds[k] == id) [[likely]]
        return k;
    return FillLocal(ctx, id);
}
// The local's [0][0] element when it holds a real (for writing, also in an
// unshared array), or null.
[[gnu::always_inline]] inline CValue* LocalReal(const Code_Exec_Context* ctx, int32_t id, bool writing) {
    const int32_t k = LocalSlot(ctx, id);
    if (k < 0) return nullptr;
    CValue* cell = ctx->localCells[k];
    if (cell == nullptr || cell->Kind() != VALUE_REAL) return nullptr;
    if (writing) {
        const CValueArray* array = ctx->localArrays[k];
        if (array == nullptr || array->refCount != 1) return nullptr;
    }
    return cell;
}
// The local's element at a row and column when it holds a real, as
// RealAtCell finds it.
[[gnu::always_inline]] inline CValue* LocalCell(const Code_Exec_Context* ctx, int32_t id, int32_t row, int32_t column,
                                                bool writing) {
    if ((row | column) == 0) return LocalReal(ctx, id, writing);
    const int32_t k = LocalSlot(ctx, id);
    if (k < 0) return nullptr;
    CValueArray* array = ctx->localArrays[k];
    if (array == nullptr || row >= array->rowCount || column >= array->rows[row].length ||
        (writing && array->refCount != 1))
        return nullptr;
    CValue* cell = &array->rows[row].elements[column];
    return cell->Kind() == VALUE_REAL ? cell : nullptr;
}
inline void ForgetLocal(Code_Exec_Context* ctx, int32_t id) {
    const int32_t k = id & (Code_Exec_Context::kLocalCacheSize - 1);
    if (ctx->localIds[k] == id) ctx->localIds[k] = -1;
}

// argument0 .. argument15 read plainly (as self's or unspecified) when the
// slot holds a real: the slot itself, as its getter would give it.
inline const CValue* RealArgument(int32_t instance, int32_t id) {
    if (instance != INST_SELF && instance != INST_NOT_SPECIFIED) return nullptr;
    const uint32_t slot = Code_Arguments_SlotOf(static_cast<uint32_t>(id));
    if (slot >= static_cast<uint32_t>(kArgumentWindow)) return nullptr;
    const CValue* value = Code_Arguments_Read(slot);
    return value->Kind() == VALUE_REAL ? value : nullptr;
}

// The real a plain name (a simple variable node) of a local, of self or of
// an argument holds, or null. Locals, the common case in loops, are tried
// first; an argument is never a local.
[[gnu::always_inline]] inline const CValue* PlainReal(const Code_Exec_Context* ctx, const Code_Node* node) {
    const int32_t id = node->type;
    if (node->instance == INST_LOCAL) return LocalReal(ctx, id, false);
    if (const CValue* argument = RealArgument(node->instance, id)) return argument;
    CVariableList* list = ListOf(ctx, node->instance, id);
    if (list == nullptr) return nullptr;
    CVariableNode* variable = list->Find(id);
    return variable != nullptr ? RealAtZero(&variable->value, false) : nullptr;
}

// Real constants and the real value of a plain self or local variable
// without a call; everything else through Code_Exec_Expression.
inline int32_t Eval(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    if (node->kind == NODE_CONSTANT && node->value.Kind() == VALUE_REAL) {
        *out = CValue::Real(node->value.real);
        return 0;
    }
    if (node->kind == NODE_SIMPLE_VARIABLE) {
        if (const CValue* real = PlainReal(ctx, node)) {
            *out = CValue::Real(real->real);
            return 0;
        }
    }
    return Code_Exec_Expression(ctx, node, out);
}

// The remainder of reals that are not both whole; false for a zero divisor,
// which the operator reports.
[[gnu::noinline]] bool RealMod(double l, double r, double* out) {
    if (r == 0) return false;
    if (l > -2147483649.0 && l < 2147483648.0 && r > -2147483649.0 && r < 2147483648.0) {
        const int32_t li = static_cast<int32_t>(l), ri = static_cast<int32_t>(r);
        if (static_cast<double>(li) == l && static_cast<double>(ri) == r && li != 0 && ri != -1) {
            *out = static_cast<double>(li % ri);
            return true;
        }
    }
    const double q = l / r;
    *out = (q > -2147483649.0 && q < 2147483648.0) ? l - r * Convert_RealToInt32(q) : std::fmod(l, r);
    return true;
}

// The operators on two reals that cannot fail, as the constant operators
// compute them; false leaves the rest to Code_Operator_Binary.
[[gnu::always_inline]] inline bool RealOp(int32_t op, double l, double r, double* out) {
    switch (op) {
        case TOKEN_PLUS: *out = l + r; return true;
        case TOKEN_MINUS: *out = l - r; return true;
        case TOKEN_TIMES: *out = l * r; return true;
        case TOKEN_EQUAL: *out = (l - r) == 0 ? 1 : 0; return true;
        case TOKEN_NOT_EQUAL: *out = (l - r) == 0 ? 0 : 1; return true;
        case TOKEN_LESS: *out = (l - r) < 0 ? 1 : 0; return true;
        case TOKEN_LESS_EQUAL: *out = ((l - r) < 0 || (l - r) == 0) ? 1 : 0; return true;
        case TOKEN_GREATER: *out = (l - r) > 0 ? 1 : 0; return true;
        case TOKEN_GREATER_EQUAL: *out = ((l - r) > 0 || (l - r) == 0) ? 1 : 0; return true;
        case TOKEN_MOD: {
            // Whole numbers take the integer remainder, which is what
            // l - r * trunc(l / r) gives for them exactly (a non-zero l, so
            // a zero remainder is +0 either way; r = -1 can overflow). A
            // truncation that converts back is whole and in range.
            const int32_t li = Convert_RealToInt32(l), ri = Convert_RealToInt32(r);
            if (static_cast<double>(li) == l && static_cast<double>(ri) == r && li != 0 && ri != 0 && ri != -1)
                [[likely]] {
                *out = static_cast<double>(li % ri);
                return true;
            }
            return RealMod(l, r, out);
        }
        default: return false;
    }
}
inline bool RealBinary(int32_t op, CValue* left, double r) { return RealOp(op, left->real, r, &left->real); }

// A real constant or the real value of a plain name of self, a local or an
// argument, read in place; false for anything else.
inline bool RealLeaf(const Code_Exec_Context* ctx, const Code_Node* node, double* out) {
    if (node->kind == NODE_SIMPLE_VARIABLE) {
        const CValue* real = PlainReal(ctx, node);
        if (real == nullptr) return false;
        *out = real->real;
        return true;
    }
    if (node->kind != NODE_CONSTANT || node->value.Kind() != VALUE_REAL) return false;
    *out = node->value.real;
    return true;
}

bool EvalReal(const Code_Exec_Context* ctx, const Code_Node* node, double* out);

// A chain of operators down the left operands (a + b + c ...) too long to
// recurse on: the evaluations go down it in a loop instead. Short chains,
// nearly all of them, recurse as any expression does.
constexpr int32_t kRecursedChain = 8;
inline bool LongChain(const Code_Node* node) {
    for (int32_t n = 0; n < kRecursedChain; ++n) {
        node = &node->children[0];
        if (node->kind != NODE_BINARY) return false;
    }
    return true;
}

inline bool IsLeaf(const Code_Node* node) { return node->kind == NODE_SIMPLE_VARIABLE || node->kind == NODE_CONSTANT; }

// An operand of EvalReal: leaves, and an operator on two leaves (i * j,
// i mod 7, a loop's i < n), worked out here without a call; the rest by
// recursion.
[[gnu::always_inline]] inline bool Operand(const Code_Exec_Context* ctx, const Code_Node* node, double* out) {
    if (IsLeaf(node)) return RealLeaf(ctx, node, out);
    if (node->kind == NODE_BINARY && IsLeaf(&node->children[0]) && IsLeaf(&node->children[1])) {
        double l, r;  // written by the leaves when they succeed
        return RealLeaf(ctx, &node->children[0], &l) && RealLeaf(ctx, &node->children[1], &r) &&
               RealOp(node->type, l, r, out);
    }
    return EvalReal(ctx, node, out);
}

// The element a name of self or a local names when it holds a real (and,
// for writing, is not shared), its indices worked out on doubles; null for
// anything else.
[[gnu::noinline]] CValue* RealCell(const Code_Exec_Context* ctx, const Code_Node* node, bool writing) {
    int32_t instance = node->instance;
    // Row and column as the element's index would give them back.
    int32_t row = 0, column = 0;
    const int32_t count = node->kind == NODE_VARIABLE ? node->childCount : 0;
    if (count > 0) {
        // The instance, then one index (a column of row 0) or two.
        const Code_Node* children = node->children;
        double v = 0;
        if (!Operand(ctx, &children[0], &v)) return nullptr;
        instance = Round(v);
        if (count > 1) {
            if (!Operand(ctx, &children[1], &v)) return nullptr;
            column = Round(v);
            if (static_cast<uint32_t>(column) >= static_cast<uint32_t>(kArrayRowStride)) return nullptr;
            if (count > 2) {
                if (!Operand(ctx, &children[2], &v)) return nullptr;
                row = column;
                column = Round(v);
                if (static_cast<uint32_t>(column) >= static_cast<uint32_t>(kArrayRowStride)) return nullptr;
            }
        }
    }
    if (instance == INST_LOCAL) return LocalCell(ctx, node->type, row, column, writing);
    CVariableList* list = ListOf(ctx, instance, node->type);
    CVariableNode* variable = list != nullptr ? list->Find(node->type) : nullptr;
    return variable != nullptr ? RealAtCell(&variable->value, row, column, writing) : nullptr;
}

// A whole expression of reals worked out on doubles: real constants, real
// elements of self's and local variables, real arguments, negation and the
// operators that cannot fail. It only reads, so false (something else met:
// a call, a string, an index or variable that fails, an operator that can,
// or a chain of operators too long for the native stack) changes nothing
// and the general path evaluates the expression from the start, reporting
// what there is to report.
bool EvalReal(const Code_Exec_Context* ctx, const Code_Node* node, double* out) {
    switch (node->kind) {
        case NODE_BINARY: {
            if (StackExhausted()) return false;
            const Code_Node* left = &node->children[0];
            const Code_Node* right = &node->children[1];
            double l, r;  // written by the operands when they succeed
            return Operand(ctx, left, &l) && Operand(ctx, right, &r) && RealOp(node->type, l, r, out);
        }
        case NODE_VARIABLE: {
            const CValue* cell = RealCell(ctx, node, false);
            if (cell == nullptr) return false;
            *out = cell->real;
            return true;
        }
        case NODE_UNARY:
            if (node->type != TOKEN_MINUS || StackExhausted() || !EvalReal(ctx, &node->children[0], out)) return false;
            *out = -*out;
            return true;
        default: return RealLeaf(ctx, node, out);
    }
}

// The binary operators down a chain's left operands (a + b + c ...), outermost
// first: a few in place, a long chain on the heap.
class Chain {
public:
    explicit Chain(const Code_Node* node) {
        for (const Code_Node* k = node; k->kind == NODE_BINARY; k = &k->children[0]) {
            if (m_count == kInPlace) m_more.assign(m_nodes, m_nodes + kInPlace);
            if (m_count >= kInPlace) m_more.push_back(k);
            else m_nodes[m_count] = k;
            ++m_count;
        }
    }
    size_t Count() const { return m_count; }
    const Code_Node* operator[](size_t i) const { return m_count > kInPlace ? m_more[i] : m_nodes[i]; }

private:
    static constexpr size_t kInPlace = 16;
    const Code_Node* m_nodes[kInPlace];
    std::vector<const Code_Node*> m_more;
    size_t m_count = 0;
};

// An operand, a condition or an index: on doubles when the whole expression
// allows, else the general path.
inline int32_t EvalTop(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    if ((node->kind == NODE_BINARY || node->kind == NODE_VARIABLE || node->kind == NODE_UNARY) &&
        EvalReal(ctx, node, &out->real)) {
        out->kind = VALUE_REAL;
        out->pointer = nullptr;
        return 0;
    }
    return Eval(ctx, node, out);
}

// The result a string assignment left to its variable becomes a copy of
// the variable's value now, before anything can change the variable.
void Materialize(Code_Exec_Context* ctx) {
    CVariableList* list = ctx->aliasList;
    ctx->aliasList = nullptr;
    CValue* result = ctx->aliasResult;
    CValue::Free(result);
    *result = CValue::Real(0);
    if (CVariableNode* node = list->Find(ctx->aliasId)) CValue::GetElement(result, &node->value, 0);
}
inline void Settle(Code_Exec_Context* ctx) {
    if (ctx->aliasList != nullptr) Materialize(ctx);
}

// ---- variables ------------------------------------------------------------------

struct Target {
    int32_t instance;
    int32_t element;
};

int32_t IndexOf(Code_Exec_Context* ctx, const Code_Node* node, int32_t* index) {
    CValue v = CValue::Real(0);
    if (EvalTop(ctx, node, &v) != 0) return EXEC_ERROR;
    const bool text = IsString(v);
    const double real = v.real;
    if (v.Kind() != VALUE_REAL) CValue::Free(&v);
    if (text) return Fail(ctx, node->position, "Wrong type of array index");
    const int32_t i = Round(real);
    if (i < 0) return Fail(ctx, node->position, "Negative array index");
    if (i >= kArrayRowStride) return Fail(ctx, node->position, "Array index >= 32000");
    *index = i;
    return 0;
}

int32_t Code_Exec_Target(Code_Exec_Context* ctx, const Code_Node* node, Target* t) {
    if (node->kind == NODE_SIMPLE_VARIABLE || node->childCount == 0) {
        t->instance = node->instance;
        t->element = 0;
        return 0;
    }
    const Code_Node* instance = &node->children[0];
    CValue v = CValue::Real(0);
    if (Eval(ctx, instance, &v) != 0) return EXEC_ERROR;
    const bool text = IsString(v);
    const double real = v.real;
    if (v.Kind() != VALUE_REAL) CValue::Free(&v);
    if (text) return Fail(ctx, instance->position, "Wrong type of variable index");
    t->instance = Round(real);
    t->element = 0;
    if (node->childCount < 2) return 0;
    int32_t first = 0;
    if (IndexOf(ctx, &node->children[1], &first) != 0) return EXEC_ERROR;
    t->element = first;
    if (node->childCount < 3) return 0;
    int32_t second = 0;
    if (IndexOf(ctx, &node->children[2], &second) != 0) return EXEC_ERROR;
    t->element = first * kArrayRowStride + second;
    return 0;
}

bool Read(Code_Exec_Context* ctx, int32_t id, const Target& t, CValue* out) {
    {
        if (CVariableList* list = ListOf(ctx, t.instance, id)) {
            if (CVariableNode* node = list->Find(id)) {
                if (const CValue* real = RealAt(&node->value, t.element, false)) {
                    *out = CValue::Real(real->real);
                    return true;
                }
            }
        }
    }
    switch (t.instance) {
        case INST_LOCAL: return ctx->locals != nullptr && ctx->locals->GetVar(id, t.element, out);
        case INST_NOT_SPECIFIED:
            if (Variable_Global_IsDeclared(id)) return Variable_Global_Get(id, t.element, out);
            return Variable_GetValue(ctx->self, id, t.element, out);
        case INST_GLOBAL: return Variable_Global_Get(id, t.element, out);
        case INST_NOONE: return false;
        case INST_OTHER: return Variable_GetValue(ctx->other, id, t.element, out);
        case INST_SELF: return Variable_GetValue(ctx->self, id, t.element, out);
        default: return Variable_GetFromTarget(t.instance, id, t.element, out);
    }
}

bool Write(Code_Exec_Context* ctx, int32_t id, const Target& t, CValue* value) {
    if (value->Kind() == VALUE_REAL) {
        if (CVariableList* list = ListOf(ctx, t.instance, id)) {
            if (CVariableNode* node = list->Find(id)) {
                if (CValue* real = RealAt(&node->value, t.element, true)) {
                    real->real = value->real;
                    return true;
                }
            }
        }
    }
    switch (t.instance) {
        case INST_LOCAL:
            if (ctx->locals == nullptr) ctx->locals = new CVariableList();
            ForgetLocal(ctx, id);  // the write may grow, share or replace its array
            return ctx->locals->SetVar(id, t.element, value);
        case INST_NOT_SPECIFIED:
            if (Variable_Global_IsDeclared(id)) return Variable_Global_Set(id, t.element, value);
            return Variable_SetValue(ctx->self, id, t.element, value);
        case INST_GLOBAL: return Variable_Global_Set(id, t.element, value);
        case INST_NOONE: return false;
        case INST_OTHER: return Variable_SetValue(ctx->other, id, t.element, value);
        case INST_SELF: return Variable_SetValue(ctx->self, id, t.element, value);
        default: return Variable_SetToTarget(t.instance, id, t.element, value);
    }
}

// A read that failed: real 0 under the option that makes unset variables an
// error (its reads are the ones that fail), otherwise the unknown-variable
// error at the position.
int32_t ReadFailed(Code_Exec_Context* ctx, int32_t id, const Target& t, int32_t position, CValue* out) {
    CValue::Free(out);
    *out = CValue::Real(0);
    if (Script_State.run.undefinedIsError) return 0;
    char message[320];
    snprintf(message, sizeof message, "Unknown variable %s%s", Code_Variable_Name(id),
             t.element != 0 ? " or array index out of bounds" : "");
    return Fail(ctx, position, message);
}

int32_t Code_Exec_ReadVariable(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    Target t;
    if (Code_Exec_Target(ctx, node, &t) != 0) return EXEC_ERROR;
    *out = CValue::Real(0);
    if (Read(ctx, node->type, t, out)) return 0;
    return ReadFailed(ctx, node->type, t, node->position, out);
}

// ---- calls ------------------------------------------------------------------------

// A script run in an argument window of its own, as the script table runs
// it; a failure is worded "In script ...".
bool RunScript(int32_t index, Code_Exec_Context* ctx, int32_t argc, CValue* args, CValue* out) {
    const CCode* code = nullptr;
    const char* name = nullptr;
    if (!Script_State.hooks.world.scriptCode(index, &code, &name)) {
        Code_Error_Compile(ctx->code, 0, "call to non-existent script");
        return false;
    }
    const CodeArgumentsMark caller = Code_Arguments_Mark();
    CValue* window = Code_Arguments_Open(argc);
    // Moved, not copied: the window's release frees what they hold, and the
    // caller finds reals left behind.
    for (int32_t i = 0; i < argc; ++i) {
        window[i] = args[i];
        args[i] = CValue::Real(0);
    }
    const bool ok = Code_ExecuteOrError(ctx->self, ctx->other, const_cast<CCode*>(code), out);
    if (!ok) {
        char message[1024];
        snprintf(message, sizeof message, "In script %s:\n%s", name != nullptr ? name : "",
                 Script_State.error.text != nullptr ? Script_State.error.text : "");
        Code_SetErrorText(message);
        Script_State.error.recorded = true;
    }
    Code_Arguments_Close(caller);
    return ok;
}

int32_t Code_Exec_Call(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    if (StackExhausted()) return Overflow();
    CValue args[kCallSlots];
    const int32_t argc = node->childCount < kCallSlots ? node->childCount : kCallSlots;
    // Only the slots the arguments go to: a script call moves out that
    // many, and a built-in gets the rest cleared below.
    for (int32_t i = 0; i < argc; ++i) args[i] = CValue::Real(0);
    int32_t status = 0;
    for (int32_t i = 0; i < argc && status == 0; ++i) status = Code_Exec_Expression(ctx, &node->children[i], &args[i]);
    if (status == 0) {
        const int32_t id = node->type;
        if (out->Kind() != VALUE_REAL) CValue::Free(out);
        *out = CValue::Real(0);
        if (id < VM_SCRIPT_ID_BASE) {
            BuiltinFunction* function = Code_Function_Get(id);
            if (function != nullptr) {
                // Slots past argc read as real 0, as they always have.
                for (int32_t i = argc; i < kCallSlots; ++i) args[i] = CValue::Real(0);
                ++function->callCount;
                if (Code_Function_Refused(function)) status = EXEC_ERROR;
                else if (function->handler != nullptr) function->handler(out, ctx->self, ctx->other, argc, args);
            }
        } else if (id < VM_EXTENSION_ID_BASE) {
            if (!RunScript(id - VM_SCRIPT_ID_BASE, ctx, argc, args, out)) status = EXEC_ERROR;
        } else {
            Script_State.hooks.world.extensionCall(id - VM_EXTENSION_ID_BASE, argc, args, out);
        }
    }
    for (int32_t i = 0; i < argc; ++i)
        if (args[i].Kind() != VALUE_REAL) CValue::Free(&args[i]);
    return status;
}

// ---- statements ---------------------------------------------------------------------

int32_t Condition(Code_Exec_Context* ctx, const Code_Node* node, const char* stringError, double* out) {
    Settle(ctx);
    CValue v = CValue::Real(0);
    if (EvalTop(ctx, node, &v) != 0) return EXEC_ERROR;
    const bool text = IsString(v);
    *out = v.real;
    if (v.Kind() != VALUE_REAL) CValue::Free(&v);
    if (text) return Fail(ctx, node->position, stringError);
    return 0;
}

inline bool LoopTrue(double x) { return Convert_RealToFloat(x) >= 0.5f; }

// A string written over the [0][0] element of a variable that already has
// one: moved in, not copied; the result copies it later only if seen.
bool MoveIntoVariable(Code_Exec_Context* ctx, int32_t id, const Target& t, CValue* value, CValue* result) {
    if (t.element != 0) return false;
    CVariableList* list = ListOf(ctx, t.instance, id);
    CVariableNode* node = list != nullptr ? list->Find(id) : nullptr;
    if (node == nullptr || node->value.Kind() != VALUE_ARRAY || node->value.array == nullptr) return false;
    CValueArray* array = node->value.array;
    if (array->refCount != 1 || array->rowCount <= 0 || array->rows[0].length <= 0) return false;
    CValue* element = &array->rows[0].elements[0];
    if (element->Kind() == VALUE_ARRAY) return false;
    CValue::Free(element);
    array->onlyReals = false;
    *element = *value;
    *value = CValue::Real(0);
    CValue::Free(result);
    result->kind = VALUE_STRING;
    result->text = nullptr;
    result->real = 0;
    ctx->aliasList = list;
    ctx->aliasId = id;
    ctx->aliasResult = result;
    return true;
}

// name = name + "text" on a string: appended in the variable's own block,
// which grows by doubling, as a string built up in a loop needs.
bool AppendAssign(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    const Code_Node* target = &node->children[0];
    const Code_Node* sum = &node->children[1];
    if (target->kind != NODE_SIMPLE_VARIABLE || sum->kind != NODE_BINARY || sum->type != TOKEN_PLUS) return false;
    const Code_Node* left = &sum->children[0];
    const Code_Node* right = &sum->children[1];
    if (left->kind != NODE_SIMPLE_VARIABLE || left->instance != target->instance || left->type != target->type ||
        right->kind != NODE_CONSTANT || right->value.Kind() != VALUE_STRING)
        return false;
    CVariableList* list = ListOf(ctx, target->instance, target->type);
    CVariableNode* variable = list != nullptr ? list->Find(target->type) : nullptr;
    if (variable == nullptr || variable->value.Kind() != VALUE_ARRAY || variable->value.array == nullptr) return false;
    CValueArray* array = variable->value.array;
    if (array->refCount != 1 || array->rowCount <= 0 || array->rows[0].length <= 0) return false;
    CValue* element = &array->rows[0].elements[0];
    if (element->Kind() != VALUE_STRING || element->text == nullptr) return false;
    const char* add = right->value.text != nullptr ? right->value.text : "";
    const size_t length = strlen(element->text);
    const size_t extra = strlen(add);
    if (length + extra + 1 > MemoryManager::GetSize(element->text)) {
        const size_t capacity = (length + extra + 1) * 2;
        element->text = static_cast<char*>(MEM_REALLOC(element->text, capacity));
    }
    memcpy(element->text + length, add, extra + 1);
    Settle(ctx);
    CValue::Free(result);
    result->kind = VALUE_STRING;
    result->text = nullptr;
    result->real = 0;
    ctx->aliasList = list;
    ctx->aliasId = target->type;
    ctx->aliasResult = result;
    return true;
}

// The instance and element an indexed name of self or a local designates,
// worked out on doubles as Code_Exec_Target would give them; false for
// anything it would report or that names another list.
bool RealTarget(const Code_Exec_Context* ctx, const Code_Node* node, Target* t) {
    const int32_t count = node->childCount;
    t->instance = node->instance;
    t->element = 0;
    if (count > 0) {
        const Code_Node* children = node->children;
        double v;
        if (!Operand(ctx, &children[0], &v)) return false;
        t->instance = Round(v);
        for (int32_t k = 1; k < count && k < 3; ++k) {
            if (!Operand(ctx, &children[k], &v)) return false;
            const int32_t i = Round(v);
            if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(kArrayRowStride)) return false;
            t->element = k == 1 ? i : t->element * kArrayRowStride + i;
        }
    }
    return ListOf(ctx, t->instance, node->type) != nullptr;
}

// name[i, j] = a real where the element is not yet a real of an unshared
// array (the array grows, or the variable is new): the general write, once
// the indices are known to be fine. Both sides only read, so their order
// does not matter. 1 leaves it to the general path.
[[gnu::noinline]] int32_t AssignGrow(Code_Exec_Context* ctx, const Code_Node* node, double value, CValue* result) {
    const Code_Node* target = &node->children[0];
    Target t;
    if (!RealTarget(ctx, target, &t)) return 1;
    CValue::Free(result);
    *result = CValue::Real(value);
    if (!Write(ctx, target->type, t, result)) return Fail(ctx, node->position, "Cannot assign to the variable");
    return 0;
}

// name = x, +=, -= and *= on a name (plain or indexed) of self or a local
// whose element holds a real, with a right side that works out on doubles: the
// element is found once, after the right side (which only reads), and
// written in place. 1 leaves it all to the general path.
[[gnu::always_inline]] inline int32_t AssignReal(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    const Code_Node* target = &node->children[0];
    if (target->kind != NODE_SIMPLE_VARIABLE && target->kind != NODE_VARIABLE) return 1;
    int32_t op = 0;
    switch (node->type) {
        case TOKEN_ASSIGN: break;
        case TOKEN_ADD_ASSIGN: op = TOKEN_PLUS; break;
        case TOKEN_SUB_ASSIGN: op = TOKEN_MINUS; break;
        case TOKEN_MUL_ASSIGN: op = TOKEN_TIMES; break;
        default: return 1;
    }
    const Code_Node* source = &node->children[1];
    // x + "text" cannot be real: no need to try.
    if (source->type == TOKEN_PLUS && source->kind == NODE_BINARY && source->children[1].kind == NODE_CONSTANT &&
        source->children[1].value.Kind() == VALUE_STRING)
        return 1;
    double value = 0;
    if (!Operand(ctx, source, &value)) return 1;
    CValue* cell = nullptr;
    if (target->kind == NODE_SIMPLE_VARIABLE && target->instance == INST_LOCAL) {
        cell = LocalReal(ctx, target->type, true);
    } else if (target->kind == NODE_SIMPLE_VARIABLE) {
        CVariableList* list = ListOf(ctx, target->instance, target->type);
        CVariableNode* variable = list != nullptr ? list->Find(target->type) : nullptr;
        cell = variable != nullptr ? RealAt(&variable->value, 0, true) : nullptr;
    } else {
        cell = RealCell(ctx, target, true);
    }
    if (cell == nullptr) return op == 0 && target->kind == NODE_VARIABLE ? AssignGrow(ctx, node, value, result) : 1;
    if (op != 0 && !RealOp(op, cell->real, value, &value)) return 1;
    cell->real = value;
    if (result->Kind() != VALUE_REAL) CValue::Free(result);
    *result = CValue::Real(value);
    return 0;
}

// Everything but the real assignments of AssignReal.
[[gnu::noinline]] int32_t AssignGeneral(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    if (node->type == TOKEN_ASSIGN && AppendAssign(ctx, node, result)) return 0;
    const Code_Node* target = &node->children[0];
    Target t;
    if (Code_Exec_Target(ctx, target, &t) != 0) return EXEC_ERROR;
    CValue value = CValue::Real(0);
    if (EvalTop(ctx, &node->children[1], &value) != 0) {
        CValue::Free(&value);
        return EXEC_ERROR;
    }
    CValue::Free(result);
    *result = CValue::Real(0);
    int32_t op = 0;
    switch (node->type) {
        case TOKEN_ADD_ASSIGN: op = TOKEN_PLUS; break;
        case TOKEN_SUB_ASSIGN: op = TOKEN_MINUS; break;
        case TOKEN_MUL_ASSIGN: op = TOKEN_TIMES; break;
        case TOKEN_DIV_ASSIGN: op = TOKEN_DIVIDE; break;
        case TOKEN_OR_ASSIGN: op = TOKEN_BIT_OR; break;
        case TOKEN_AND_ASSIGN: op = TOKEN_BIT_AND; break;
        case TOKEN_XOR_ASSIGN: op = TOKEN_BIT_XOR; break;
        default: break;
    }
    if (op != 0) {
        if (!Read(ctx, target->type, t, result) && ReadFailed(ctx, target->type, t, node->position, result) != 0) {
            CValue::Free(&value);
            return EXEC_ERROR;
        }
        const bool ok = (result->Kind() == VALUE_REAL && value.Kind() == VALUE_REAL && RealBinary(op, result, value.real)) ||
                        Code_Operator_Binary(ctx->code, node->position, op, result, &value);
        CValue::Free(&value);
        if (!ok) return EXEC_ERROR;
    } else {
        // The temporary is the copy: an empty text becomes no text.
        if (value.Kind() == VALUE_STRING && value.text != nullptr && value.text[0] == 0) CValue::Free(&value);
        if (value.Kind() == VALUE_STRING && MoveIntoVariable(ctx, target->type, t, &value, result)) return 0;
        *result = value;
    }
    if (!Write(ctx, target->type, t, result)) return Fail(ctx, node->position, "Cannot assign to the variable");
    return 0;
}

// The checks every statement starts with: the stack's budget, and an alias
// made real before the statement can read it. False when the stack is spent.
inline bool StatementStart(Code_Exec_Context* ctx) {
    if (StackExhausted()) [[unlikely]]
        return false;
    if (ctx->aliasList != nullptr) [[unlikely]]
        Materialize(ctx);
    return true;
}

// A real assignment first: it fails only by reading, so an appending one
// (whose right side holds a string) is still AssignGeneral's to take. The
// checks every statement starts with are made here, so that blocks and
// loops call it straight, without the dispatcher's frame.
[[gnu::noinline]] int32_t Code_Exec_Assign(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    if (!StatementStart(ctx)) [[unlikely]]
        return Overflow();
    const int32_t status = AssignReal(ctx, node, result);
    return status <= 0 ? status : AssignGeneral(ctx, node, result);
}

// A statement: assignments and blocks, most of what a loop runs, straight.
inline int32_t ExecStatement(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    if (node->kind == NODE_ASSIGN) [[likely]]
        return Code_Exec_Assign(ctx, node, result);
    if (node->kind == NODE_BLOCK) return Code_Exec_Block(ctx, node, result);
    return Code_Exec_Statement(ctx, node, result);
}

// Releases the result a pass leaves behind before the next one (a real
// stays as it is, a string keeps no text).
inline void Release(Code_Exec_Context* ctx, CValue* result) {
    ctx->aliasList = nullptr;  // released unseen: a string keeps no text either way
    if (result->Kind() != VALUE_REAL) CValue::Free(result);
}

// Loop bodies: 0 and continue go on, break ends the loop normally, anything
// else ends it and is passed up. Answers true when the loop goes on.
inline bool LoopGoesOn(int32_t r, int32_t* status) {
    if (r == 0 || r == EXEC_CONTINUE) return true;
    *status = r == EXEC_BREAK ? 0 : r;
    return false;
}

int32_t Code_Exec_With(Code_Exec_Context* ctx, const Code_Node* node, CValue* result);
int32_t Code_Exec_Switch(Code_Exec_Context* ctx, const Code_Node* node, CValue* result);

int32_t Code_Exec_WithBody(Code_Exec_Context* ctx, CGameInstance* instance, const Code_Node* body, CValue* result) {
    CGameInstance* self = ctx->self;
    CGameInstance* other = ctx->other;
    ctx->other = self;
    ctx->self = instance;
    const int32_t r = Code_Exec_Statement(ctx, body, result);
    ctx->self = self;
    ctx->other = other;
    return r;
}

int32_t Code_Exec_With(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    const Code_Node* expression = &node->children[0];
    const Code_Node* body = &node->children[1];
    CValue v = CValue::Real(0);
    if (Code_Exec_Expression(ctx, expression, &v) != 0) return EXEC_ERROR;
    const bool text = IsString(v);
    const double real = v.real;
    CValue::Free(&v);
    if (text) return Fail(ctx, expression->position, "Object id expected");
    const int32_t a = Round(real);

    CGameInstance* single = nullptr;
    switch (a) {
        case INST_LOCAL: return Fail(ctx, expression->position, "Cannot use local in with statement.");
        case INST_GLOBAL: return Fail(ctx, expression->position, "Cannot use global in with statement.");
        case INST_NOONE: return 0;
        case INST_OTHER: single = ctx->other; break;
        case INST_SELF:
        case INST_NOT_SPECIFIED: single = ctx->self; break;
        default:
            if (a >= 100000) {
                CGameInstance* found = Script_State.hooks.world.instanceFind(a);
                if (found == nullptr || !Script_State.hooks.world.instanceEligible(found)) return 0;
                single = found;
            }
            break;
    }
    int32_t status = 0;
    if (single != nullptr) {
        const int32_t r = Code_Exec_WithBody(ctx, single, body, result);
        LoopGoesOn(r, &status);
        return status;
    }
    if (a != INST_ALL && a < 0) return 0;
    // The list as it stands; an instance destroyed or deactivated by an
    // earlier pass is skipped when its turn comes.
    InstanceTargets targets;
    if (!Script_State.hooks.world.instanceCollect(a, &targets)) return 0;
    for (int32_t i = 0; i < targets.count; ++i) {
        CGameInstance* instance = targets.items[i];
        if (!Script_State.hooks.world.instanceEligible(instance)) continue;
        const int32_t r = Code_Exec_WithBody(ctx, instance, body, result);
        if (!LoopGoesOn(r, &status)) return status;
    }
    return 0;
}

bool SameValue(const CValue& a, const CValue& b) {
    if (a.Kind() != b.Kind()) return false;
    if (a.Kind() == VALUE_STRING) {
        // An empty text is a string without text.
        const bool aEmpty = a.text == nullptr || a.text[0] == 0;
        const bool bEmpty = b.text == nullptr || b.text[0] == 0;
        if (aEmpty || bEmpty) return aEmpty == bEmpty;
        return strcmp(a.text, b.text) == 0;
    }
    if (a.Kind() == VALUE_ARRAY) return a.array == b.array;
    return a.real == b.real;
}

inline bool IsLabel(int32_t kind) { return kind == NODE_CASE || kind == NODE_DEFAULT || kind == NODE_CONSTANT_CASE; }

int32_t Code_Exec_Switch(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    CValue value = CValue::Real(0);
    if (Code_Exec_Expression(ctx, &node->children[0], &value) != 0) {
        CValue::Free(&value);
        return EXEC_ERROR;
    }
    int32_t start = -1;
    for (int32_t i = 1; i < node->childCount && start < 0; ++i) {
        const Code_Node* child = &node->children[i];
        if (child->kind == NODE_DEFAULT) {
            start = i + 1;
        } else if (child->kind == NODE_CONSTANT_CASE) {
            if (child->childCount > 0 && SameValue(value, child->children[0].value)) start = i + 1;
        } else if (child->kind == NODE_CASE) {
            CValue label = CValue::Real(0);
            if (child->childCount == 0 || Code_Exec_Expression(ctx, &child->children[0], &label) != 0) {
                CValue::Free(&label);
                CValue::Free(&value);
                return child->childCount == 0 ? Fail(ctx, child->position, "(Sub-)expression expected.") : EXEC_ERROR;
            }
            if (SameValue(value, label)) start = i + 1;
            CValue::Free(&label);
        }
    }
    CValue::Free(&value);
    if (start < 0) return 0;
    for (int32_t i = start; i < node->childCount; ++i) {
        const Code_Node* child = &node->children[i];
        if (IsLabel(child->kind)) continue;
        const int32_t r = Code_Exec_Statement(ctx, child, result);
        if (r == EXEC_BREAK) return 0;
        if (r != 0) return r;
    }
    return 0;
}

// name + "text": the stored text is joined with the constant without being
// copied out first (the constant has no side effects, so nothing can change
// the variable in between). False leaves it to the general path.
bool AppendInPlace(const Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    const Code_Node* left = &node->children[0];
    const CValue& constant = node->children[1].value;
    if (left->kind != NODE_SIMPLE_VARIABLE || constant.Kind() != VALUE_STRING) return false;
    CVariableList* list = ListOf(ctx, left->instance, left->type);
    CVariableNode* variable = list != nullptr ? list->Find(left->type) : nullptr;
    if (variable == nullptr) return false;
    const CValue* stored = &variable->value;
    if (stored->Kind() == VALUE_ARRAY) {
        const CValueArray* array = stored->array;
        if (array == nullptr || array->rowCount <= 0 || array->rows[0].length <= 0) return false;
        stored = &array->rows[0].elements[0];
    }
    if (stored->Kind() != VALUE_STRING) return false;
    char* joined = String_Join(nullptr, stored->text, constant.text);
    out->kind = VALUE_STRING;
    out->real = 0;
    out->text = joined != nullptr ? joined : String_Duplicate("");
    return true;
}

// The right operand of a binary operator and the operator, its left
// operand's value in out, which takes the result.
int32_t BinaryRight(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    const Code_Node* rightNode = &node->children[1];
    // A constant operand is read in place: the operators only read it.
    CValue right = CValue::Real(0);
    const CValue* operand = &rightNode->value;
    if (rightNode->kind != NODE_CONSTANT) {
        if (Eval(ctx, rightNode, &right) != 0) {
            CValue::Free(&right);
            return EXEC_ERROR;
        }
        operand = &right;
    }
    if (out->Kind() == VALUE_REAL && operand->Kind() == VALUE_REAL && RealBinary(node->type, out, operand->real)) return 0;
    const bool ok = Code_Operator_Binary(ctx->code, rightNode->position, node->type, out, operand);
    if (right.Kind() != VALUE_REAL) CValue::Free(&right);
    return ok ? 0 : EXEC_ERROR;
}

// A chain of operators (a + b + c ...) in a loop: the bottom operator as a
// lone one, then from the bottom up each right operand and operator, in the
// order the recursion takes them.
[[gnu::noinline]] int32_t BinaryChain(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    const Chain chain(node);
    if (Code_Exec_Expression(ctx, chain[chain.Count() - 1], out) != 0) return EXEC_ERROR;
    for (size_t n = chain.Count() - 1; n-- > 0;)
        if (BinaryRight(ctx, chain[n], out) != 0) return EXEC_ERROR;
    return 0;
}

}  // namespace

int32_t Code_Exec_Expression(Code_Exec_Context* ctx, const Code_Node* node, CValue* out) {
    switch (node->kind) {
        case NODE_CONSTANT:
            if (node->value.Kind() == VALUE_REAL) {
                *out = CValue::Real(node->value.real);
                return 0;
            }
            CopyValue(out, &node->value);
            return 0;
        case NODE_CALL: return Code_Exec_Call(ctx, node, out);
        case NODE_SIMPLE_VARIABLE:
            // Arguments too (a script's `return argument0`), not only lists.
            if (const CValue* real = PlainReal(ctx, node)) {
                *out = CValue::Real(real->real);
                return 0;
            }
            return Code_Exec_ReadVariable(ctx, node, out);
        case NODE_VARIABLE: return Code_Exec_ReadVariable(ctx, node, out);
        case NODE_UNARY:
            if (StackExhausted()) return Overflow();
            if (Code_Exec_Expression(ctx, &node->children[0], out) != 0) return EXEC_ERROR;
            return Code_Operator_Unary(ctx->code, node->children[0].position, node->type, out) ? 0 : EXEC_ERROR;
        case NODE_BINARY: {
            if (StackExhausted()) return Overflow();
            if (LongChain(node)) return BinaryChain(ctx, node, out);
            const Code_Node* rightNode = &node->children[1];
            if (node->type == TOKEN_PLUS && rightNode->kind == NODE_CONSTANT && AppendInPlace(ctx, node, out)) return 0;
            if (Eval(ctx, &node->children[0], out) != 0) return EXEC_ERROR;
            return BinaryRight(ctx, node, out);
        }
        default: return Fail(ctx, node->position, "(Sub-)expression expected.");
    }
}

// Makes the checks every statement starts with itself, as assignments do,
// so that a loop's body runs without the dispatcher.
[[gnu::noinline]] int32_t Code_Exec_Block(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    if (!StatementStart(ctx)) [[unlikely]]
        return Overflow();
    for (int32_t i = 0; i < node->childCount; ++i) {
        Release(ctx, result);
        const int32_t r = ExecStatement(ctx, &node->children[i], result);
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// A loop's condition: straight on doubles when it allows (it only reads,
// so nothing is left to settle first), else through Condition.
[[gnu::always_inline]] inline int32_t LoopCondition(Code_Exec_Context* ctx, const Code_Node* node, const char* stringError,
                                                    double* out) {
    if (node->kind == NODE_BINARY && ctx->aliasList == nullptr && Operand(ctx, node, out)) return 0;
    return Condition(ctx, node, stringError, out);
}

// Each statement kind on its own, so that the dispatcher stays small and
// hands over with a jump.
[[gnu::noinline]] int32_t ExecIf(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    double c = 0;
    if (LoopCondition(ctx, &node->children[0], "Expression expected", &c) != 0) return EXEC_ERROR;
    if (c > 0.5) return Code_Exec_Statement(ctx, &node->children[1], result);
    if (node->childCount > 2) return Code_Exec_Statement(ctx, &node->children[2], result);
    return 0;
}

[[gnu::noinline]] int32_t ExecWhile(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    int32_t status = 0;
    for (;;) {
        double c = 0;
        if (LoopCondition(ctx, &node->children[0], "bool expression expected", &c) != 0) return EXEC_ERROR;
        if (!LoopTrue(c)) return 0;
        Release(ctx, result);
        if (!LoopGoesOn(ExecStatement(ctx, &node->children[1], result), &status)) return status;
    }
}

[[gnu::noinline]] int32_t ExecDo(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    int32_t status = 0;
    for (;;) {
        if (!LoopGoesOn(Code_Exec_Statement(ctx, &node->children[0], result), &status)) return status;
        double c = 0;
        if (LoopCondition(ctx, &node->children[1], "bool expression expected", &c) != 0) return EXEC_ERROR;
        if (LoopTrue(c)) return 0;
    }
}

[[gnu::noinline]] int32_t ExecFor(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    CValue scratch = CValue::Real(0);
    const Code_Node* children = node->children;
    int32_t status = Code_Exec_Statement(ctx, &children[0], &scratch);
    while (status == 0) {
        double c = 0;
        if (LoopCondition(ctx, &children[1], "Expression expected", &c) != 0) {
            status = EXEC_ERROR;
            break;
        }
        if (!LoopTrue(c)) break;
        if (!LoopGoesOn(ExecStatement(ctx, &children[3], result), &status)) break;
        status = ExecStatement(ctx, &children[2], &scratch);
    }
    CValue::Free(&scratch);
    return status;
}

[[gnu::noinline]] int32_t ExecRepeat(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    double c = 0;
    if (Condition(ctx, &node->children[0], "Repeat count must be a number", &c) != 0) return EXEC_ERROR;
    const int32_t count = Round(c);
    int32_t status = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!LoopGoesOn(Code_Exec_Statement(ctx, &node->children[1], result), &status)) return status;
    return 0;
}

[[gnu::noinline]] int32_t ExecReturn(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    if (result->Kind() != VALUE_REAL) CValue::Free(result);
    *result = CValue::Real(0);
    return Code_Exec_Expression(ctx, &node->children[0], result) != 0 ? EXEC_ERROR : EXEC_EXIT;
}

[[gnu::noinline]] int32_t ExecGlobalVar(const Code_Node* node) {
    for (int32_t i = 0; i < node->childCount; ++i) Variable_Global_Declare(node->children[i].type);
    return 0;
}

}  // namespace

int32_t Code_Exec_Statement(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    // Assignments and blocks are most of the statements a loop runs; they
    // make the checks below themselves.
    if (node->kind == NODE_ASSIGN) [[likely]]
        return Code_Exec_Assign(ctx, node, result);
    if (node->kind == NODE_BLOCK) return Code_Exec_Block(ctx, node, result);
    if (!StatementStart(ctx)) [[unlikely]]
        return Overflow();
    switch (node->kind) {
        case NODE_CALL: return Code_Exec_Call(ctx, node, result);
        case NODE_IF: return ExecIf(ctx, node, result);
        case NODE_WHILE: return ExecWhile(ctx, node, result);
        case NODE_DO: return ExecDo(ctx, node, result);
        case NODE_FOR: return ExecFor(ctx, node, result);
        case NODE_REPEAT: return ExecRepeat(ctx, node, result);
        case NODE_EXIT: return EXEC_EXIT;
        case NODE_BREAK: return EXEC_BREAK;
        case NODE_CONTINUE: return EXEC_CONTINUE;
        case NODE_WITH: return Code_Exec_With(ctx, node, result);
        case NODE_RETURN: return ExecReturn(ctx, node, result);
        case NODE_SWITCH: return Code_Exec_Switch(ctx, node, result);
        case NODE_CASE: return Fail(ctx, node->position, "Case statement only allowed inside switch statement.");
        case NODE_DEFAULT:
            return Fail(ctx, node->position, "Default statement only allowed inside switch statement.");
        case NODE_VAR: return 0;
        case NODE_GLOBALVAR: return ExecGlobalVar(node);
        default: return Fail(ctx, node->position, "Statement expected.");
    }
}

int32_t Code_Exec_Program(Code_Exec_Context* ctx, const Code_Node* node, CValue* result) {
    if (node->kind == NODE_EMPTY_PROGRAM) return 0;
    if (node->kind == NODE_BLOCK) return Code_Exec_Block(ctx, node, result);
    return Fail(ctx, node->position, "This is not a program.");
}

bool Code_Exec_Run(CGameInstance* self, CGameInstance* other, CCode* code, CValue* result) {
    const char* outerFloor = StackFloor();
    if (outerFloor == nullptr) StackFloor() = static_cast<const char*>(__builtin_frame_address(0)) - kCodeExecStackBudget;
    // The cache's arrays are left as they are but for the ids, which say
    // every entry is free.
    Code_Exec_Context ctx;
    ctx.self = self;
    ctx.other = other;
    ctx.locals = nullptr;
    ctx.code = code;
    ctx.aliasList = nullptr;
    ctx.aliasId = 0;
    ctx.aliasResult = nullptr;
    memset(ctx.localIds, 0xff, sizeof ctx.localIds);
    if (result->Kind() != VALUE_REAL) CValue::Free(result);
    int32_t r = EXEC_ERROR;
    if (code->root == nullptr) {
        Code_Error_Compile(code, 0, code->kind == CODE_KIND_EXPRESSION ? "(Sub-)expression expected." : "This is not a program.");
    } else if (code->kind == CODE_KIND_EXPRESSION) {
        *result = CValue::Real(0);
        r = Code_Exec_Expression(&ctx, code->root, result);
    } else {
        r = Code_Exec_Program(&ctx, code->root, result);
    }
    Settle(&ctx);
    delete ctx.locals;
    StackFloor() = outerFloor;
    return r != EXEC_ERROR;
}
