// Syntax-tree housekeeping: node reset, child append, deep copy and the
// release of whole trees. Release walks the tree breadth-first through a
// list of children arrays, so no tree shape can exhaust the native stack.
#include "script/Code_Node.h"

#include "base/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

void FreeValue(CValue* value) {
    if (value->Kind() == VALUE_REAL && value->pointer == nullptr) return;
    CValue::Free(value);
    value->kind = VALUE_REAL;
    value->pointer = nullptr;
    value->real = 0;
}

// Most nodes never take more children than their kind has, so the first
// block is sized by the kind and only open lists (blocks, calls, switches,
// declarations) grow.
int32_t FirstCapacity(int32_t kind) {
    switch (kind) {
        case NODE_VARIABLE:
        case NODE_UNARY:
        case NODE_RETURN:
        case NODE_CASE: return 1;
        case NODE_BINARY:
        case NODE_ASSIGN:
        case NODE_WHILE:
        case NODE_DO:
        case NODE_REPEAT:
        case NODE_WITH: return 2;
        case NODE_IF: return 3;
        default: return 4;
    }
}

}  // namespace

void Code_NodeClear(Code_Node* node) {
    if (node->children == nullptr) {
        node->childCount = 0;
        node->childCapacity = 0;
        return;
    }
    // The children array is released as the root of a detached tree.
    Code_Node holder{};
    holder.children = node->children;
    holder.childCount = node->childCount;
    node->children = nullptr;
    node->childCount = 0;
    node->childCapacity = 0;
    Code_FreeTree(&holder, false);
}

void Code_NodeInit(Code_Node* node, int32_t position) {
    Code_NodeClear(node);
    FreeValue(&node->value);
    node->kind = -1;
    node->type = 0;
    node->instance = 0;
    node->position = position;
    node->leaveCount = 0;
    node->leaveTarget = kNodeNoTarget;
}

Code_Node* Code_NodeAddChild(Code_Node* node, int32_t position) {
    if (node->childCount == node->childCapacity) {
        // Geometric growth keeps long blocks and argument lists linear.
        const int32_t capacity =
            node->childCapacity == 0 ? FirstCapacity(node->kind) : node->childCapacity * 2;
        node->children = static_cast<Code_Node*>(
            MEM_REALLOC(node->children, static_cast<size_t>(capacity) * sizeof(Code_Node)));
        node->childCapacity = capacity;
    }
    Code_Node* child = &node->children[node->childCount++];
    std::memset(child, 0, sizeof(Code_Node));
    child->kind = -1;
    child->position = position;
    child->leaveTarget = kNodeNoTarget;
    return child;
}

void Code_Phase3_CopyNode(Code_Node* destination, const Code_Node* source) {
    // Trees are depth-bounded by the parser, but for chains of binary
    // operators, whose left operands are copied in a loop.
    for (;;) {
        std::memcpy(static_cast<void*>(destination), source, sizeof(Code_Node));
        destination->value.kind = VALUE_REAL;
        destination->value.pointer = nullptr;
        CValue::Copy(&destination->value, &source->value);
        destination->children = nullptr;
        destination->childCount = 0;
        destination->childCapacity = 0;
        const int32_t count = source->children != nullptr ? source->childCount : 0;
        for (int32_t i = 0; i < count; ++i) Code_NodeAddChild(destination, source->children[i].position);
        const bool chain = source->kind == NODE_BINARY && count > 0;
        for (int32_t i = chain ? 1 : 0; i < count; ++i)
            Code_Phase3_CopyNode(&destination->children[i], &source->children[i]);
        if (!chain) return;
        destination = &destination->children[0];
        source = &source->children[0];
    }
}

void Code_FreeTree(Code_Node* root, bool freeRoot) {
    if (root == nullptr) return;
    Code_Node** arrays = nullptr;
    int32_t* counts = nullptr;
    size_t arrayCount = 0;
    size_t arrayCapacity = 0;
    auto collect = [&](Code_Node* node) {
        if (node->children != nullptr) {
            if (arrayCount == arrayCapacity) {
                arrayCapacity = arrayCapacity == 0 ? 512 : arrayCapacity * 2;
                arrays = static_cast<Code_Node**>(MEM_REALLOC(arrays, arrayCapacity * sizeof(Code_Node*)));
                counts = static_cast<int32_t*>(MEM_REALLOC(counts, arrayCapacity * sizeof(int32_t)));
            }
            arrays[arrayCount] = node->children;
            counts[arrayCount] = node->childCount;
            ++arrayCount;
        }
        node->children = nullptr;
        node->childCount = 0;
        node->childCapacity = 0;
    };
    collect(root);
    // The list doubles as the work queue: each array's nodes add theirs.
    for (size_t i = 0; i < arrayCount; ++i) {
        Code_Node* nodes = arrays[i];
        for (int32_t j = 0; j < counts[i]; ++j) {
            FreeValue(&nodes[j].value);
            collect(&nodes[j]);
        }
    }
    // An array two nodes share is freed once. A shared array is visited
    // twice, but its nodes' values and pointers were cleared the first time.
    std::sort(arrays, arrays + arrayCount);
    Code_Node** last = std::unique(arrays, arrays + arrayCount);
    for (Code_Node** p = arrays; p != last; ++p) MEM_FREE(*p);
    MEM_FREE(arrays);
    MEM_FREE(counts);
    FreeValue(&root->value);
    if (freeRoot) MEM_FREE(root);
}
