// The post-pass walk and the constant operators it folds with. Integer
// conversions round to nearest with ties to even (or truncate, for div and
// mod) and go through the x86-exact helper, so no operand is undefined
// behaviour.
#include "script/Code_PostPass.h"
#include "script/Script_State.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Lexer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Rewrites a syntax tree in place, children before parents, so that operators on constants shrink
// to single constant nodes. Code_Phase4_Process resets the state and walks a whole tree;
// Code_Phase4_Start followed by Code_Phase4_Statement calls does the same in pieces, carrying the
// locals table from one statement to the next. Visit decides what becomes of a finished node, and
// the folds apply the two Code_Operator functions, which work on plain values. The locals table
// and the error flag both live in the shared Script_State, and the walk stops once the flag is
// set.
ScriptCompilerBuffers& State() { return Script_State.tables.compiler; }

// Ids below this never enter the locals table. From here up, the distance is the slot in
// localMarks: id 100003 has slot 3.
constexpr int32_t kFirstUserVariable = 100000;


void ResetLocals() {
    // Only the slots listed in localIds are cleared, so a reset costs as much as the names
    // declared since the last one, not the size of the mark array.
    for (int32_t i = 0; i < State().localIdCount; ++i) State().localMarks[State().localIds[i]] = 0;
    State().localIdCount = 0;
}

void AddLocal(int32_t id) {
    if (id < kFirstUserVariable) return;
    const int32_t slot = id - kFirstUserVariable;
    if (slot >= State().localMarkCount) {
        // Doubles until the slot fits: slot 5000 in an empty table goes 1024, 2048, 4096, 8192.
        // The cap at INT32_MAX keeps the doubling from overflowing and still exceeds the highest
        // possible slot.
        int32_t count = State().localMarkCount < 1024 ? 1024 : State().localMarkCount;
        while (count <= slot) count = count > INT32_MAX / 2 ? INT32_MAX : count * 2;
        State().localMarks = static_cast<uint8_t*>(MEM_REALLOC(State().localMarks, static_cast<size_t>(count)));
        State().localMarkCount = count;
    }
    // A name declared twice is listed once, so localIds holds no duplicates.
    if (State().localMarks[slot] != 0) return;
    State().localMarks[slot] = 1;
    if (State().localIdCount == State().localIdCapacity) {
        State().localIdCapacity = State().localIdCapacity < 64 ? 64 : State().localIdCapacity * 2;
        State().localIds = static_cast<int32_t*>(
            MEM_REALLOC(State().localIds, static_cast<size_t>(State().localIdCapacity) * sizeof(int32_t)));
    }
    State().localIds[State().localIdCount++] = slot;
}

// Ties go to the even neighbour, 2.5 to 2 and 3.5 to 4, as long as the floating-point rounding
// mode is the default one, which nearbyint follows.
inline int32_t RoundToInt32(double x) { return Convert_RealToInt32(std::nearbyint(x)); }

void MakeReal(CValue* value, double real) {
    // Any text the value holds must be released before its fields are overwritten.
    CValue::Free(value);
    value->kind = VALUE_REAL;
    value->pointer = nullptr;
    value->real = real;
}

// A string result always holds a text block, empty or not.
void MakeText(CValue* value, char* text) {
    // Takes ownership of text, which must not be the value's own block, as that is released here
    // first.
    CValue::Free(value);
    value->kind = VALUE_STRING;
    value->text = text != nullptr ? text : String_Duplicate("");
    value->real = 0;
}

// A null text reads as the empty string, so callers can compare and measure without a check.
const char* TextOf(const CValue* value) { return value->text != nullptr ? value->text : ""; }

// The constant false lets an operator record its error and leave in one return statement.
bool Fail(const CCode* code, int32_t position, const char* message) {
    Code_Error_Compile(code, position, message);
    return false;
}

bool Compare(const CCode* code, int32_t position, int32_t op, CValue* left, const CValue* right) {
    if (left->Kind() != right->Kind()) return Fail(code, position, "Cannot compare arguments.");
    bool equal;
    bool less;
    bool greater;
    if (left->Kind() == VALUE_STRING) {
        // Texts compare by byte value, not by locale or numeric content: "Z" is less than "a", and
        // "10" is less than "9".
        const int c = std::strcmp(TextOf(left), TextOf(right));
        equal = c == 0;
        less = c < 0;
        greater = c > 0;
    } else {
        // Through the difference, so NaN is never equal and always unequal.
        const double d = left->real - right->real;
        equal = d == 0;
        less = d < 0;
        greater = d > 0;
    }
    bool result = false;
    switch (op) {
        // Inside an expression a single = is a comparison, the same as ==.
        case TOKEN_ASSIGN:
        case TOKEN_EQUAL: result = equal; break;
        case TOKEN_NOT_EQUAL: result = !equal; break;
        case TOKEN_LESS: result = less; break;
        case TOKEN_LESS_EQUAL: result = less || equal; break;
        case TOKEN_GREATER_EQUAL: result = greater || equal; break;
        case TOKEN_GREATER: result = greater; break;
        default: break;
    }
    // Comes last because it releases left's text, which the comparison above still reads.
    MakeReal(left, result ? 1 : 0);
    return true;
}

char* Repeat(const char* text, double times) {
    // The count is rounded, not truncated: 2.5 gives two copies and 3.5 gives four. Zero, negative
    // counts and empty text return null, which MakeText turns into an empty block.
    const int32_t count = RoundToInt32(times);
    const size_t length = std::strlen(text);
    if (count <= 0 || length == 0) return nullptr;
    // Past the heap's block limit the allocation takes the out-of-memory path.
    const size_t total = length * static_cast<size_t>(count);
    // One byte more than the text for the terminator: "ab" three times takes 7 bytes, with copies
    // at offsets 0, 2 and 4.
    char* out = static_cast<char*>(MEM_ALLOC(total + 1, false));
    for (int32_t i = 0; i < count; ++i) std::memcpy(out + length * static_cast<size_t>(i), text, length);
    out[total] = 0;
    return out;
}

// Operators whose operands must both be reals, with their type error text.
const char* RealOnlyMessage(int32_t op) {
    switch (op) {
        case TOKEN_AND: return "Wrong type of arguments for &&.";
        case TOKEN_OR: return "Wrong type of arguments for ||.";
        case TOKEN_XOR: return "Wrong type of arguments for ^^.";
        case TOKEN_MINUS: return "Wrong type of arguments to -.";
        case TOKEN_DIVIDE: return "Wrong type of arguments to /.";
        case TOKEN_DIV: return "Wrong type of arguments to div.";
        case TOKEN_MOD: return "Wrong type of arguments to mod.";
        case TOKEN_BIT_OR: return "Wrong type of arguments for |.";
        case TOKEN_BIT_AND: return "Wrong type of arguments for &.";
        case TOKEN_BIT_XOR: return "Wrong type of arguments for ^.";
        case TOKEN_SHIFT_LEFT: return "Wrong type of arguments for <<.";
        case TOKEN_SHIFT_RIGHT: return "Wrong type of arguments for >>.";
        // Null also tells Code_Operator_Binary that the operator is unknown, so a new real-only
        // operator needs a message here as well as a case in RealOperator.
        default: return nullptr;
    }
}

// Expects left to be real already. The result is stored only after the switch, so each failing
// return leaves left as it was.
bool RealOperator(const CCode* code, int32_t position, int32_t op, CValue* left, double r) {
    const double l = left->real;
    double result = 0;
    switch (op) {
        // A real counts as true from 0.5 up, so 0.4, negative numbers and NaN are all false.
        case TOKEN_AND: result = (l >= 0.5 && r >= 0.5) ? 1 : 0; break;
        case TOKEN_OR: result = (l >= 0.5 || r >= 0.5) ? 1 : 0; break;
        case TOKEN_XOR: result = ((l >= 0.5) != (r >= 0.5)) ? 1 : 0; break;
        case TOKEN_MINUS: result = l - r; break;
        case TOKEN_DIVIDE:
            if (r == 0) return Fail(code, position, "Division by 0.");
            result = l / r;
            break;
        // Both operands are truncated before dividing: 7.9 div 2.9 is 7 / 2, giving 3. The zero
        // test follows the truncation, so a divisor of 0.5 is a division by 0.
        case TOKEN_DIV: {
            const int32_t a = Convert_RealToInt32(l);
            const int32_t b = Convert_RealToInt32(r);
            if (b == 0) return Fail(code, position, "Division by 0.");
            // In 64 bits, so the most negative value divided by -1 is exact.
            result = static_cast<double>(int64_t{a} / int64_t{b});
            break;
        }
        // Operands keep their fractions, so only a divisor of exactly 0 fails. The quotient is
        // truncated and the result takes the sign of the left operand: -7.5 mod 2 has quotient
        // -3.75, cut to -3, leaving -1.5.
        case TOKEN_MOD: {
            if (r == 0) return Fail(code, position, "Modulo by 0.");
            // The bounds below are those whose truncation still fits 32 bits; -2147483648.5, for
            // one, becomes -2147483648. A NaN quotient fails both tests and goes to fmod.
            const double q = l / r;
            // A quotient outside the 32-bit range keeps the remainder exact.
            if (q > -2147483649.0 && q < 2147483648.0)
                result = l - r * Convert_RealToInt32(q);
            else
                result = std::fmod(l, r);
            break;
        }
        case TOKEN_BIT_OR: result = RoundToInt32(l) | RoundToInt32(r); break;
        case TOKEN_BIT_AND: result = RoundToInt32(l) & RoundToInt32(r); break;
        case TOKEN_BIT_XOR: result = RoundToInt32(l) ^ RoundToInt32(r); break;
        // The count is taken modulo 32, since a shift by 32 or more is undefined in C++: 1 << 33
        // gives 2, and a count of -1 acts as 31. Shifting unsigned bits lets a one reach the sign
        // bit without signed overflow.
        case TOKEN_SHIFT_LEFT: {
            const uint32_t bits = static_cast<uint32_t>(RoundToInt32(l)) << (RoundToInt32(r) & 31);
            result = static_cast<int32_t>(bits);
            break;
        }
        case TOKEN_SHIFT_RIGHT: result = RoundToInt32(l) >> (RoundToInt32(r) & 31); break;
        // Code_Operator_Binary filters by RealOnlyMessage first, so this is reached only if the
        // two switches stop matching.
        default: return Fail(code, position, "Internal error: unknown binary operator.");
    }
    left->real = result;
    return true;
}

// ---- the walk ---------------------------------------------------------------

bool IsConstant(const Code_Node* node) { return node->kind == NODE_CONSTANT; }

// Requires a constant first child. Its value is rounded to an integer and stored in the node
// itself, so 100.5 becomes instance 100.
void MakeSimpleVariable(const CCode* code, Code_Node* node) {
    const Code_Node* instance = &node->children[0];
    if (instance->value.Kind() == VALUE_STRING) {
        Code_Error_Compile(code, instance->position, "Left hand side must be a real value.");
        return;
    }
    node->kind = NODE_SIMPLE_VARIABLE;
    node->instance = RoundToInt32(instance->value.real);
}

void Code_Phase4_FoldUnary(const CCode* code, Code_Node* node) {
    Code_Node* operand = &node->children[0];
    // Position and value are taken out before the node is cleared, as the operand is not to be
    // used after that.
    const int32_t position = operand->position;
    CValue value = operand->value;
    // Detaches the value from the operand, so that a text block has one owner when the node is
    // cleared.
    operand->value.kind = VALUE_REAL;
    operand->value.pointer = nullptr;
    Code_NodeClear(node);
    CValue::Free(&node->value);
    node->kind = NODE_CONSTANT;
    node->value = value;
    // Runs on the node's own value. If the operator fails, the node is already a constant with its
    // operand's value, and the recorded error ends the walk.
    Code_Operator_Unary(code, position, node->type, &node->value);
}

void Code_Phase4_FoldBinary(const CCode* code, Code_Node* node) {
    const Code_Node* left = &node->children[0];
    const Code_Node* right = &node->children[1];
    CValue result{};
    // Works on a copy because the operator overwrites its left argument; a failed fold then leaves
    // the node and both operands intact.
    CValue::Copy(&result, &left->value);
    if (!Code_Operator_Binary(code, right->position, node->type, &result, &right->value)) {
        CValue::Free(&result);
        return;
    }
    Code_NodeClear(node);
    CValue::Free(&node->value);
    node->kind = NODE_CONSTANT;
    // Hands over the result with any text block it holds, so it must not be freed here.
    node->value = result;
}

// left + right of two constant texts, with the length of the left's text
// when it is known (else SIZE_MAX). The left's block is taken over and
// grows by doubling, so that a chain "a" + "b" + ... folds in linear time.
// Gives the length of the joined text.
size_t JoinTexts(Code_Node* node, size_t leftLength) {
    Code_Node* left = &node->children[0];
    const char* right = TextOf(&node->children[1].value);
    char* text = left->value.text;
    // The block now belongs to this function; leaving the pointer in the child would let the clear
    // below release it.
    left->value.text = nullptr;
    const size_t l = text == nullptr ? 0 : leftLength != SIZE_MAX ? leftLength : std::strlen(text);
    const size_t r = std::strlen(right);
    // An example of the growth: 5 characters in an 8-byte block joined with 4 more need 10 bytes,
    // so the block becomes 16. A null left text has length and capacity 0 and gets a fresh block.
    const size_t capacity = text == nullptr ? 0 : MemoryManager::GetSize(text);
    if (capacity < l + r + 1)
        text = static_cast<char*>(MEM_REALLOC(text, std::max(l + r + 1, capacity * 2)));
    // Copies the terminator too, and must precede the clear, because right still points into the
    // second child.
    std::memcpy(text + l, right, r + 1);
    Code_NodeClear(node);
    CValue::Free(&node->value);
    node->kind = NODE_CONSTANT;
    node->value.kind = VALUE_STRING;
    node->value.text = text;
    node->value.real = 0;
    return l + r;
}

bool IsText(const Code_Node* node) { return IsConstant(node) && node->value.Kind() == VALUE_STRING; }

void Code_Phase4_Walk(const CCode* code, Code_Node* node);

// What the walk does to a node once its children are done.
void Visit(const CCode* code, Code_Node* node) {
    switch (node->kind) {
        // Locals are marked when the walk reaches the var, so a use walked earlier keeps its
        // unspecified instance, while later ones become local.
        case NODE_VAR: Code_Phase4_AddLocals(node); break;
        case NODE_VARIABLE: {
            Code_Node* instance = &node->children[0];
            // The children are already folded, so an instance written as a constant expression
            // counts here too.
            if (!IsConstant(instance)) break;
            if (instance->value.Kind() == VALUE_REAL && instance->value.real == INSTANCE_UNSPECIFIED &&
                Code_Phase4_IsLocal(node->type))
                instance->value.real = INSTANCE_LOCAL;
            // A variable with further children stays as it is, but keeps the instance rewritten
            // above.
            if (node->childCount == 1) MakeSimpleVariable(code, node);
            break;
        }
        case NODE_UNARY:
            if (node->childCount == 1 && IsConstant(&node->children[0])) Code_Phase4_FoldUnary(code, node);
            break;
        case NODE_BINARY:
            if (node->childCount == 2 && IsConstant(&node->children[0]) && IsConstant(&node->children[1]))
                Code_Phase4_FoldBinary(code, node);
            break;
        case NODE_CASE:
            // Tested after folding, so a label such as 1 + 2 is constant as well.
            if (node->childCount == 1 && IsConstant(&node->children[0])) node->kind = NODE_CONSTANT_CASE;
            break;
        default: break;
    }
}

bool IsChainLink(const Code_Node* node) { return node->kind == NODE_BINARY && node->childCount == 2; }

// A chain of binary operators (a + b + c ...) down its left operands in a
// loop, in the order the recursion takes them: the bottom's left operand,
// then from the bottom up each operator's right operand and the operator.
void WalkChain(const CCode* code, Code_Node* node) {
    std::vector<Code_Node*> chain;
    // For a + b + c the list is the outer +, then the inner one. The pointers stay valid during
    // folding, because a fold clears only the node's children, which the loop has already passed.
    for (Code_Node* k = node; IsChainLink(k); k = &k->children[0]) chain.push_back(k);
    Code_Phase4_Walk(code, &chain.back()->children[0]);
    size_t joined = SIZE_MAX;  // the length of the text the node below folded to, when known
    for (size_t n = chain.size(); n-- > 0 && !Script_State.error.recorded;) {
        Code_Node* k = chain[n];
        Code_Phase4_Walk(code, &k->children[1]);
        if (Script_State.error.recorded) return;
        // Text joins skip Visit, whose fold would copy the whole left text at each link and make
        // long chains quadratic.
        if (k->type == TOKEN_PLUS && IsText(&k->children[0]) && IsText(&k->children[1])) {
            joined = JoinTexts(k, joined);
        } else {
            Visit(code, k);
            // The known length belongs only to a text just joined; after another operation it must
            // be measured again.
            joined = SIZE_MAX;
        }
    }
}

// Trees are depth-bounded by the parser (chains of binary operators aside,
// which go in a loop), so recursion is safe here.
void Code_Phase4_Walk(const CCode* code, Code_Node* node) {
    // A lone binary operator takes the plain path; the loop pays off only when the left operand is
    // a binary operator too.
    if (IsChainLink(node) && IsChainLink(&node->children[0])) {
        WalkChain(code, node);
        return;
    }
    for (int32_t i = 0; i < node->childCount; ++i) {
        Code_Phase4_Walk(code, &node->children[i]);
        if (Script_State.error.recorded) return;
    }
    Visit(code, node);
}

}  // namespace

bool Code_Operator_Unary(const CCode* code, int32_t position, int32_t op, CValue* value) {
    if (value->Kind() == VALUE_STRING) return Fail(code, position, "Wrong type of arguments to unary operator.");
    switch (op) {
        // NaN counts as false in the logical operators, so its negation must give 1; the
        // comparison with 0.5 alone would give 0.
        case TOKEN_NOT: value->real = (value->real < 0.5 || std::isnan(value->real)) ? 1 : 0; return true;
        case TOKEN_PLUS: return true;
        case TOKEN_MINUS: value->real = -value->real; return true;
        // Rounds first: ~5 is -6, and ~2.5 is ~2, which is -3.
        case TOKEN_BIT_NOT: value->real = ~RoundToInt32(value->real); return true;
        default: return Fail(code, position, "Internal error: unknown unary operator.");
    }
}

bool Code_Operator_Binary(const CCode* code, int32_t position, int32_t op, CValue* left, const CValue* right) {
    const bool leftReal = left->Kind() == VALUE_REAL;
    const bool rightReal = right->Kind() == VALUE_REAL;
    const bool leftText = left->Kind() == VALUE_STRING;
    const bool rightText = right->Kind() == VALUE_STRING;
    switch (op) {
        case TOKEN_ASSIGN:
        case TOKEN_EQUAL:
        case TOKEN_NOT_EQUAL:
        case TOKEN_LESS:
        case TOKEN_LESS_EQUAL:
        case TOKEN_GREATER_EQUAL:
        case TOKEN_GREATER: return Compare(code, position, op, left, right);
        case TOKEN_PLUS:
            if (leftReal && rightReal) {
                left->real = left->real + right->real;
            } else if (leftText && rightText) {
                // The joined text is built before MakeText releases left's old block.
                MakeText(left, String_Join(nullptr, left->text, right->text));
            } else {
                return Fail(code, position, "Wrong type of arguments to +.");
            }
            return true;
        // Repetition needs the number on the left: 3 * "ab" gives "ababab", while "ab" * 3 is a
        // type error.
        case TOKEN_TIMES:
            if (leftReal && rightReal) {
                left->real = left->real * right->real;
            } else if (leftReal && rightText) {
                MakeText(left, Repeat(TextOf(right), left->real));
            } else {
                return Fail(code, position, "Wrong type of arguments to *.");
            }
            return true;
        default: break;
    }
    // The operators left over take reals only. An unknown one is reported as such before the
    // operand types are looked at.
    const char* typeError = RealOnlyMessage(op);
    if (typeError == nullptr) return Fail(code, position, "Internal error: unknown binary operator.");
    if (!leftReal || !rightReal) return Fail(code, position, typeError);
    return RealOperator(code, position, op, left, right->real);
}

void Code_Phase4_AddLocals(const Code_Node* varNode) {
    for (int32_t i = 0; i < varNode->childCount; ++i) AddLocal(varNode->children[i].type);
}

bool Code_Phase4_IsLocal(int32_t id) {
    // Widened to 64 bits so that subtracting from a very negative id cannot overflow. Ids below
    // the first user variable give a negative slot and are not local.
    const int64_t slot = int64_t{id} - kFirstUserVariable;
    return slot >= 0 && slot < State().localMarkCount && State().localMarks[slot] != 0;
}

bool Code_Phase4_Process(const CCode* code, Code_Node* root) {
    Code_Phase4_Start();
    // A null root is a success with an empty locals table.
    if (root != nullptr) Code_Phase4_Walk(code, root);
    return !Script_State.error.recorded;
}

void Code_Phase4_Start() {
    ResetLocals();
    // A flag left from an earlier compile would stop the walk after its first child.
    Script_State.error.recorded = false;
}

bool Code_Phase4_Statement(const CCode* code, Code_Node* statement) {
    // Neither the locals nor the error flag is reset here: a var in one statement holds for the
    // later ones, and after a failure each further call returns false until Code_Phase4_Start.
    Code_Phase4_Walk(code, statement);
    return !Script_State.error.recorded;
}

void Code_Phase4_Free() {
    MEM_FREE(State().localMarks);
    MEM_FREE(State().localIds);
    State().localMarks = nullptr;
    State().localIds = nullptr;
    // The counts must drop to zero with the pointers, so that Code_Phase4_IsLocal reads no freed
    // memory and a later AddLocal allocates afresh.
    State().localMarkCount = 0;
    State().localIdCount = 0;
    State().localIdCapacity = 0;
}
