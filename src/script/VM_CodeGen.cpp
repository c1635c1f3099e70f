// The bytecode generator's walk: expression and statement shapes, the type
// stack, labels and fix-ups. The shapes are what the VM and the code loaded
// from game files share; see VM_Format.h for the words themselves.
#include "script/VM_CodeGen.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "script/Code_Node.h"
#include "script/VM_Strings.h"
#include "script/Variable_Main.h"

#include <cstring>

namespace {

// Operator token kinds.
enum : int32_t {
    // Two ranges matter: the 100s are assignments, handled in Assign, and the 200s are operators
    // inside expressions. The numbers are matched against a node's type field, so they have to
    // agree with what the parser stores there.
    T_ASSIGN = 101,
    T_ADD_ASSIGN = 102,
    T_SUB_ASSIGN = 103,
    T_MUL_ASSIGN = 104,
    T_DIV_ASSIGN = 105,
    T_OR_ASSIGN = 114,
    T_AND_ASSIGN = 115,
    T_XOR_ASSIGN = 116,
    T_LAND = 201,
    T_LOR = 202,
    T_NOT = 203,
    T_LT = 204,
    T_LE = 205,
    T_EQ = 206,
    T_NE = 207,
    T_GE = 208,
    T_GT = 209,
    T_PLUS = 210,
    T_MINUS = 211,
    T_MUL = 212,
    T_DIV = 213,
    T_IDIV = 214,
    T_MOD = 215,
    T_LXOR = 216,
    T_BOR = 217,
    T_BAND = 218,
    T_BXOR = 219,
    T_BNOT = 220,
    T_SHL = 221,
    T_SHR = 222,
};

// Logical and bitwise operators share an opcode; what tells them apart is the operand types, which
// ConvertOperand settles beforehand: bool for T_LAND, int for T_BAND. An assignment token met
// inside an expression is an equality test, hence T_ASSIGN beside T_EQ.
uint8_t BinaryOpcode(int32_t op) {
    switch (op) {
        case T_ASSIGN:
        case T_EQ: return OP_SEQ;
        case T_LT: return OP_SLT;
        case T_LE: return OP_SLE;
        case T_NE: return OP_SNE;
        case T_GE: return OP_SGE;
        case T_GT: return OP_SGT;
        case T_LAND:
        case T_BAND: return OP_AND;
        case T_LOR:
        case T_BOR: return OP_OR;
        case T_LXOR:
        case T_BXOR: return OP_XOR;
        case T_PLUS: return OP_ADD;
        case T_MINUS: return OP_SUB;
        case T_MUL: return OP_MUL;
        case T_DIV: return OP_DIV;
        case T_IDIV: return OP_REM;
        case T_MOD: return OP_MOD;
        case T_SHL: return OP_SHL;
        case T_SHR: return OP_SHR;
        default: return 0;  // no operation; the parser makes no other operator
    }
}

// Relies on the comparison opcodes being numbered in one unbroken run from OP_SLT to OP_SGT; an
// unrelated opcode placed between them would be typed as bool by BinaryResult.
bool IsComparison(uint8_t opcode) { return opcode >= OP_SLT && opcode <= OP_SGT; }

// The child kinds that Switch turns into tests and jump targets. Statement emits no code for them.
bool IsLabel(int32_t kind) { return kind == NODE_CASE || kind == NODE_DEFAULT || kind == NODE_CONSTANT_CASE; }

// The 16-bit immediate of push.v / pop.v for a constant instance, when it has
// one: the VM sign-extends it and bit 30 adds 100000. Anything else (objects
// 32768 and up, ids above 132767, designations below -32768) must be pushed.
bool InstanceImmediate(int32_t instance, uint16_t* imm, uint32_t* bits) {
    // -1 becomes 0xFFFF, which sign extension turns back into -1. On a false return neither output
    // is written, so the caller's zero immediate stays as it was.
    if (instance >= -32768 && instance <= 32767) {
        *imm = static_cast<uint16_t>(instance);
        *bits = VM_VAR_INSTANCE_IMMEDIATE;
        return true;
    }
    // 100001 is stored as immediate 1 with the extra bit set, and the VM adds 100000 back. The
    // upper limit 132767 is 100000 + 32767, the largest positive immediate.
    if (instance >= 100000 && instance <= 132767) {
        *imm = static_cast<uint16_t>(instance - 100000);
        *bits = VM_VAR_INSTANCE_IMMEDIATE | VM_VAR_INSTANCE_PLUS_100000;
        return true;
    }
    return false;
}

// The form of popenv that leaves a with early: the marker sits in the type bits (16 to 23) and the
// low 16 bits are zero, so it carries no branch distance and needs no label.
constexpr uint32_t kPopEnvExitWord = uint32_t(OP_POPENV) << 24 | uint32_t(VM_POPENV_EXIT_TYPES) << 16;

}  // namespace

VMLabel::~VMLabel() { MEM_FREE(fixups); }

void VMCodeGen_SetLineTables(bool on) { Script_State.vm.lineTables = on; }
bool VMCodeGen_LineTables() { return Script_State.vm.lineTables; }

// Appends a pair of words: the current code size plus 4, and the source position. With 20 bytes of
// code written the entry's offset is 24. A position equal to the last entry's adds nothing, so
// neighbouring entries differ in position when appended.
void VMCodeGen::MarkLine(int32_t position) {
    const uint32_t entry[2] = {static_cast<uint32_t>(CodeSize() + 4), static_cast<uint32_t>(position)};
    const int32_t written = m_lines->Written();
    if (written >= 8) {
        uint32_t last[2];
        memcpy(last, m_lines->data + written - 8, 8);
        if (last[1] == entry[1]) return;
        // A statement that emitted nothing yields its place to the next.
        if (last[0] == entry[0]) {
            memcpy(m_lines->data + written - 8, entry, 8);
            return;
        }
    }
    m_lines->Emit(entry, 2);
}

// After Finish both buffer pointers are null and deleting them does nothing; they are freed here
// only when generation stopped before the hand-over.
VMCodeGen::~VMCodeGen() {
    delete m_code;
    delete m_lines;
    MEM_FREE(m_types);
    MEM_FREE(m_scopes);
}

// Overwrites the buffer pointers without freeing them, so call it on a new generator or after
// Finish has given the previous buffers away. The type and scope arrays keep their memory; just
// their depths go back to zero. A line statement of -1 means that no statement encloses the
// current one.
void VMCodeGen::Init(int32_t codeCapacity, int32_t lineCapacity) {
    m_code = new VMWriteBuffer(codeCapacity);
    m_lines = new VMWriteBuffer(lineCapacity);
    m_typeDepth = m_typeMax = 0;
    m_continue = m_break = nullptr;
    m_scopeDepth = 0;
    m_lineStatement = -1;
}

// Ownership of both buffers passes to the caller. Each must be finished first, because until then
// its size field holds the capacity and no guard words follow the code. Nothing can be emitted
// afterwards without another Init.
void VMCodeGen::Finish(VMBuffer** bytecode, VMBuffer** lineTable) {
    m_code->Finish();
    m_lines->Finish();
    *bytecode = m_code;
    *lineTable = m_lines;
    m_code = m_lines = nullptr;
}

// ---- emission -------------------------------------------------------------

void VMCodeGen::Emit1(uint8_t op, uint8_t type, uint16_t imm) { m_code->Emit(VM_Word(op, type, 0, imm)); }

// For binary operations type1 is the entry on top of the stack (the right operand) and type2 the
// one beneath it; for a conversion they are the source and target types.
void VMCodeGen::Emit2(uint8_t op, uint8_t type1, uint8_t type2, uint16_t imm) {
    m_code->Emit(VM_Word(op, type1, type2, imm));
}

// Reserving both words up front means the buffer grows at most once for the instruction. The
// immediate travels in the first word: the argument count for a call, the instance for a variable.
void VMCodeGen::EmitWithOperand(uint8_t op, uint8_t type, uint32_t operand, uint16_t imm) {
    m_code->Reserve(8);
    m_code->Emit(VM_Word(op, type, 0, imm));
    m_code->EmitOperand(operand);
}

void VMCodeGen::EmitWithOperand2(uint8_t op, uint8_t type1, uint8_t type2, uint32_t operand, uint16_t imm) {
    m_code->Reserve(8);
    m_code->Emit(VM_Word(op, type1, type2, imm));
    m_code->EmitOperand(operand);
}

// Distances are counted in 4-byte words from the branch word itself. Jumping back from offset 40
// to a label at 16 gives (16 - 40) / 4 = -6.
void VMCodeGen::Branch(uint8_t op, VMLabel* label) {
    const int32_t here = m_code->Written();
    if (label->placed) {
        m_code->Emit(VM_BranchWord(op, (label->offset - here) / 4));
        return;
    }
    if (label->fixupCount == label->fixupCapacity) {
        label->fixupCapacity = label->fixupCapacity ? label->fixupCapacity * 2 : 4;
        label->fixups = static_cast<int32_t*>(
            MEM_REALLOC(label->fixups, sizeof(int32_t) * static_cast<size_t>(label->fixupCapacity)));
    }
    // The target is still unknown, so the branch is written with its opcode and a zero distance,
    // and its offset is remembered. PatchFixups later reads the opcode back out of this
    // placeholder.
    label->fixups[label->fixupCount++] = here;
    m_code->Emit(uint32_t(op) << 24);
}

// The offset must be set before patching, since PatchFixups computes distances from it. From here
// on Branch resolves jumps to this label at once and records no more fix-ups.
void VMCodeGen::PlaceLabel(VMLabel* label) {
    label->offset = m_code->Written();
    label->placed = true;
    PatchFixups(label);
}

void VMCodeGen::PatchFixups(VMLabel* label) {
    for (int32_t i = 0; i < label->fixupCount; ++i) {
        const int32_t at = label->fixups[i];
        const uint32_t word = m_code->WordAt(at);
        // A branch written at 8 to a label placed at 32 gets the distance (32 - 8) / 4 = 6.
        m_code->SetWordAt(at, VM_BranchWord(VM_Op(word), (label->offset - at) / 4));
    }
    label->fixupCount = 0;
}

// ---- type stack -----------------------------------------------------------

void VMCodeGen::PushType(uint8_t type) {
    // The type stack follows, at generation time, what the emitted code will have on the VM's
    // stack, so that instructions can name their operand types. It starts at 64 entries and
    // doubles; m_typeMax keeps the greatest depth reached and is not lowered by pops.
    if (m_typeDepth == m_typeCapacity) {
        m_typeCapacity = m_typeCapacity ? m_typeCapacity * 2 : 64;
        m_types = static_cast<uint8_t*>(MEM_REALLOC(m_types, static_cast<size_t>(m_typeCapacity)));
    }
    m_types[m_typeDepth++] = type;
    if (m_typeDepth > m_typeMax) m_typeMax = m_typeDepth;
}

// An empty stack yields VMT_NONE instead of reading below the array.
uint8_t VMCodeGen::PopType() { return m_typeDepth > 0 ? m_types[--m_typeDepth] : uint8_t(VMT_NONE); }

// Emits nothing when the top already has the wanted type. The conversion works on the top entry,
// so a left operand has to be converted before the right one is pushed.
void VMCodeGen::ConvertTop(uint8_t type) {
    const uint8_t t = PopType();
    if (t != type) Emit2(OP_CONV, t, type);
    PushType(type);
}

// ---- scopes ---------------------------------------------------------------

void VMCodeGen::PushScope(ScopeKind kind, uint8_t type) {
    // Scopes record what the constructs around the current statement keep at run time, innermost
    // last, so that Exit and Continue can emit the matching clean-up.
    if (m_scopeDepth == m_scopeCapacity) {
        m_scopeCapacity = m_scopeCapacity ? m_scopeCapacity * 2 : 16;
        m_scopes = static_cast<Scope*>(
            MEM_REALLOC(m_scopes, sizeof(Scope) * static_cast<size_t>(m_scopeCapacity)));
    }
    m_scopes[m_scopeDepth++] = Scope{kind, type};
}

// Code that leaves the construct from inside its body drops what it keeps.
void VMCodeGen::DropScope(const Scope& scope) {
    switch (scope.kind) {
        // The switch value stays on the stack under its own type, which is why the scope stores
        // one; a repeat counter has been converted to int.
        case SCOPE_SWITCH: Emit1(OP_POPZ, scope.type); break;
        case SCOPE_REPEAT: Emit1(OP_POPZ, VMT_INT); break;
        case SCOPE_WITH: m_code->Emit(kPopEnvExitWord); break;
        case SCOPE_LOOP: break;
    }
}

// ---- whole units ----------------------------------------------------------

void VMCodeGen::Program(const Code_Node* root) {
    // A root of another kind produces no code at all.
    if (root->kind != NODE_BLOCK) return;
    for (int32_t i = 0; i < root->childCount; ++i) Statement(&root->children[i]);
}

// Leaves the result on the stack as a variable, whatever type the expression had.
void VMCodeGen::Expression(const Code_Node* root) {
    Value(root);
    ConvertTop(VMT_VAR);
}

// ---- expressions ----------------------------------------------------------

void VMCodeGen::Value(const Code_Node* node) {
    switch (node->kind) {
        case NODE_CONSTANT: PushConstant(node); break;
        case NODE_CALL: Call(node); break;
        case NODE_VARIABLE:
        case NODE_SIMPLE_VARIABLE: PushVariable(node); break;
        case NODE_UNARY: Unary(node); break;
        case NODE_BINARY: Binary(node); break;
        default: break;
    }
}

// Small values fit the instruction word: 300 takes one word, 70000 takes two. The type stack is
// left alone, so a caller that keeps the value there must call PushType itself.
void VMCodeGen::PushInt(int32_t value) {
    if (value >= -32768 && value <= 32767) {
        Emit1(OP_PUSH, VMT_NONE, static_cast<uint16_t>(value));
    } else {
        EmitWithOperand(OP_PUSH, VMT_INT, static_cast<uint32_t>(value));
    }
}

void VMCodeGen::PushConstant(const Code_Node* node) {
    if (node->value.Kind() == VALUE_STRING) {
        EmitWithOperand(OP_PUSH, VMT_STRING, VM_StringIntern(node->value.text));
        PushType(VMT_STRING);
        return;
    }
    // Picks the narrowest form that holds the number exactly by converting to an integer and back:
    // 3.0 becomes an int, 2.5 fails the comparison and stays a double, 5000000000 is whole but
    // beyond 32 bits and becomes a long. NaN differs from everything, so it stays a double too.
    const double real = node->value.real;
    const int64_t whole = Convert_RealToInt64(real);
    if (static_cast<double>(whole) != real) {
        // One instruction word plus an 8-byte operand.
        m_code->Reserve(12);
        Emit1(OP_PUSH, VMT_DOUBLE);
        m_code->EmitOperand(real);
        PushType(VMT_DOUBLE);
    } else if (whole >= INT32_MIN && whole <= INT32_MAX) {
        PushInt(static_cast<int32_t>(whole));
        PushType(VMT_INT);
    } else {
        m_code->Reserve(12);
        Emit1(OP_PUSH, VMT_LONG);
        m_code->EmitOperand(whole);
        PushType(VMT_LONG);
    }
}

void VMCodeGen::Call(const Code_Node* node) {
    // Arguments are pushed last to first, so the first one ends up on top, where VM_Call reads it
    // as args[0]. Each is made a variable because VM_Call sizes the argument block as argc times
    // VM_VAR_BYTES.
    for (int32_t i = node->childCount - 1; i >= 0; --i) {
        Value(&node->children[i]);
        ConvertTop(VMT_VAR);
    }
    // The call replaces its arguments with a single result, and the type stack does the same. The
    // argument count goes into the immediate.
    for (int32_t i = 0; i < node->childCount; ++i) PopType();
    EmitWithOperand(OP_CALL, VMT_INT, static_cast<uint32_t>(node->type), static_cast<uint16_t>(node->childCount));
    PushType(VMT_VAR);
}

// Instance and index code of a variable, shared by reads and stores. Gives
// the variable operand word and the immediate of the push.v / pop.v.
static uint32_t VariableAddress(VMCodeGen* gen, const Code_Node* node, uint16_t* imm);

// The address code runs first, leaving what the immediate cannot express (instance, index) on the
// stack for push.v to consume.
void VMCodeGen::PushVariable(const Code_Node* node) {
    uint16_t imm = 0;
    const uint32_t word = VariableAddress(this, node, &imm);
    EmitWithOperand(OP_PUSH, VMT_VAR, word, imm);
    PushType(VMT_VAR);
}

static uint32_t VariableAddress(VMCodeGen* gen, const Code_Node* node, uint16_t* imm) {
    // Bits outside the id mask are kept free for the flags added below: how the instance is given
    // and whether an index is on the stack.
    uint32_t word = static_cast<uint32_t>(node->type) & VM_VAR_ID_MASK;
    *imm = 0;
    if (node->kind == NODE_SIMPLE_VARIABLE) {
        uint32_t bits = 0;
        if (InstanceImmediate(node->instance, imm, &bits)) return word | bits | VM_VAR_NO_INDEX;
        // Too wide for the immediate: push the designation instead.
        gen->PushInt(node->instance);
        return word | VM_VAR_NO_INDEX;
    }
    // Child 0 is the instance, children 1 and 2 the indices. Its type is popped straight away
    // although the value stays on the VM's stack: the push.v or pop.v that follows takes it, so
    // the type stack ends at the depth it had on entry.
    gen->Value(&node->children[0]);
    gen->ConvertTop(VMT_INT);
    gen->PopType();
    if (node->childCount < 2) return word | VM_VAR_NO_INDEX;
    gen->Value(&node->children[1]);
    gen->ConvertTop(VMT_INT);
    if (node->childCount > 2) {
        // Two indices are folded into one: a[2, 3] becomes 2 * kArrayRowStride + 3. The stride is
        // pushed without a PushType because the multiplication consumes it immediately and leaves
        // an int, which is what the type stack already shows.
        gen->EmitWithOperand(OP_PUSH, VMT_INT, static_cast<uint32_t>(kArrayRowStride));
        gen->Emit2(OP_MUL, VMT_INT, VMT_INT);
        gen->Value(&node->children[2]);
        gen->ConvertTop(VMT_INT);
        gen->PopType();
        gen->Emit2(OP_ADD, VMT_INT, VMT_INT);
    }
    gen->PopType();
    return word;
}

void VMCodeGen::Unary(const Code_Node* node) {
    // The operation replaces its operand in place, so its type entry simply stays; unary plus
    // emits nothing beyond the operand.
    Value(&node->children[0]);
    const uint8_t t = TopType();
    switch (node->type) {
        case T_NOT:
            // OP_NOT serves both the logical and the bitwise operator and is told apart by its
            // type, so numbers and variables must become bool here first.
            if (t == VMT_DOUBLE || t == VMT_FLOAT || t == VMT_INT || t == VMT_LONG || t == VMT_VAR) {
                ConvertTop(VMT_BOOL);
            }
            Emit1(OP_NOT, TopType());
            break;
        case T_MINUS: Emit1(OP_NEG, t); break;
        case T_BNOT:
            if (t == VMT_DOUBLE || t == VMT_FLOAT || t == VMT_VAR) ConvertTop(VMT_INT);
            Emit1(OP_NOT, TopType());
            break;
        default: break;  // unary plus
    }
}

// Called once after each operand, while that operand is on top. Comparisons fall to the default
// and keep the types they have, so the instruction names them as they are.
void VMCodeGen::ConvertOperand(int32_t op) {
    const uint8_t t = TopType();
    switch (op) {
        case T_LAND:
        case T_LOR:
        case T_LXOR:
            if (t != VMT_BOOL) ConvertTop(VMT_BOOL);
            break;
        case T_PLUS:
        case T_MINUS:
        case T_MUL:
        case T_DIV:
        case T_IDIV:
        case T_MOD:
            if (t == VMT_BOOL) ConvertTop(VMT_INT);
            break;
        case T_BOR:
        case T_BAND:
        case T_BXOR:
        case T_SHL:
        case T_SHR:
            if (t != VMT_INT) ConvertTop(VMT_INT);
            break;
        default: break;
    }
}

// The type of the entry the VM pushes for a binary operation: a variable
// when one takes part, a text for number * text, a real whenever a real
// takes part; otherwise the wider operand.
static uint8_t BinaryResult(uint8_t opcode, uint8_t left, uint8_t right) {
    // Decided before the operand types are looked at, since a comparison of two reals or two texts
    // still pushes a bool.
    if (IsComparison(opcode)) return VMT_BOOL;
    if (left != VMT_VAR && right != VMT_VAR) {
        const bool number = left == VMT_DOUBLE || left == VMT_INT;
        // The order matters: 2 * "ab" is a text by this rule, while "ab" * 2 goes on to the size
        // comparison at the end.
        if (opcode == OP_MUL && right == VMT_STRING && number) return VMT_STRING;
        if ((left == VMT_DOUBLE || right == VMT_DOUBLE) && left != VMT_STRING && right != VMT_STRING) return VMT_DOUBLE;
    }
    return VM_TypeSize(right) > VM_TypeSize(left) ? right : left;
}

// A chain of operators (a + b + c ...) goes down its left operands in a
// loop: the bottom's left operand, then from the bottom up each operator's
// right operand and the operator, the code the recursion would give.
void VMCodeGen::Binary(const Code_Node* node) {
    // m_chain is shared with the Binary calls made for right operands, so this call owns the
    // entries from base upward. For a + b + c it holds the outer plus, then the inner one, and the
    // last entry's left child is a.
    const size_t base = m_chain.size();
    for (const Code_Node* k = node; k->kind == NODE_BINARY; k = &k->children[0]) m_chain.push_back(k);
    Value(&m_chain.back()->children[0]);
    for (size_t n = m_chain.size(); n-- > base;) {
        // Index, not reference: the right operand's own chains grow the list.
        const Code_Node* k = m_chain[n];
        // Converts the left operand, which must happen before the right one covers it. Both
        // operands are then evaluated without a branch between them, for logical operators as
        // well: there is no short circuit.
        ConvertOperand(k->type);
        Value(&k->children[1]);
        ConvertOperand(k->type);
        // The right operand was pushed last and comes off first; swapping the two pops would
        // mislabel both types in the instruction.
        const uint8_t right = PopType();
        const uint8_t left = PopType();
        const uint8_t opcode = BinaryOpcode(k->type);
        Emit2(opcode, right, left);
        PushType(BinaryResult(opcode, left, right));
    }
    // Restores the size found on entry, which keeps the positions held by an outer Binary valid.
    m_chain.resize(base);
}

// ---- statements -----------------------------------------------------------

void VMCodeGen::Statement(const Code_Node* node) {
    // Read once into a local so that the mark before the statement and the one after it go
    // together. Blocks get no entry of their own; their statements do.
    const bool marks = Script_State.vm.lineTables && node->kind != NODE_BLOCK;
    const int32_t enclosing = m_lineStatement;
    if (marks) {
        MarkLine(node->position);
        m_lineStatement = node->position;
    }
    StatementCode(node);
    if (marks) {
        m_lineStatement = enclosing;
        // Code emitted after a nested statement, such as a loop's jump back or its condition,
        // belongs to the enclosing statement again and is marked so.
        if (enclosing >= 0) MarkLine(enclosing);
    }
}

void VMCodeGen::StatementCode(const Code_Node* node) {
    switch (node->kind) {
        case NODE_CALL:
            Call(node);
            // A call leaves a result even when used as a statement; unless dropped it would stay
            // on the stack and pile up in loops.
            Emit1(OP_POPZ, PopType());
            break;
        case NODE_ASSIGN: Assign(node); break;
        case NODE_EXIT: Exit(); break;
        case NODE_RETURN: Return(node); break;
        case NODE_BREAK: Break(); break;
        case NODE_CONTINUE: Continue(); break;
        case NODE_GLOBALVAR: DeclareGlobals(node); break;
        case NODE_BLOCK:
            for (int32_t i = 0; i < node->childCount; ++i) Statement(&node->children[i]);
            break;
        case NODE_IF: If(node); break;
        case NODE_WHILE: While(node); break;
        case NODE_DO: Do(node); break;
        case NODE_FOR: For(node); break;
        case NODE_REPEAT: Repeat(node); break;
        case NODE_WITH: With(node); break;
        case NODE_SWITCH: Switch(node); break;
        default: break;  // var, labels, empty statements
    }
}

// A plain assignment evaluates the value before the target's instance and index. A compound one
// runs the target's address code twice, once to read and once to store, so calls inside an index
// run twice too.
void VMCodeGen::Assign(const Code_Node* node) {
    const Code_Node* target = &node->children[0];
    const Code_Node* value = &node->children[1];
    if (node->type == T_ASSIGN) {
        Value(value);
        StoreVariable(target, PopType());
        return;
    }
    PushVariable(target);
    Value(value);
    uint8_t opcode = OP_ADD;
    switch (node->type) {
        case T_ADD_ASSIGN: opcode = OP_ADD; break;
        case T_SUB_ASSIGN: opcode = OP_SUB; break;
        case T_MUL_ASSIGN: opcode = OP_MUL; break;
        case T_DIV_ASSIGN: opcode = OP_DIV; break;
        case T_OR_ASSIGN: opcode = OP_OR; break;
        case T_AND_ASSIGN: opcode = OP_AND; break;
        case T_XOR_ASSIGN: opcode = OP_XOR; break;
        default: break;
    }
    // The bitwise forms need an int operand; the arithmetic ones convert just a bool and leave
    // reals and texts to the instruction.
    const bool bitwise = opcode == OP_OR || opcode == OP_AND || opcode == OP_XOR;
    if (bitwise) {
        ConvertTop(VMT_INT);
    } else if (TopType() == VMT_BOOL) {
        ConvertTop(VMT_INT);
    }
    const uint8_t right = PopType();
    PopType();  // the target's value
    // The left operand is the variable pushed first, so the result is a variable as well, and the
    // store below names that type.
    Emit2(opcode, right, VMT_VAR);
    StoreVariable(target, VMT_VAR);
}

// Expects the value on the VM's stack with its type already popped. Address entries go on top of
// the value, and pop.v takes both.
void VMCodeGen::StoreVariable(const Code_Node* target, uint8_t valueType) {
    uint16_t imm = 0;
    const uint32_t word = VariableAddress(this, target, &imm);
    EmitWithOperand2(OP_POP, VMT_VAR, valueType, word, imm);
}

// The type is popped here although the bool is still on the VM's stack, because the caller's next
// instruction is a branch that consumes it.
void VMCodeGen::Condition(const Code_Node* node) {
    Value(node);
    ConvertTop(VMT_BOOL);
    PopType();
}

void VMCodeGen::If(const Code_Node* node) {
    VMLabel elseLabel("Else"), endLabel("End");
    Condition(&node->children[0]);
    Branch(OP_BF, &elseLabel);
    Statement(&node->children[1]);
    if (node->childCount > 2) {
        Branch(OP_B, &endLabel);
        PlaceLabel(&elseLabel);
        Statement(&node->children[2]);
    } else {
        PlaceLabel(&elseLabel);
    }
    PlaceLabel(&endLabel);
}

// The labels of the outer loop are saved in the new labels themselves, which live in the caller's
// frame, so nesting needs no separate stack. The scope covers just the body: the code around it
// manages the kept values itself.
void VMCodeGen::LoopBody(const Code_Node* body, VMLabel* cont, VMLabel* brk, ScopeKind kind) {
    cont->previous = m_continue;
    brk->previous = m_break;
    m_continue = cont;
    m_break = brk;
    PushScope(kind);
    Statement(body);
    PopScope();
    m_continue = cont->previous;
    m_break = brk->previous;
}

void VMCodeGen::While(const Code_Node* node) {
    VMLabel repeat("Repeat"), end("End");
    // Placed before the condition, so a continue tests it again.
    PlaceLabel(&repeat);
    Condition(&node->children[0]);
    Branch(OP_BF, &end);
    LoopBody(&node->children[1], &repeat, &end, SCOPE_LOOP);
    Branch(OP_B, &repeat);
    PlaceLabel(&end);
}

void VMCodeGen::Do(const Code_Node* node) {
    VMLabel start("Start"), repeat("Repeat"), end("End");
    PlaceLabel(&start);
    LoopBody(&node->children[0], &repeat, &end, SCOPE_LOOP);
    PlaceLabel(&repeat);
    Condition(&node->children[1]);
    // The loop goes back while the condition is false. A continue lands on the condition, not on
    // the start of the body.
    Branch(OP_BF, &start);
    PlaceLabel(&end);
}

void VMCodeGen::For(const Code_Node* node) {
    VMLabel start("Start"), repeat("Repeat"), end("End");
    Statement(&node->children[0]);
    PlaceLabel(&start);
    Condition(&node->children[1]);
    Branch(OP_BF, &end);
    // The step belongs to the loop as well: a continue in it would target it.
    repeat.previous = m_continue;
    end.previous = m_break;
    m_continue = &repeat;
    m_break = &end;
    PushScope(SCOPE_LOOP);
    // Child 3 is the body and child 2 the step: the step is generated after the body, and a
    // continue jumps to it so that it is not skipped.
    Statement(&node->children[3]);
    PlaceLabel(&repeat);
    Statement(&node->children[2]);
    PopScope();
    m_continue = repeat.previous;
    m_break = end.previous;
    Branch(OP_B, &start);
    PlaceLabel(&end);
}

void VMCodeGen::Repeat(const Code_Node* node) {
    VMLabel start("Start"), repeat("Repeat"), end("End");
    Value(&node->children[0]);
    ConvertTop(VMT_INT);  // the counter, kept on the stack for the loop
    // The comparison consumes the copy, leaving the counter in place. A count of 0 or less jumps
    // to the end before the body runs once.
    Emit1(OP_DUP, VMT_INT);
    EmitWithOperand(OP_PUSH, VMT_INT, 0);
    Emit2(OP_SLE, VMT_INT, VMT_INT);
    Branch(OP_BT, &end);
    PlaceLabel(&start);
    LoopBody(&node->children[1], &repeat, &end, SCOPE_REPEAT);
    PlaceLabel(&repeat);
    EmitWithOperand(OP_PUSH, VMT_INT, 1);
    // With a count of 3 the counter becomes 2, 1, 0 after successive passes, and the copy,
    // converted to bool, ends the loop at 0. The counter itself stays on the stack throughout.
    Emit2(OP_SUB, VMT_INT, VMT_INT);
    Emit1(OP_DUP, VMT_INT);
    Emit2(OP_CONV, VMT_INT, VMT_BOOL);
    Branch(OP_BT, &start);
    PlaceLabel(&end);
    // The early jump, a break and the normal end meet here with the counter still on the stack, so
    // one drop serves the three paths.
    Emit1(OP_POPZ, PopType());
}

void VMCodeGen::With(const Code_Node* node) {
    VMLabel start("Start"), popEnv("PopEnv"), end("End"), cleanUp("CleanUpEnd");
    Value(&node->children[0]);
    ConvertTop(VMT_INT);
    PopType();
    // Jumps to the closing popenv, which in turn branches back to the start of the body for a
    // further instance.
    Branch(OP_PUSHENV, &popEnv);
    PlaceLabel(&start);
    LoopBody(&node->children[1], &popEnv, &end, SCOPE_WITH);
    PlaceLabel(&popEnv);
    Branch(OP_POPENV, &start);
    // A break leaves with the environment still set up and needs the exit form of popenv. The
    // normal path has already finished its own popenv and must jump over it. Without breaks
    // neither word is emitted.
    if (end.breakCount > 0) {
        Branch(OP_B, &cleanUp);
        PlaceLabel(&end);
        m_code->Emit(kPopEnvExitWord);
        PlaceLabel(&cleanUp);
    } else {
        PlaceLabel(&end);
    }
}

void VMCodeGen::Switch(const Code_Node* node) {
    int32_t labelCount = 0;
    for (int32_t i = 1; i < node->childCount; ++i) labelCount += IsLabel(node->children[i].kind) ? 1 : 0;
    VMLabel* labels = labelCount > 0 ? new VMLabel[labelCount] : nullptr;
    VMLabel end("End");

    // The value stays on the stack through the tests and the bodies and is dropped once at the
    // end.
    Value(&node->children[0]);
    const uint8_t valueType = TopType();
    int32_t k = 0;
    for (int32_t i = 1; i < node->childCount; ++i) {
        const Code_Node* child = &node->children[i];
        if (!IsLabel(child->kind)) continue;
        VMLabel* label = &labels[k++];
        if (child->kind == NODE_DEFAULT) {
            label->name = "Switch Default";
            Branch(OP_B, label);
            continue;
        }
        label->name = "Switch Clause";
        // Each test compares a copy, since the comparison consumes both operands. The copy's type
        // is pushed and popped by hand to keep the type stack level.
        Emit1(OP_DUP, valueType);
        PushType(valueType);
        Value(&child->children[0]);
        const uint8_t caseType = PopType();
        PopType();
        Emit2(OP_SEQ, caseType, valueType);
        Branch(OP_BT, label);
    }
    // Reached when no test above has branched away.
    Branch(OP_B, &end);

    end.previous = m_break;
    // Only the break target changes: a continue inside a switch belongs to the loop around it.
    m_break = &end;
    PushScope(SCOPE_SWITCH, valueType);
    int32_t placed = 0;
    k = 0;
    for (int32_t i = 1; i < node->childCount; ++i) {
        const Code_Node* child = &node->children[i];
        if (IsLabel(child->kind)) {
            // k counts the labels passed and placed those given an offset, so adjacent cases share
            // the offset of the next statement. Bodies follow one another without a branch, which
            // gives fall-through.
            ++k;
            continue;
        }
        while (placed < k) PlaceLabel(&labels[placed++]);
        Statement(child);
    }
    PopScope();
    m_break = end.previous;
    PlaceLabel(&end);
    while (placed < k) PlaceLabel(&labels[placed++]);
    // Breaks and trailing labels without a statement arrive here as well, with the switch value
    // still on the stack.
    Emit1(OP_POPZ, PopType());
    delete[] labels;
}

void VMCodeGen::Break() {
    if (m_break == nullptr) return;
    // With reads this count to decide whether it needs its exit path. Outside a loop or switch a
    // break emits nothing.
    ++m_break->breakCount;
    Branch(OP_B, m_break);
}

void VMCodeGen::Continue() {
    if (m_continue == nullptr) return;
    // Switches between here and the loop keep their values: drop them.
    for (int32_t i = m_scopeDepth - 1; i >= 0 && m_scopes[i].kind == SCOPE_SWITCH; --i) DropScope(m_scopes[i]);
    // The loop's own scope is not dropped: the next pass still needs a repeat counter or a with
    // environment.
    Branch(OP_B, m_continue);
}

void VMCodeGen::Exit() {
    // Innermost first, matching the order in which the values were stacked. The scope list itself
    // stays unchanged, because statements after this one are still generated inside the same
    // constructs.
    for (int32_t i = m_scopeDepth - 1; i >= 0; --i) DropScope(m_scopes[i]);
    Emit1(OP_EXIT, VMT_INT);
}

void VMCodeGen::Return(const Code_Node* node) {
    Value(&node->children[0]);
    // VM_Return pushes a CValue on the caller's stack, the variable type that Call records for a
    // result.
    ConvertTop(VMT_VAR);
    Emit1(OP_RET, PopType());
}

void VMCodeGen::DeclareGlobals(const Code_Node* node) {
    // Takes effect while the code is generated and emits nothing, so a declaration counts even in
    // a branch that does not run.
    for (int32_t i = 0; i < node->childCount; ++i) Variable_Global_Declare(node->children[i].type);
}
