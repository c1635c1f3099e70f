// The bytecode generator: one walk over the rewritten syntax tree that writes
// instruction words into a VMWriteBuffer. A compile-time stack of the types
// the VM stack will hold decides where conversions go; jumps resolve through
// labels with fix-up lists. A stack of the enclosing constructs that keep
// something on the VM stack (switch value, repeat counter, with-block) lets
// break, continue and exit drop exactly what they leave behind.
#pragma once

#include "script/VMBuffer.h"
#include "script/VM_Format.h"

#include <cstdint>
#include <vector>

struct Code_Node;

// Bytes one value of a type takes, for the result type of binary operators.
inline int VM_TypeSize(uint8_t type) {
    switch (type) {
        case VMT_DOUBLE:
        case VMT_LONG: return 8;
        case VMT_VAR: return 16;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
        case VMT_STRING: return 4;
        default: return 0;
    }
}

struct VMLabel {
    VMLabel* previous = nullptr;  // enclosing label of the same chain
    const char* name = "";        // for debugging only
    int32_t offset = 0;           // bytes, once placed
    int32_t* fixups = nullptr;    // offsets of branch words waiting for it
    int32_t fixupCount = 0;
    int32_t fixupCapacity = 0;
    bool placed = false;
    int32_t breakCount = 0;       // branches made to it by break

    explicit VMLabel(const char* n = "") : name(n) {}
    ~VMLabel();
    VMLabel(const VMLabel&) = delete;
    VMLabel& operator=(const VMLabel&) = delete;
};

// Line tables. Off, as the engine compiles code from text (its table stays
// empty); a tool that stores compiled code with its debug information turns
// them on, and every statement then gets an entry {code offset, source
// offset of the statement}. The VM looks lines up with the offset of the
// next instruction (an error is raised while its instruction is under way),
// so an entry's code offset is that of the end of its statement's first
// word: every instruction of the statement, its last included, then finds
// the statement. After a nested statement the enclosing one is entered
// again, so the code of a loop's condition or step finds its own line.
void VMCodeGen_SetLineTables(bool on);
bool VMCodeGen_LineTables();

class VMCodeGen {
public:
    VMCodeGen() = default;
    ~VMCodeGen();
    VMCodeGen(const VMCodeGen&) = delete;
    VMCodeGen& operator=(const VMCodeGen&) = delete;

    void Init(int32_t codeCapacity, int32_t lineCapacity);
    void Program(const Code_Node* root);
    void Expression(const Code_Node* root);
    // Hands the buffers over (sizes = bytes written); the generator keeps none.
    void Finish(VMBuffer** bytecode, VMBuffer** lineTable);

    // Expressions: each leaves one entry on the VM stack and one type here.
    void Value(const Code_Node* node);
    void PushConstant(const Code_Node* node);
    void Call(const Code_Node* node);
    void PushVariable(const Code_Node* node);
    void Unary(const Code_Node* node);
    void Binary(const Code_Node* node);
    void ConvertOperand(int32_t op);

    // Statements leave the stacks as they found them.
    void Statement(const Code_Node* node);
    void StatementCode(const Code_Node* node);
    void Assign(const Code_Node* node);
    void StoreVariable(const Code_Node* target, uint8_t valueType);
    void If(const Code_Node* node);
    void While(const Code_Node* node);
    void Do(const Code_Node* node);
    void For(const Code_Node* node);
    void Repeat(const Code_Node* node);
    void With(const Code_Node* node);
    void Switch(const Code_Node* node);
    void Break();
    void Continue();
    void Exit();
    void Return(const Code_Node* node);
    void DeclareGlobals(const Code_Node* node);

    void Emit1(uint8_t op, uint8_t type, uint16_t imm = 0);
    void Emit2(uint8_t op, uint8_t type1, uint8_t type2, uint16_t imm = 0);
    void EmitWithOperand(uint8_t op, uint8_t type, uint32_t operand, uint16_t imm = 0);
    void EmitWithOperand2(uint8_t op, uint8_t type1, uint8_t type2, uint32_t operand, uint16_t imm = 0);
    void Branch(uint8_t op, VMLabel* label);
    void PlaceLabel(VMLabel* label);
    void PatchFixups(VMLabel* label);

    void PushType(uint8_t type);
    uint8_t PopType();  // VMT_NONE when empty
    uint8_t TopType() const { return m_typeDepth > 0 ? m_types[m_typeDepth - 1] : uint8_t(VMT_NONE); }
    // Converts the value on top of the VM stack to type.
    void ConvertTop(uint8_t type);
    // An int constant in the narrowest push (no type entry).
    void PushInt(int32_t value);

    int32_t TypeDepth() const { return m_typeDepth; }
    int32_t TypeDepthMax() const { return m_typeMax; }
    int32_t CodeSize() const { return m_code ? m_code->Written() : 0; }

private:
    // What an enclosing construct keeps on the VM stack while its body runs.
    enum ScopeKind : uint8_t { SCOPE_LOOP, SCOPE_REPEAT, SCOPE_WITH, SCOPE_SWITCH };
    struct Scope {
        ScopeKind kind;
        uint8_t type;  // switch: the type of the value kept
    };
    void PushScope(ScopeKind kind, uint8_t type = VMT_NONE);
    void PopScope() { --m_scopeDepth; }
    void DropScope(const Scope& scope);
    void Condition(const Code_Node* node);
    // A line-table entry for the statement at this source position, from the
    // next word on (see VMCodeGen_SetLineTables).
    void MarkLine(int32_t position);
    // Loop bodies: labels pushed on both chains for the body's duration.
    void LoopBody(const Code_Node* body, VMLabel* cont, VMLabel* brk, ScopeKind kind);

    VMWriteBuffer* m_code = nullptr;
    VMWriteBuffer* m_lines = nullptr;
    uint8_t* m_types = nullptr;
    int32_t m_typeDepth = 0;
    int32_t m_typeCapacity = 0;
    int32_t m_typeMax = 0;
    VMLabel* m_continue = nullptr;
    VMLabel* m_break = nullptr;
    Scope* m_scopes = nullptr;
    int32_t m_scopeDepth = 0;
    int32_t m_scopeCapacity = 0;
    int32_t m_lineStatement = -1;  // source position of the enclosing statement
    // The chains of binary operators being generated, outermost first.
    std::vector<const Code_Node*> m_chain;
};
