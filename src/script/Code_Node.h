// The syntax-tree node shared by the parser, the post-pass, the bytecode
// generator and the tree interpreter, with the node kinds and the helpers
// that reset, copy and release nodes and whole trees.
#pragma once

#include "script/Value.h"

#include <cstdint>

enum : int32_t {
    NODE_EMPTY_PROGRAM = -2,
    NODE_EMPTY = -1,
    NODE_CONSTANT = 5,
    NODE_CALL = 6,
    NODE_VARIABLE = 7,
    NODE_SIMPLE_VARIABLE = 8,
    NODE_IF = 13,
    NODE_WHILE = 16,
    NODE_DO = 17,
    NODE_FOR = 18,
    NODE_REPEAT = 20,
    NODE_EXIT = 21,
    NODE_BREAK = 22,
    NODE_CONTINUE = 23,
    NODE_WITH = 24,
    NODE_RETURN = 25,
    NODE_SWITCH = 26,
    NODE_CASE = 27,
    NODE_DEFAULT = 28,
    NODE_VAR = 29,
    NODE_GLOBALVAR = 30,
    NODE_CONSTANT_CASE = 31,
    NODE_ASSIGN = 101,
    NODE_BLOCK = 1000,
    NODE_UNARY = 1010,
    NODE_BINARY = 1011,
};

// Instance designations of variable nodes.
constexpr int32_t INSTANCE_SELF = -1;
constexpr int32_t INSTANCE_OTHER = -2;
constexpr int32_t INSTANCE_ALL = -3;
constexpr int32_t INSTANCE_NOONE = -4;
constexpr int32_t INSTANCE_GLOBAL = -5;
constexpr int32_t INSTANCE_UNSPECIFIED = -6;
constexpr int32_t INSTANCE_LOCAL = -7;

// leaveTarget of a jump that has nowhere to go (break or continue outside
// every loop): the generator emits nothing for it.
constexpr int32_t kNodeNoTarget = -1;
// leaveTarget of exit and return: the end of the code unit.
constexpr int32_t kNodeEndOfCode = 0;

struct Code_Node {
    int32_t kind;
    int32_t type;      // operator, function id, variable id or assignment operator
    int32_t instance;  // simple variable: the instance designation
    CValue value;      // constant: the value (a string owns its text)
    int32_t childCount;
    int32_t childCapacity;  // entries allocated in children
    Code_Node* children;    // owned, contiguous
    int32_t position;       // byte offset into the source text
    // Jumps (exit, break, continue, return) only. leaveCount is how many
    // enclosing switch, repeat and with constructs the jump leaves on its
    // way to its target, innermost first: each keeps something on the VM
    // stack (the switch value, the repeat counter, the with-block) that the
    // jump must drop. leaveTarget is the node kind of the construct the jump
    // reaches (while, do, for, repeat, with or switch), kNodeEndOfCode for
    // exit and return, kNodeNoTarget when there is none.
    int32_t leaveCount;
    int32_t leaveTarget;
};

// Releases the node's children (and its value), then makes it an empty
// statement (kind -1) at the position. The node must be zeroed or valid.
void Code_NodeInit(Code_Node* node, int32_t position);
// Releases the node's children; the node keeps its kind and value.
void Code_NodeClear(Code_Node* node);
// Appends a child (kind -1 at the position) and answers it. The children
// array grows geometrically, so earlier child pointers may move.
Code_Node* Code_NodeAddChild(Code_Node* node, int32_t position);
// Deep copy of source into an uninitialised destination.
void Code_Phase3_CopyNode(Code_Node* destination, const Code_Node* source);
// Releases a whole tree without recursing; freeRoot also frees the root
// block itself (a tracked block).
void Code_FreeTree(Code_Node* root, bool freeRoot);
