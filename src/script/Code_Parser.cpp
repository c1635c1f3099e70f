// The parser. Every rule takes the index of its first symbol and the node to
// fill, and returns the index after what it consumed; after the first error
// every rule returns at once. Besides the tree it records on each jump
// (exit, break, continue, return) the enclosing constructs the jump leaves,
// which the generator needs to drop what they keep on the VM stack.
#include "script/Code_Parser.h"

#include "base/MemoryManager.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_ErrorHint.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_Variable.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Applies to functions of any arity: Code_Phase3_Call refuses a 17th argument even where the
// function's own count is negative and so sets no limit.
constexpr int32_t kMaxArguments = 16;
// Variable ids below this belong to builtins, which Declaration refuses to redeclare.
constexpr int32_t kFirstUserVariable = 100000;

// The state that the rules share by reference. Rules signal failure through the recorded error and
// not through their result, so a caller must test Failed() before it trusts the returned index or
// height.
struct Parser {
    const CCode* code;
    const Code_SymbolList* list;
    const Code_Symbol* symbols;
    int32_t count;
    // Raised by Enter and lowered at the end of Code_Phase3_Primary and Code_Phase3_Statement. It
    // is left raised when Enter itself fails, which does no harm because parsing stops there.
    int32_t depth;   // current nesting of statements and primaries
    // The next expression overwrites it, so a rule with several operands must read it after each
    // one.
    int32_t height;  // height of the expression a rule just built
    // Kinds of the enclosing loops, with-blocks and switches, innermost last.
    // Pushed only inside a statement, so never deeper than the nesting bound.
    int32_t constructs[kCodeMaxNesting + 1];
    int32_t constructCount;

    // Any index past the list reads as the end token, so rules may look ahead to i + 1 without a
    // bounds check of their own.
    int32_t Kind(int32_t i) const { return i < count ? symbols[i].kind : TOKEN_END; }
    // Past the end it answers the last symbol's position, and 0 for an empty list, so an error at
    // the end of the code still has a place.
    int32_t Position(int32_t i) const {
        if (count == 0) return 0;
        return symbols[i < count ? i : count - 1].position;
    }
    bool Failed() const { return Script_State.error.recorded; }
    // Reports the error at symbol i, or where a string that ran away began
    // when one explains it.
    int32_t Fail(int32_t i, const char* message);
    // The same for a closing symbol the code ends without: reported at the
    // symbol that opened what it would close, opener.
    int32_t FailUnclosed(int32_t i, int32_t opener, const char* message);
};

// A string whose closing quote is missing takes in what follows, up to the
// next quote of its kind or the end of the code, and the error shows only
// after it. The string that runs to the end of the code, or that began on
// an earlier line and ends on the error's line, is the likely mistake.
// Answers the string's symbol, or -1.
int32_t RunawayString(const Parser& p, int32_t i) {
    const char* source = p.code != nullptr && p.code->source != nullptr ? p.code->source : "";
    const int64_t length = int64_t(strlen(source));
    // Clamped so that the walk back to the start of the line never reads beyond the source's end.
    const int64_t at = std::min<int64_t>(p.Position(i), length);
    int64_t lineStart = at;
    while (lineStart > 0 && source[lineStart - 1] != '\n') --lineStart;
    // Begins with the symbol before i, as a string that explains the error must come earlier. The
    // min matters because i may lie past the list.
    for (int32_t j = std::min(i, p.count) - 1; j >= 0; --j) {
        const Code_Symbol& s = p.symbols[j];
        const CValue* value = s.kind == SYMBOL_CONSTANT ? &p.list->Value(s) : nullptr;
        if (value != nullptr && value->Kind() == VALUE_STRING && s.position > 0 && s.position <= length) {
            // A string's position is that of its first character, one after the quote. With "ab"
            // opening at offset 4, position is 5 and end is 7, the offset of the closing quote.
            const int64_t end = s.position + int64_t(value->text != nullptr ? strlen(value->text) : 0);
            const char quote = source[s.position - 1];
            if (end > length) return j;  // never closed
            // The quote test keeps out string constants whose position does not follow a quote
            // character in the source.
            if (s.position < lineStart && end >= lineStart && (quote == '"' || quote == '\'')) return j;
        }
        // Symbols stand in source order, so only the nearest one that starts before this line can
        // reach into it. Once that one is ruled out, the earlier ones are too.
        if (s.position < lineStart) return -1;
    }
    return -1;
}

// Answers i unchanged, so that a rule can report and return in one statement.
int32_t Parser::Fail(int32_t i, const char* message) {
    const int32_t string = RunawayString(*this, i);
    if (string < 0) {
        Code_Error_Compile(code, Position(i), message);
        return i;
    }
    // The error moves to the quote itself, one character before the string's text. A string is
    // only found in a non-empty source, so code and its source are not null from here on.
    const int32_t opening = symbols[string].position - 1;
    const char* source = code->source;
    const char* text = list->Value(symbols[string]).text;
    // The same measure as in RunawayString: it tells a string that never closes from one that
    // closed at a later quote.
    const bool toEnd = symbols[string].position + int64_t(text != nullptr ? strlen(text) : 0) > int64_t(strlen(source));
    Code_ErrorHint_NoteRunawayString(source[opening], toEnd);
    Code_Error_Compile(code, opening, message);
    return i;
}

int32_t Parser::FailUnclosed(int32_t i, int32_t opener, const char* message) {
    // The opener is to blame only if the code really ends here and no string swallowed the closing
    // symbol. Otherwise the plain report at i, or at the string, says more.
    if (Kind(i) != TOKEN_END || RunawayString(*this, i) >= 0) return Fail(i, message);
    const int32_t at = Position(opener);
    // Both "{" and "begin" give TOKEN_BEGIN, so only the source's character at the opener shows
    // which spelling the hint should quote.
    const bool word = code != nullptr && code->source != nullptr && code->source[at] == 'b';  // "begin"
    switch (Kind(opener)) {
        case TOKEN_BEGIN: Code_ErrorHint_NoteUnclosed(word ? "begin" : "{", word ? "end" : "}"); break;
        case TOKEN_OPEN_INDEX: Code_ErrorHint_NoteUnclosed("[", "]"); break;
        default: Code_ErrorHint_NoteUnclosed("(", ")"); break;
    }
    Code_Error_Compile(code, at, message);
    return i;
}

int32_t Code_Phase3_Statement(Parser& p, int32_t i, Code_Node* node);
int32_t Code_Phase3_Expression(Parser& p, int32_t i, Code_Node* node);
int32_t Code_Phase3_Dotted(Parser& p, int32_t i, Code_Node* node);

// Enters one nesting level; false (error recorded) past the bound.
bool Enter(Parser& p, int32_t i) {
    // Each way the rules recurse passes through Code_Phase3_Statement or Code_Phase3_Primary, and
    // both call this, so the bound also limits the depth of the C++ stack. In x = ((1)); the
    // constant is reached at depth 4: the statement, two brackets and the constant itself.
    if (++p.depth > kCodeMaxNesting) {
        p.Fail(i, "too deeply nested: more than 256 brackets, calls, indices, unary operators and statements inside "
                  "one another");
        return false;
    }
    return true;
}

// Records an expression's height and checks the tree depth it reaches.
bool SetHeight(Parser& p, int32_t i, int32_t height) {
    p.height = height;
    // The nesting above the expression and the height below it are added. Nesting alone would miss
    // dotted names, which Code_Phase3_Dotted builds in a loop and not by recursion.
    if (p.depth + height > kCodeMaxTreeDepth) {
        p.Fail(i, "too deeply nested: the expression goes more than 1024 levels deep (a dotted name counts one for "
                  "each dot)");
        return false;
    }
    return true;
}

// Parses a statement as the body of a construct that jumps may target.
int32_t Body(Parser& p, int32_t i, Code_Node* node, int32_t constructKind) {
    // The kind must be on the stack before the statement is parsed, because MarkJump reads the
    // stack as soon as it meets a jump inside.
    p.constructs[p.constructCount++] = constructKind;
    i = Code_Phase3_Statement(p, i, node);
    --p.constructCount;
    return i;
}

// While, do and for are absent because a jump out of them has nothing to drop.
bool KeepsStackValue(int32_t kind) {
    return kind == NODE_SWITCH || kind == NODE_REPEAT || kind == NODE_WITH;
}

// Works out the jump's leave fields from the constructs open at this moment. In repeat (3) switch
// (a) { case 1: continue; } the stack holds repeat and switch: continue leaves 1 and targets the
// repeat, a break there leaves 0 and targets the switch, and an exit leaves 2.
void MarkJump(Parser& p, Code_Node* node) {
    // These values stand if the search below finds no target, as for a continue inside nothing but
    // a switch. The switches counted in left are then not stored.
    node->leaveCount = 0;
    node->leaveTarget = kNodeNoTarget;
    if (node->kind == NODE_EXIT || node->kind == NODE_RETURN) {
        for (int32_t k = 0; k < p.constructCount; ++k)
            if (KeepsStackValue(p.constructs[k])) ++node->leaveCount;
        node->leaveTarget = kNodeEndOfCode;
        return;
    }
    // Only switches can be passed on the way, and each keeps one value, so every step counts. The
    // construct reached is not counted.
    int32_t left = 0;
    for (int32_t k = p.constructCount - 1; k >= 0; --k) {
        const int32_t kind = p.constructs[k];
        // A switch takes break but lets continue through to its loop.
        if (kind == NODE_SWITCH && node->kind == NODE_CONTINUE) {
            ++left;
            continue;
        }
        node->leaveCount = left;
        node->leaveTarget = kind;
        return;
    }
}

// ---- expressions -----------------------------------------------------------

int32_t Code_Phase3_Call(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_CALL;
    node->type = p.symbols[i].id;
    node->position = p.Position(i);
    ++i;
    if (p.Kind(i) != TOKEN_OPEN) return p.Fail(i, "Symbol ( expected.");
    // The index of the "(" is kept so that a call the code ends within is reported where it
    // opened.
    const int32_t opener = i++;
    int32_t height = 0;
    while (p.Kind(i) != TOKEN_CLOSE) {
        if (p.Kind(i) == TOKEN_END) return p.FailUnclosed(i, opener, "Symbol ) expected.");
        // The child pointer serves this one parse only, since adding the next argument may move
        // the array. A comma directly before the ")" is accepted, so f(1,) has one argument.
        i = Code_Phase3_Expression(p, i, Code_NodeAddChild(node, p.Position(i)));
        if (p.Failed()) return i;
        height = std::max(height, p.height);
        const int32_t next = p.Kind(i);
        if (next == TOKEN_COMMA) {
            ++i;
        } else if (next == TOKEN_END) {
            return p.FailUnclosed(i, opener, "Symbol ) expected.");
        } else if (next != TOKEN_CLOSE) {
            return p.Fail(i, "Symbol , or ) expected.");
        }
    }
    // A negative count means that the function takes any number of arguments up to kMaxArguments.
    const int32_t expected = Code_Function_ArgCount(node->type);
    if (node->childCount > kMaxArguments || (expected >= 0 && expected != node->childCount)) {
        Code_ErrorHint_NoteArgumentCount(node->type, node->childCount, expected);
        return p.Fail(i, "Wrong number of arguments to function or script.");
    }
    // A call without arguments has height 1. A failure here is not tested, as the recorded error
    // stops the callers.
    SetHeight(p, i, height + 1);
    return i + 1;
}

// Child 0 is always the instance and the index expressions follow it. Code_Phase3_Dotted relies on
// this order when it puts the part before the dot in child 0.
int32_t Code_Phase3_Variable(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_VARIABLE;
    node->type = p.symbols[i].id;
    node->position = p.Position(i);
    Code_Node* self = Code_NodeAddChild(node, p.Position(i));
    self->kind = NODE_CONSTANT;
    // Filled in before any index is added, because adding children may move the array and leave
    // self dangling. The placeholder stays for a name without a dot.
    self->value.real = INSTANCE_UNSPECIFIED;
    ++i;
    int32_t height = 1;
    if (p.Kind(i) == TOKEN_OPEN_INDEX) {
        const int32_t opener = i++;
        int32_t indices = 0;
        // Empty brackets pass with no index child, and a comma before the "]" is accepted as in a
        // call.
        while (p.Kind(i) != TOKEN_CLOSE_INDEX) {
            if (p.Kind(i) == TOKEN_END) return p.FailUnclosed(i, opener, "Symbol ] expected.");
            i = Code_Phase3_Expression(p, i, Code_NodeAddChild(node, p.Position(i)));
            if (p.Failed()) return i;
            ++indices;
            height = std::max(height, p.height);
            const int32_t next = p.Kind(i);
            if (next == TOKEN_COMMA) {
                ++i;
            } else if (next == TOKEN_END) {
                return p.FailUnclosed(i, opener, "Symbol ] expected.");
            } else if (next != TOKEN_CLOSE_INDEX) {
                return p.Fail(i, "Symbol , or ] expected.");
            }
        }
        ++i;
        if (indices > 2) return p.Fail(i, "Only 1- and 2-dimensional arrays are supported.");
    }
    // The instance child gives a plain name height 2, and a[1] also has 2, as the index stands
    // beside the instance.
    SetHeight(p, i, height + 1);
    return i;
}

int32_t Code_Phase3_Primary(Parser& p, int32_t i, Code_Node* node) {
    if (!Enter(p, i)) return i;
    const int32_t kind = p.Kind(i);
    switch (kind) {
        case SYMBOL_CONSTANT:
            node->kind = NODE_CONSTANT;
            node->position = p.Position(i);
            CValue::Copy(&node->value, &p.list->Value(p.symbols[i]));
            SetHeight(p, i, 1);
            ++i;
            break;
        case SYMBOL_FUNCTION: i = Code_Phase3_Call(p, i, node); break;
        case SYMBOL_VARIABLE: i = Code_Phase3_Variable(p, i, node); break;
        // Brackets make no node of their own: the inner expression fills this node directly. They
        // count towards the nesting but not the height, and (a) = 1 is still an assignment to a
        // variable.
        case TOKEN_OPEN: {
            const int32_t opener = i;
            i = Code_Phase3_Expression(p, i + 1, node);
            if (p.Failed()) break;
            if (p.Kind(i) != TOKEN_CLOSE) {
                p.FailUnclosed(i, opener, "Symbol ) expected.");
                break;
            }
            ++i;
            break;
        }
        case TOKEN_NOT:
        case TOKEN_PLUS:
        case TOKEN_MINUS:
        case TOKEN_BIT_NOT: {
            node->kind = NODE_UNARY;
            node->type = kind;
            node->position = p.Position(i);
            // The operand is a dotted primary, not a whole expression: -a.b negates a.b, while not
            // a == b groups as (not a) == b.
            i = Code_Phase3_Dotted(p, i + 1, Code_NodeAddChild(node, p.Position(i + 1)));
            if (!p.Failed()) SetHeight(p, i, p.height + 1);
            break;
        }
        default: p.Fail(i, "Unexpected symbol in expression."); break;
    }
    --p.depth;
    return i;
}

// Builds dotted names from the left. For a.b.c the node is first a, then b with a as its instance,
// then c with b's node as its instance, and the height goes 2, 3, 4.
int32_t Code_Phase3_Dotted(Parser& p, int32_t i, Code_Node* node) {
    i = Code_Phase3_Primary(p, i, node);
    while (!p.Failed() && p.Kind(i) == TOKEN_DOT) {
        ++i;
        if (p.Kind(i) != SYMBOL_VARIABLE) return p.Fail(i, "Variable name expected.");
        // Must be saved here, as parsing the next variable sets p.height anew.
        const int32_t prefixHeight = p.height;
        // The expression so far becomes the instance child of the variable.
        Code_Node prefix = *node;
        // The children now belong to prefix, so the node is zeroed and not cleared, which would
        // release them.
        std::memset(static_cast<void*>(node), 0, sizeof(Code_Node));
        // Zero would read as kNodeEndOfCode, so the field needs its neutral value set after the
        // memset.
        node->leaveTarget = kNodeNoTarget;
        i = Code_Phase3_Variable(p, i, node);
        // Looked up only after the variable is complete, since its index children may have moved
        // the array.
        Code_Node* instance = &node->children[0];
        CValue::Free(&instance->value);
        *instance = prefix;
        // Tested only once prefix is back in the tree, so that after an error releasing the root
        // releases it as well.
        if (p.Failed()) return i;
        if (!SetHeight(p, i, std::max(p.height, prefixHeight + 1))) return i;
    }
    return i;
}

using Rule = int32_t (*)(Parser&, int32_t, Code_Node*);

// One left-associative binary level: operands by next, operators by isOp.
template <bool (*isOp)(int32_t)>
int32_t BinaryLevel(Parser& p, int32_t i, Code_Node* node, Rule next) {
    // Every node of a chain takes the position of its first operand: in a + b - c both operators
    // are recorded at a.
    const int32_t start = p.Position(i);
    i = next(p, i, node);
    if (p.Failed()) return i;
    int32_t height = p.height;
    while (isOp(p.Kind(i))) {
        const int32_t op = p.Kind(i);
        // A shallow move: the old contents go to left, the node is zeroed without releasing them,
        // and they return as child 0. Each turn thus wraps what came before, and a - b - c becomes
        // (a - b) - c.
        Code_Node left = *node;
        std::memset(static_cast<void*>(node), 0, sizeof(Code_Node));
        node->kind = NODE_BINARY;
        node->type = op;
        node->position = start;
        node->leaveTarget = kNodeNoTarget;
        *Code_NodeAddChild(node, left.position) = left;
        i = next(p, i + 1, Code_NodeAddChild(node, p.Position(i + 1)));
        if (p.Failed()) return i;
        // The tree's walkers go down a chain's left operands in a loop, so
        // only the right operand takes them a level deeper.
        height = std::max(height, p.height + 1);
        // With 1 + 2 + 3 the height is 1, then max(1, 2) = 2, then 2 again, so a long flat chain
        // does not run into the depth bound.
        if (!SetHeight(p, i, height)) return i;
    }
    // p.height still holds the last right operand's height, so the whole chain's is put back for
    // the caller.
    p.height = height;
    return i;
}

// These sets are the precedence levels, loosest first. And, or and xor share one level, so a || b
// && c groups as (a || b) && c.
bool IsLogicalOp(int32_t k) { return k == TOKEN_AND || k == TOKEN_OR || k == TOKEN_XOR; }
// Inside an expression "=" is a comparison and gives the same token as ":=". The range test
// depends on the six comparison tokens staying consecutive in the enum.
bool IsComparisonOp(int32_t k) { return k == TOKEN_ASSIGN || (k >= TOKEN_LESS && k <= TOKEN_GREATER); }
// Binds tighter than comparison, unlike in C: a & 1 == 0 groups as (a & 1) == 0.
bool IsBitwiseOp(int32_t k) { return k == TOKEN_BIT_OR || k == TOKEN_BIT_AND || k == TOKEN_BIT_XOR; }
bool IsShiftOp(int32_t k) { return k == TOKEN_SHIFT_LEFT || k == TOKEN_SHIFT_RIGHT; }
bool IsAdditiveOp(int32_t k) { return k == TOKEN_PLUS || k == TOKEN_MINUS; }
// Also a range test: times, divide, div and mod must stay consecutive in the enum.
bool IsMultiplicativeOp(int32_t k) { return k >= TOKEN_TIMES && k <= TOKEN_MOD; }

int32_t Code_Phase3_Multiplicative(Parser& p, int32_t i, Code_Node* node) {
    return BinaryLevel<IsMultiplicativeOp>(p, i, node, Code_Phase3_Dotted);
}
int32_t Code_Phase3_Additive(Parser& p, int32_t i, Code_Node* node) {
    return BinaryLevel<IsAdditiveOp>(p, i, node, Code_Phase3_Multiplicative);
}
int32_t Code_Phase3_Shift(Parser& p, int32_t i, Code_Node* node) {
    return BinaryLevel<IsShiftOp>(p, i, node, Code_Phase3_Additive);
}
int32_t Code_Phase3_Bitwise(Parser& p, int32_t i, Code_Node* node) {
    return BinaryLevel<IsBitwiseOp>(p, i, node, Code_Phase3_Shift);
}
int32_t Code_Phase3_Comparison(Parser& p, int32_t i, Code_Node* node) {
    return BinaryLevel<IsComparisonOp>(p, i, node, Code_Phase3_Bitwise);
}
int32_t Code_Phase3_Expression(Parser& p, int32_t i, Code_Node* node) {
    return BinaryLevel<IsLogicalOp>(p, i, node, Code_Phase3_Comparison);
}

// ---- statements ------------------------------------------------------------

// Parses an expression into a new child of node.
int32_t ChildExpression(Parser& p, int32_t i, Code_Node* node) {
    return Code_Phase3_Expression(p, i, Code_NodeAddChild(node, p.Position(i)));
}
int32_t ChildStatement(Parser& p, int32_t i, Code_Node* node) {
    return Code_Phase3_Statement(p, i, Code_NodeAddChild(node, p.Position(i)));
}
int32_t ChildBody(Parser& p, int32_t i, Code_Node* node, int32_t constructKind) {
    return Body(p, i, Code_NodeAddChild(node, p.Position(i)), constructKind);
}

// Statements up to the brace that closes the one at opener, as children of
// node.
int32_t StatementsToClose(Parser& p, int32_t i, Code_Node* node, int32_t opener) {
    while (p.Kind(i) != TOKEN_END_BLOCK) {
        // Tested before a statement is tried, so that the error names the open brace and not just
        // the unexpected end.
        if (p.Kind(i) == TOKEN_END) return p.FailUnclosed(i, opener, "Symbol  } expected.");
        i = ChildStatement(p, i, node);
        if (p.Failed()) return i;
    }
    return i + 1;
}

// Most statement rules record the position of the symbol after their first one, as here, and not
// that of the keyword or brace itself.
int32_t Code_Phase3_Block(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_BLOCK;
    node->position = p.Position(i + 1);
    return StatementsToClose(p, i + 1, node, i);
}

// The children are the condition, the statement and, if there is one, the else statement.
int32_t Code_Phase3_If(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_IF;
    node->position = p.Position(i + 1);
    i = ChildExpression(p, i + 1, node);
    if (p.Failed()) return i;
    if (p.Kind(i) == TOKEN_THEN) ++i;
    i = ChildStatement(p, i, node);
    // The statement before has already skipped its semicolons, so the else in if (a) b = 1; else c
    // = 2; is found. An else goes to the nearest if, whose rule sees it first.
    if (p.Failed() || p.Kind(i) != TOKEN_ELSE) return i;
    return ChildStatement(p, i + 1, node);
}

int32_t Code_Phase3_While(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_WHILE;
    node->position = p.Position(i + 1);
    i = ChildExpression(p, i + 1, node);
    if (p.Failed()) return i;
    // The first do after the condition belongs to the while. A body that is itself a do loop
    // therefore needs a second do.
    if (p.Kind(i) == TOKEN_DO) ++i;
    return ChildBody(p, i, node, NODE_WHILE);
}

// The body is child 0 and the condition child 1, the reverse of while.
int32_t Code_Phase3_Do(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_DO;
    node->position = p.Position(i + 1);
    i = ChildBody(p, i + 1, node, NODE_DO);
    if (p.Failed()) return i;
    if (p.Kind(i) != TOKEN_UNTIL) return p.Fail(i, "Keyword until expected.");
    return ChildExpression(p, i + 1, node);
}

// The children are the initial statement, the condition, the step and the body, in source order.
// An empty initial statement is the ";" itself, which gives an empty node, but the condition and
// the step cannot be left out.
int32_t Code_Phase3_For(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_FOR;
    node->position = p.Position(i + 1);
    ++i;
    if (p.Kind(i) != TOKEN_OPEN) return p.Fail(i, "Symbol ( expected.");
    const int32_t opener = i;
    // The initial statement runs once, outside the loop's jump targets.
    i = ChildStatement(p, i + 1, node);
    if (p.Failed()) return i;
    if (p.Kind(i) == TOKEN_SEMICOLON) ++i;
    i = ChildExpression(p, i, node);
    if (p.Failed()) return i;
    if (p.Kind(i) == TOKEN_SEMICOLON) ++i;
    // The step is parsed as a body of this loop, so a jump inside it targets the for as one in the
    // main body does.
    i = ChildBody(p, i, node, NODE_FOR);
    if (p.Failed()) return i;
    if (p.Kind(i) != TOKEN_CLOSE) return p.FailUnclosed(i, opener, "Symbol ) expected.");
    return ChildBody(p, i + 1, node, NODE_FOR);
}

// The count is child 0 and the body child 1. No do is skipped here: one after the count starts a
// do loop as the body.
int32_t Code_Phase3_Repeat(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_REPEAT;
    node->position = p.Position(i + 1);
    i = ChildExpression(p, i + 1, node);
    if (p.Failed()) return i;
    return ChildBody(p, i, node, NODE_REPEAT);
}

int32_t Code_Phase3_With(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_WITH;
    node->position = p.Position(i + 1);
    i = ChildExpression(p, i + 1, node);
    if (p.Failed()) return i;
    if (p.Kind(i) == TOKEN_DO) ++i;
    return ChildBody(p, i, node, NODE_WITH);
}

int32_t Code_Phase3_Return(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_RETURN;
    node->position = p.Position(i + 1);
    // Return does not go through Jump because it has a value to parse. That value is required:
    // return; fails at the semicolon.
    MarkJump(p, node);
    return ChildExpression(p, i + 1, node);
}

int32_t Code_Phase3_Switch(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_SWITCH;
    node->position = p.Position(i + 1);
    i = ChildExpression(p, i + 1, node);
    if (p.Failed()) return i;
    if (p.Kind(i) != TOKEN_BEGIN) return p.Fail(i, "Symbol {  expected.");
    // Pushed by hand, as the body is a run of statements and not one that Body could parse, and
    // only after the value expression. The value is child 0, and labels and statements follow it
    // side by side.
    p.constructs[p.constructCount++] = NODE_SWITCH;
    i = StatementsToClose(p, i + 1, node, i);
    --p.constructCount;
    return i;
}

// A label is a statement of its own with its value as the only child. The statements after it
// become its siblings, not its children.
int32_t Code_Phase3_Case(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_CASE;
    node->position = p.Position(i + 1);
    i = ChildExpression(p, i + 1, node);
    if (p.Failed()) return i;
    if (p.Kind(i) != TOKEN_COLON) return p.Fail(i, "Symbol : expected.");
    return i + 1;
}

int32_t Code_Phase3_Default(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_DEFAULT;
    node->position = p.Position(i + 1);
    if (p.Kind(i + 1) != TOKEN_COLON) return p.Fail(i + 1, "Symbol : expected.");
    return i + 2;
}

// Two ranges, because the tokens between them are punctuation.
bool IsAssignmentOp(int32_t k) {
    return (k >= TOKEN_ASSIGN && k <= TOKEN_DIV_ASSIGN) || (k >= TOKEN_OR_ASSIGN && k <= TOKEN_XOR_ASSIGN);
}

// The hint for a declaration given a value: the name at symbol at, and the
// assignment the author wrote, quoted from the source up to its ";" or the
// line's end.
void NoteDeclaredValue(const Parser& p, int32_t at, int32_t kind) {
    const char* source = p.code != nullptr && p.code->source != nullptr ? p.code->source : "";
    const size_t length = strlen(source);
    const size_t from = std::min<size_t>(size_t(p.Position(at)), length);
    // Stops after at most 80 characters, and the trailing blanks are then cut: for var a = 5 ; the
    // quoted text is a = 5.
    size_t to = from;
    while (to < length && source[to] != ';' && source[to] != '\n' && source[to] != '\r' && to - from < 80) ++to;
    while (to > from && (source[to - 1] == ' ' || source[to - 1] == '\t')) --to;
    const std::string assignment(source + from, to - from);
    Code_ErrorHint_NoteDeclaredValue(kind == NODE_VAR ? "var" : "globalvar", Code_Variable_Name(p.symbols[at].id),
                                     assignment.c_str());
}

// var and globalvar: names up to the first symbol that is not a variable.
int32_t Declaration(Parser& p, int32_t i, Code_Node* node, int32_t kind) {
    node->kind = kind;
    node->position = p.Position(i + 1);
    ++i;
    // Commas between names are optional, so the list runs on over line ends. After var a without a
    // semicolon, a next line b = 1 has b declared too, and the "=" is then what fails.
    while (p.Kind(i) == SYMBOL_VARIABLE) {
        const int32_t id = p.symbols[i].id;
        if (id < kFirstUserVariable) return p.Fail(i, "Cannot redeclare a builtin variable.");
        Code_Node* child = Code_NodeAddChild(node, p.Position(i));
        // The child only carries the variable's id in type; it holds no value to evaluate.
        child->kind = NODE_CONSTANT;
        child->type = id;
        ++i;
        // A value after the name ends the declaration, and no statement
        // starts with it: the error that follows gets a word on why.
        if (IsAssignmentOp(p.Kind(i))) NoteDeclaredValue(p, i - 1, kind);
        if (p.Kind(i) == TOKEN_COMMA) ++i;
    }
    return i;
}
int32_t Code_Phase3_Var(Parser& p, int32_t i, Code_Node* node) { return Declaration(p, i, node, NODE_VAR); }
int32_t Code_Phase3_GlobalVar(Parser& p, int32_t i, Code_Node* node) {
    return Declaration(p, i, node, NODE_GLOBALVAR);
}

int32_t Code_Phase3_Assignment(Parser& p, int32_t i, Code_Node* node) {
    node->kind = NODE_ASSIGN;
    node->position = p.Position(i);
    Code_Node* target = Code_NodeAddChild(node, p.Position(i));
    // Parsed as a dotted name and not as an expression, which would take the "=" as a comparison.
    i = Code_Phase3_Dotted(p, i, target);
    if (p.Failed()) return i;
    if (target->kind != NODE_VARIABLE) return p.Fail(i, "Variable name expected.");
    if (!IsAssignmentOp(p.Kind(i))) return p.Fail(i, "Assignment operator expected.");
    // Only the first operator assigns. In a = b = c the right side is a whole expression, so a
    // receives the result of comparing b with c.
    node->type = p.Kind(i);
    return ChildExpression(p, i + 1, node);
}

int32_t Jump(Parser& p, int32_t i, Code_Node* node, int32_t kind) {
    node->kind = kind;
    node->position = p.Position(i);
    MarkJump(p, node);
    return i + 1;
}

// Parses one statement into node and skips the semicolons after it, which rules such as if and do
// count on when they look for else or until.
int32_t Code_Phase3_Statement(Parser& p, int32_t i, Code_Node* node) {
    if (!Enter(p, i)) return i;
    switch (p.Kind(i)) {
        // A call used as a statement ends at its ")", so nothing can be chained to its result:
        // f().x = 1 fails at the dot.
        case SYMBOL_FUNCTION: i = Code_Phase3_Call(p, i, node); break;
        case TOKEN_BEGIN: i = Code_Phase3_Block(p, i, node); break;
        case TOKEN_IF: i = Code_Phase3_If(p, i, node); break;
        case TOKEN_WHILE: i = Code_Phase3_While(p, i, node); break;
        case TOKEN_DO: i = Code_Phase3_Do(p, i, node); break;
        case TOKEN_FOR: i = Code_Phase3_For(p, i, node); break;
        case TOKEN_REPEAT: i = Code_Phase3_Repeat(p, i, node); break;
        case TOKEN_EXIT:
        case TOKEN_BREAK:
        // The token kinds of these three equal their node kinds, so the kind is passed on
        // unchanged.
        case TOKEN_CONTINUE: i = Jump(p, i, node, p.Kind(i)); break;
        case TOKEN_WITH: i = Code_Phase3_With(p, i, node); break;
        case TOKEN_RETURN: i = Code_Phase3_Return(p, i, node); break;
        case TOKEN_SWITCH: i = Code_Phase3_Switch(p, i, node); break;
        case TOKEN_CASE: i = Code_Phase3_Case(p, i, node); break;
        case TOKEN_DEFAULT: i = Code_Phase3_Default(p, i, node); break;
        case TOKEN_VAR: i = Code_Phase3_Var(p, i, node); break;
        case TOKEN_GLOBALVAR: i = Code_Phase3_GlobalVar(p, i, node); break;
        // Only a semicolon where a statement should start makes an empty node; the further ones
        // after a statement leave no trace in the tree.
        case TOKEN_SEMICOLON:
            node->kind = NODE_EMPTY;
            node->position = p.Position(i);
            ++i;
            break;
        case TOKEN_END: p.Fail(i, "Unexpected end of code reached."); break;
        // Symbols that cannot start a statement, such as a stray else or until, also come here and
        // fail in the expression rules.
        default: i = Code_Phase3_Assignment(p, i, node); break;
    }
    --p.depth;
    if (p.Failed()) return i;
    while (p.Kind(i) == TOKEN_SEMICOLON) ++i;
    return i;
}

void Begin(Parser& p, const CCode* code, const Code_SymbolList* symbols, Code_Node* root) {
    // The flag is shared script state and Failed() reads it, so an error left from before would
    // stop every rule at once.
    Script_State.error.recorded = false;
    p.code = code;
    p.list = symbols;
    p.symbols = symbols->symbols;
    p.count = symbols->count;
    p.depth = 0;
    p.height = 0;
    p.constructCount = 0;
    Code_NodeInit(root, p.Position(0));
}

}  // namespace

// Between calls i is the index of the next statement's first symbol.
struct Code_ProgramParser::State {
    Parser p;
    int32_t i = 0;
    bool inBlock = false;  // the program is one block: its statements, up to its closing brace
    bool done = false;
};

// Sets up the root without parsing any statement. Outer braces add no node and no nesting level:
// both { a = 1; } and a = 1; give a root block with the assignment as its child.
Code_ProgramParser::Code_ProgramParser(const CCode* code, const Code_SymbolList* symbols, Code_Node* root)
    : m_state(new State) {
    State& s = *m_state;
    Begin(s.p, code, symbols, root);
    if (s.p.Kind(0) == TOKEN_END) {
        root->kind = NODE_EMPTY_PROGRAM;
        s.done = true;
    } else if (s.p.Kind(0) == TOKEN_BEGIN) {
        root->kind = NODE_BLOCK;
        root->position = s.p.Position(1);
        s.i = 1;
        s.inBlock = true;
    } else {
        root->kind = NODE_BLOCK;
    }
}

Code_ProgramParser::~Code_ProgramParser() { delete m_state; }

// Call it before every Parse and go on until it answers false, because the checks at the program's
// end are made here: a missing closing brace is only reported by that last call.
bool Code_ProgramParser::More() {
    State& s = *m_state;
    Parser& p = s.p;
    if (s.done || p.Failed()) return false;
    if (s.inBlock && p.Kind(s.i) == TOKEN_END_BLOCK) {
        s.done = true;
        // Nothing may follow the brace that closes the program, so { a = 1; } b = 2; fails at b,
        // and even a lone semicolon there is an error.
        if (p.Kind(s.i + 1) != TOKEN_END) p.Fail(s.i + 1, "Program ends before end of the code.");
        return false;
    }
    if (p.Kind(s.i) == TOKEN_END) {
        s.done = true;
        // The opener is symbol 0, since inBlock is set only when the program's first symbol is the
        // brace.
        if (s.inBlock) p.FailUnclosed(s.i, 0, "Symbol  } expected.");
        return false;
    }
    return true;
}

// The source offset at which the next statement starts, for the node the caller prepares for
// Parse.
int32_t Code_ProgramParser::Position() const { return m_state->p.Position(m_state->i); }

// Requires that More has just answered true. The node must be initialised but need not hang under
// the root, which is not touched here.
bool Code_ProgramParser::Parse(Code_Node* node) {
    State& s = *m_state;
    s.i = Code_Phase3_Statement(s.p, s.i, node);
    return !s.p.Failed();
}

bool Code_Phase3_ParseProgram(const CCode* code, const Code_SymbolList* symbols, Code_Node* root) {
    Code_ProgramParser parser(code, symbols, root);
    while (parser.More()) parser.Parse(Code_NodeAddChild(root, parser.Position()));
    // Parse's own result can be ignored in the loop because More stops at the first error. The
    // flag also covers an error that More itself reported.
    return !Script_State.error.recorded;
}

bool Code_Phase3_ParseExpression(const CCode* code, const Code_SymbolList* symbols, Code_Node* root) {
    Parser p;
    Begin(p, code, symbols, root);
    // Empty code is a valid expression and gives the constant 0.
    if (p.Kind(0) == TOKEN_END) {
        root->kind = NODE_CONSTANT;
        root->value.kind = VALUE_REAL;
        root->value.real = 0;
    } else {
        Code_Phase3_Expression(p, 0, root);
    }
    return !p.Failed();
}
