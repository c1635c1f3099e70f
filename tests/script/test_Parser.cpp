// Parser: source snippets to tree shapes (in a compact printed form), syntax
// errors with their texts and positions, the jump records for the generator,
// the nesting bound and linear growth on long programs.
#include "base/MemoryManager.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_Node.h"
#include "script/Code_Parser.h"
#include "script/Code_PostPass.h"
#include "script/Code_Symbols.h"
#include "script/Code_Variable.h"
#include "script/Variable_Main.h"

#include "support/CpuTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Shared with test_PostPass.cpp.
std::string CodeTest_PrintTree(const Code_Node* node, bool jumps = false);
// Result of one compile, copied into strings so that it outlives the tree and symbols it came
// from. Only one of tree and error is filled: tree stays empty on failure and error stays empty on
// success.
struct CodeTestCompile {
    bool ok;
    std::string tree;
    std::string error;  // the recorded text when !ok
};
// Takes one snippet through symbols, parse and, if postPass is set, the post pass, and returns the
// printed tree or the error text. The default for jumps belongs here only, since C++ forbids
// repeating it at the definition below.
CodeTestCompile CodeTest_Compile(const char* source, bool expression, bool postPass, bool jumps = false);
void CodeTest_RegisterNames();

namespace {

// Maps an operator code to one canonical spelling, so different source spellings print alike: :=
// comes out as =, <> as != and % as mod. Unary and binary plus and minus share 210 and 211; the
// node kind tells them apart. An unknown code gives "?", which makes the comparison fail visibly
// instead of crashing.
const char* OperatorText(int32_t op) {
    switch (op) {
        case 101: return "=";
        case 102: return "+=";
        case 103: return "-=";
        case 104: return "*=";
        case 105: return "/=";
        case 114: return "|=";
        case 115: return "&=";
        case 116: return "^=";
        case 201: return "&&";
        case 202: return "||";
        case 203: return "!";
        case 204: return "<";
        case 205: return "<=";
        case 206: return "==";
        case 207: return "!=";
        case 208: return ">=";
        case 209: return ">";
        case 210: return "+";
        case 211: return "-";
        case 212: return "*";
        case 213: return "/";
        case 214: return "div";
        case 215: return "mod";
        case 216: return "^^";
        case 217: return "|";
        case 218: return "&";
        case 219: return "^";
        case 220: return "~";
        case 221: return "<<";
        case 222: return ">>";
        default: return "?";
    }
}

// Seventeen significant digits tell any two different doubles apart. Whole numbers print without a
// point, but a value such as 0.1 prints as 0.10000000000000001, so expected trees should stick to
// exact binary fractions such as 0.5.
std::string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Prints the children from index from onwards by calling back into CodeTest_PrintTree, so the
// recursion is as deep as the tree. With nothing left to print it returns an empty string, which
// is why f0() prints with empty parentheses.
std::string Children(const Code_Node* node, int32_t from, const char* separator, bool jumps) {
    std::string out;
    for (int32_t i = from; i < node->childCount; ++i) {
        if (i > from) out += separator;
        out += CodeTest_PrintTree(&node->children[i], jumps);
    }
    return out;
}

// Falls back to "f#" and the id when the lookup fails or yields no name, so a wrong id shows up in
// the printed tree.
std::string FunctionName(int32_t id) {
    const char* name = nullptr;
    if (Code_Function_GetInfo(id, &name, nullptr, nullptr) && name != nullptr) return name;
    return "f#" + std::to_string(id);
}

// Child 0 of a variable node is not a subscript, so printing starts at child 1. A node with one
// child gets no brackets at all, which is why a[] prints as plain a.
std::string Indices(const Code_Node* node, bool jumps) {
    return node->childCount > 1 ? "[" + Children(node, 1, ",", jumps) + "]" : "";
}

// Appends <leaveCount:leaveTarget> only on request, so the shape tests need not spell out jump
// records.
std::string Jump(const char* name, const Code_Node* node, bool jumps) {
    std::string out = name;
    if (jumps) out += "<" + std::to_string(node->leaveCount) + ":" + std::to_string(node->leaveTarget) + ">";
    return out;
}

}  // namespace

// The meaning of a node's type field depends on its kind: a function id for 6, a variable id for 7
// and 8, an operator code for 101, 1010 and 1011. Statement blocks print in braces and operators
// in parentheses, so the grouping the parser chose is visible in the text.
std::string CodeTest_PrintTree(const Code_Node* n, bool jumps) {
    switch (n->kind) {
        case -2: return "<empty>";
        case -1: return "<;>";
        case 5:
            // The quotes keep the string '1' distinct from the number 1. A null text pointer
            // prints as '' because building a std::string from null is undefined.
            if (n->value.Kind() == VALUE_STRING) return "'" + std::string(n->value.text ? n->value.text : "") + "'";
            return Real(n->value.real);
        case 6: return FunctionName(n->type) + "(" + Children(n, 0, ",", jumps) + ")";
        case 7: {
            // Child 0 is the expression in front of the dot, so a.b.c is a variable c whose child
            // 0 is the variable b, whose own child 0 is a.
            const Code_Node* instance = &n->children[0];
            // A bare name carries the constant -6 as its instance. It is left out of the print, so
            // x reads as x and not as -6.x, while any other instance, constant or not, is shown.
            const bool plain = instance->kind == 5 && instance->value.Kind() == VALUE_REAL &&
                               instance->value.real == -6;
            return (plain ? "" : CodeTest_PrintTree(instance, jumps) + ".") + Code_Variable_Name(n->type) +
                   Indices(n, jumps);
        }
        // Here the instance is a number stored in the node and prints after an @, which keeps this
        // kind distinct from kind 7 in expected trees. Subscripts still begin at child 1.
        case 8: return std::string(Code_Variable_Name(n->type)) + "@" + std::to_string(n->instance) + Indices(n, jumps);
        case 13: return "if(" + Children(n, 0, ",", jumps) + ")";
        case 16: return "while(" + Children(n, 0, ",", jumps) + ")";
        case 17: return "do(" + Children(n, 0, ",", jumps) + ")";
        case 18: return "for(" + Children(n, 0, ",", jumps) + ")";
        case 20: return "repeat(" + Children(n, 0, ",", jumps) + ")";
        case 21: return Jump("exit", n, jumps);
        case 22: return Jump("break", n, jumps);
        case 23: return Jump("continue", n, jumps);
        case 24: return "with(" + Children(n, 0, ",", jumps) + ")";
        case 25: return Jump("return", n, jumps) + "(" + Children(n, 0, ",", jumps) + ")";
        // Child 0 is the value switched on. Labels and statements follow as one flat list of
        // siblings, so a case does not own the statements after it.
        case 26: return "switch(" + CodeTest_PrintTree(&n->children[0], jumps) + ":" + Children(n, 1, "; ", jumps) + ")";
        case 27: return "case(" + Children(n, 0, ",", jumps) + ")";
        case 28: return "default";
        case 31: return "ccase(" + Children(n, 0, ",", jumps) + ")";
        case 29:
        case 30: {
            // Both declarations hold one child per declared name, and only the variable id in its
            // type field is printed.
            std::string out = n->kind == 29 ? "var(" : "globalvar(";
            for (int32_t i = 0; i < n->childCount; ++i)
                out += (i ? "," : "") + std::string(Code_Variable_Name(n->children[i].type));
            return out + ")";
        }
        case 101:
            return CodeTest_PrintTree(&n->children[0], jumps) + " " + OperatorText(n->type) + " " +
                   CodeTest_PrintTree(&n->children[1], jumps);
        case 1000: return "{" + Children(n, 0, "; ", jumps) + "}";
        // Unary results are parenthesised too, so -a*b prints as ((-a) * b) and shows that the
        // minus binds tighter than the product.
        case 1010: return "(" + std::string(OperatorText(n->type)) + CodeTest_PrintTree(&n->children[0], jumps) + ")";
        case 1011:
            return "(" + CodeTest_PrintTree(&n->children[0], jumps) + " " + OperatorText(n->type) + " " +
                   CodeTest_PrintTree(&n->children[1], jumps) + ")";
        // A kind this printer does not know prints its number, so a new node kind fails a test
        // with a readable message.
        default: return "<kind " + std::to_string(n->kind) + ">";
    }
}

namespace {

// These stand behind the registered test names so that snippets can refer to them; they ignore
// their arguments and write no result.
void NoHandler(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}
bool NoGetter(CGameInstance*, int32_t, CValue*) { return true; }

}  // namespace

// Each name is looked up before it is added, because the tables are shared by all tests in the
// process and this runs on every compile. The last argument is the argument count: f0 takes none,
// f2 exactly two, and -1 lets fany take a varying number.
void CodeTest_RegisterNames() {
    int32_t id = -1;
    if (!Code_Function_Find("f0", &id)) Code_Function_Add("f0", NoHandler, 0);
    if (!Code_Function_Find("f2", &id)) Code_Function_Add("f2", NoHandler, 2);
    if (!Code_Function_Find("fany", &id)) Code_Function_Add("fany", NoHandler, -1);
    if (Variable_BuiltIn_Find("parsertest_builtin") < 0) Variable_BuiltIn_Add("parsertest_builtin", NoGetter, nullptr);
}

CodeTestCompile CodeTest_Compile(const char* source, bool expression, bool postPass, bool jumps) {
    CodeTest_RegisterNames();
    // All three stages work on this one object, and its expression flag must agree with the parse
    // entry point chosen below.
    CCode code(source, expression);
    Code_SymbolList symbols{};
    Code_Node root{};
    CodeTestCompile result{};
    // The && chain stops at the first stage that fails, so a later stage never runs on the output
    // of a failed one, and the error text read afterwards is the one that stage recorded.
    result.ok = Code_Phase2_Symbols(&code, &symbols) &&
                (expression ? Code_Phase3_ParseExpression(&code, &symbols, &root)
                            : Code_Phase3_ParseProgram(&code, &symbols, &root)) &&
                (!postPass || Code_Phase4_Process(&code, &root));
    if (result.ok)
        result.tree = CodeTest_PrintTree(&root, jumps);
    else if (Script_State.error.text != nullptr)
        result.error = Script_State.error.text;
    // Runs after failures as well, since a failed parse leaves a partial tree behind. The
    // zero-initialised root and symbols make these calls valid even when the first stage stops
    // early. The printed tree is already a separate string by now.
    Code_FreeTree(&root, false);
    Code_Phase2_FreeSymbols(&symbols);
    return result;
}

namespace {

struct ShapeCase {
    const char* source;
    const char* tree;
};

// Compiles without the post pass, so the expected text describes what the parser alone builds. The
// checks are EXPECT, so one bad row does not hide the rest, and the trace names the source of the
// failing row.
void ExpectShapes(const ShapeCase* cases, size_t count, bool expression, bool jumps = false) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].source);
        const CodeTestCompile c = CodeTest_Compile(cases[i].source, expression, false, jumps);
        EXPECT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.tree, cases[i].tree);
    }
}

TEST(Parser, StatementShapes) {
    // Separators between statements are optional, and so are commas between var names. Only the
    // first = of a statement assigns: x = y = z stores the comparison y = z. A leading semicolon
    // leaves a <;> node, while extra ones after a statement vanish. One trailing comma in a call
    // adds no argument, so fany(1, 'two',) has two.
    const ShapeCase cases[] = {
        {"", "<empty>"},
        {"  // only a comment\n /* and another */", "<empty>"},
        {"x = y = z", "{x = (y = z)}"},
        {"x := 1; y += 2 z -= 3 w *= 4; v /= 5; a |= 6 b &= 7 c ^= 8",
         "{x = 1; y += 2; z -= 3; w *= 4; v /= 5; a |= 6; b &= 7; c ^= 8}"},
        {"if a = b c = d", "{if((a = b),c = d)}"},
        {"if a then b = 1 else if c d = 2 else e = 3", "{if(a,b = 1,if(c,d = 2,e = 3))}"},
        {"var a b, c; globalvar g1, g2", "{var(a,b,c); globalvar(g1,g2)}"},
        {"for (i = 0 i < 3 i += 1) x = i", "{for(i = 0,(i < 3),i += 1,x = i)}"},
        {"for (i = 0; i < 3; i += 1) {x = i}", "{for(i = 0,(i < 3),i += 1,{x = i})}"},
        {"repeat 3 x += 1", "{repeat(3,x += 1)}"},
        {"while a do b = 1", "{while(a,b = 1)}"},
        {"do x += 1 until x > 3", "{do(x += 1,(x > 3))}"},
        {"with (a) do y = 1", "{with(a,y = 1)}"},
        {"return a + 1; exit", "{return((a + 1)); exit}"},
        {"switch (x) { case 1: a = 1; break; default: b = 2 }", "{switch(x:case(1); a = 1; break; default; b = 2)}"},
        {"case 2: default:", "{case(2); default}"},
        {"{ a = 1 }", "{a = 1}"},
        {"begin ; a = 1;;; end", "{<;>; a = 1}"},
        {"; a = 1", "{<;>; a = 1}"},
        {"f0() fany(1, 'two',) f2(a, b)", "{f0(); fany(1,'two'); f2(a,b)}"},
        {"a[] = 1; b[i] = 2; c[i, j + 1] = 3; f2(1, 2,)", "{a = 1; b[i] = 2; c[i,(j + 1)] = 3; f2(1,2)}"},
        {"a.b.c = 1; (a).b[i] = 2", "{a.b.c = 1; a.b[i] = 2}"},
        {"a = fany(1).b", "{a = fany(1).b}"},
    };
    ExpectShapes(cases, std::size(cases), false);
}

TEST(Parser, ExpressionShapes) {
    // Operators of equal rank group from the left, and != ranks with <= and >=, unlike in C. In 1
    // + 2 * 3 << 1 | 4 = 5 the product binds first, then the sum, the shift, the bitwise or and
    // last the comparison. An empty expression yields 0, and text after a complete expression is
    // ignored: 1 + 2 3 + 4 gives (1 + 2).
    const ShapeCase cases[] = {
        {"", "0"},
        {"!a == b", "((!a) == b)"},
        {"a - b - c", "((a - b) - c)"},
        {"1 < 2 < 3", "((1 < 2) < 3)"},
        {"-a.b", "(-a.b)"},
        {"-a*b", "((-a) * b)"},
        {"not a and b or c xor d", "((((!a) && b) || c) ^^ d)"},
        {"1 + 2 * 3 << 1 | 4 = 5", "((((1 + (2 * 3)) << 1) | 4) = 5)"},
        {"a <> b != c <= d >= e", "((((a != b) != c) <= d) >= e)"},
        {"a div b mod c % d / e", "((((a div b) mod c) mod d) / e)"},
        {"~a & b ^ c", "(((~a) & b) ^ c)"},
        {"+(a >> 1)", "(+(a >> 1))"},
        {"1 + 2 3 + 4", "(1 + 2)"},
        {"'s' + \"t\"", "('s' + 't')"},
        {"$10 + 0.5", "(16 + 0.5)"},
    };
    ExpectShapes(cases, std::size(cases), true);
}

// Positions in nodes are 0-based offsets into the source, whereas error texts count from 1.
// Compiles by hand because CodeTest_Compile hands back only text.
TEST(Parser, NodePositions) {
    CodeTest_RegisterNames();
    CCode code("if x { y = (a + b) }", false);
    Code_SymbolList symbols{};
    Code_Node root{};
    // ASSERT rather than EXPECT, because the lines below index into children that exist only after
    // a successful parse.
    ASSERT_TRUE(Code_Phase2_Symbols(&code, &symbols));
    ASSERT_TRUE(Code_Phase3_ParseProgram(&code, &symbols, &root));
    EXPECT_EQ(root.position, 0);
    const Code_Node& ifNode = root.children[0];
    EXPECT_EQ(ifNode.position, 3);  // the symbol after the keyword
    const Code_Node& block = ifNode.children[1];
    EXPECT_EQ(block.position, 7);  // the symbol after the brace
    const Code_Node& assign = block.children[0];
    // The same offset as the block, since a block takes the position of its first inner symbol,
    // here the y.
    EXPECT_EQ(assign.position, 7);
    EXPECT_EQ(assign.children[1].position, 12);  // a + b starts at a
    // Child 1 of a binary node is its right operand, the b at offset 16.
    EXPECT_EQ(assign.children[1].children[1].position, 16);
    Code_FreeTree(&root, false);
    Code_Phase2_FreeSymbols(&symbols);
}

struct ErrorCase {
    const char* source;
    int32_t column;  // 1-based, as the recorded text gives it
    const char* message;
};

// Where a bracket is still open when the source ends, the column points at the opening bracket:
// f2(1 reports 3. Where a wrong symbol follows, it points at that symbol: a[1 2] reports 5. Where
// an operand or statement is missing at the end, it is one past the last character: if a reports
// 5.
TEST(Parser, SyntaxErrors) {
    std::string args17 = "a = fany(";
    // Sixteen arguments with commas plus the closing one make 17. A wrong count is reported at the
    // closing parenthesis, which is the last character, so the expected column equals the length:
    // 9 + 32 + 2 = 43.
    for (int i = 0; i < 16; ++i) args17 += "1,";
    args17 += "1)";
    const ErrorCase cases[] = {
        {"{ a = 1 } b = 2", 11, "Program ends before end of the code."},
        {"{ a = 1 };", 10, "Program ends before end of the code."},
        {"if a", 5, "Unexpected end of code reached."},
        {"a = 1; {", 8, "Symbol  } expected."},
        {"switch x a = 1", 10, "Symbol {  expected."},
        {"switch x { case 1: a = 1", 10, "Symbol  } expected."},
        {"for i = 0", 5, "Symbol ( expected."},
        {"for (i = 0; i < 1; i += 1 x = 1", 27, "Symbol ) expected."},
        {"case 1 a = 1", 8, "Symbol : expected."},
        {"default a", 9, "Symbol : expected."},
        {"do a = 1 b = 2", 10, "Keyword until expected."},
        {"5 = 3", 3, "Variable name expected."},
        {"f0() + 1", 9, "Variable name expected."},
        {"a + 1", 3, "Assignment operator expected."},
        {"a.'s' = 1", 4, "Variable name expected."},
        {"var parsertest_builtin", 5, "Cannot redeclare a builtin variable."},
        {"var a = 1", 7, "Unexpected symbol in expression."},
        {"a[1,2,3] = 0", 10, "Only 1- and 2-dimensional arrays are supported."},
        {"a[1 2] = 0", 5, "Symbol , or ] expected."},
        {"a = b[1", 6, "Symbol ] expected."},
        {"f2(1 2)", 6, "Symbol , or ) expected."},
        {"f2(1", 3, "Symbol ) expected."},
        {"f2(1)", 5, "Wrong number of arguments to function or script."},
        {"f2(1,2,3)", 9, "Wrong number of arguments to function or script."},
        {"f0(1)", 5, "Wrong number of arguments to function or script."},
        {args17.c_str(), static_cast<int32_t>(args17.size()), "Wrong number of arguments to function or script."},
        {"a = (1", 5, "Symbol ) expected."},
        {"a = )", 5, "Unexpected symbol in expression."},
        {"a = 1 +", 8, "Unexpected symbol in expression."},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        const CodeTestCompile r = CodeTest_Compile(c.source, false, false);
        EXPECT_FALSE(r.ok);
        // Compares the whole text, including the echoed source and line number. Each snippet is a
        // single line, so the line is 1 and the source appears unchanged.
        EXPECT_EQ(r.error, std::string("Error in code at line 1:\n   ") + c.source + "\n\nat position " +
                               std::to_string(c.column) + ": " + c.message);
    }
}

// The accepted side of the limit; the 17-argument row in SyntaxErrors covers the rejected side.
TEST(Parser, SixteenArgumentsAreAccepted) {
    const CodeTestCompile r = CodeTest_Compile("fany(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", false, false);
    EXPECT_TRUE(r.ok) << r.error;
}

// leaveCount counts the enclosing repeat, with and switch constructs crossed on the way to the
// target, not the target itself. In while, repeat, with, switch around an exit the count is 3,
// because while and do add nothing. A break inside a switch targets that switch and so leaves 0,
// while a continue passes through it and leaves 1.
TEST(Parser, JumpsRecordWhatTheyLeave) {
    // <leaveCount:target kind>; 16 while, 17 do, 18 for, 20 repeat, 24 with,
    // 26 switch, 0 end of code, -1 nowhere.
    const ShapeCase cases[] = {
        {"continue; break; exit", "{continue<0:-1>; break<0:-1>; exit<0:0>}"},
        {"while a switch b { case 1: continue; break }",
         "{while(a,switch(b:case(1); continue<1:16>; break<0:26>))}"},
        {"do switch b { default: continue } until c", "{do(switch(b:default; continue<1:17>),c)}"},
        {"for (i = 0; i < 1; i += 1) switch b { default: continue }",
         "{for(i = 0,(i < 1),i += 1,switch(b:default; continue<1:18>))}"},
        {"repeat 3 switch b { default: continue }", "{repeat(3,switch(b:default; continue<1:20>))}"},
        {"with (a) switch b { default: switch c { default: continue } }",
         "{with(a,switch(b:default; switch(c:default; continue<2:24>)))}"},
        {"repeat 2 { switch x { default: break } continue }",
         "{repeat(2,{switch(x:default; break<0:26>); continue<0:20>})}"},
        {"while a repeat 2 with (o) switch x { default: exit }",
         "{while(a,repeat(2,with(o,switch(x:default; exit<3:0>))))}"},
        {"do switch x { default: return 1 } until 1", "{do(switch(x:default; return<1:0>(1)),1)}"},
        {"switch x { default: continue }", "{switch(x:default; continue<0:-1>)}"},
        {"with (a) break; repeat 1 break", "{with(a,break<0:24>); repeat(1,break<0:20>)}"},
    };
    ExpectShapes(cases, std::size(cases), false, true);
}

// Each source reaches deep nesting by a different construct, so each recursive route through the
// parser has to hit the bound and report an error before the stack runs out.
TEST(Parser, NestingIsBounded) {
    const int depth = 100000;
    // The brackets balance, so depth is the only thing wrong with the source and no other syntax
    // error can be reported first.
    const std::string parens = "a = " + std::string(depth, '(') + "1" + std::string(depth, ')');
    const std::string unary = "a = " + std::string(depth, '-') + "1";
    const std::string blocks = std::string(depth, '{') + std::string(depth, '}');
    std::string ifs;
    for (int i = 0; i < depth; ++i) ifs += "if a ";
    ifs += "b = 1";
    std::string calls = "a = ";
    // The innermost call has no arguments, which fany accepts, so the argument count cannot cause
    // the failure.
    for (int i = 0; i < depth; ++i) calls += "fany(";
    calls += std::string(depth, ')');
    std::string indices = "a = ";
    for (int i = 0; i < depth; ++i) indices += "b[";
    indices += "0" + std::string(depth, ']');
    std::string dots = "a = b";
    // No brackets are involved, yet the tree still deepens, because each dot wraps everything
    // before it as the instance of the next variable.
    for (int i = 0; i < depth; ++i) dots += ".b";
    for (const std::string* source : std::initializer_list<const std::string*>{&parens, &unary, &blocks, &ifs, &calls, &indices, &dots}) {
        // The sources run to hundreds of thousands of characters, so the trace and the message
        // below show only the start.
        SCOPED_TRACE(source->substr(0, 20));
        const CodeTestCompile r = CodeTest_Compile(source->c_str(), false, false);
        EXPECT_FALSE(r.ok);
        // Searches for the message alone, since the position depends on where the bound lies and
        // this test does not fix it.
        EXPECT_NE(r.error.find(": too deeply nested"), std::string::npos) << r.error.substr(0, 200);
    }
}

// Holds the bound from the other side: these must pass the parser and also the post pass, the
// printer and the release of the tree.
TEST(Parser, ModerateNestingIsAccepted) {
    const int depth = 200;
    const std::string parens = "a = " + std::string(depth, '(') + "1" + std::string(depth, ')');
    const std::string blocks = std::string(depth, '{') + "a = 1" + std::string(depth, '}');
    std::string sum = "a = b";
    // Sums group from the left, so 900 additions build a tree about 900 levels deep although the
    // source has no nesting.
    for (int i = 0; i < 900; ++i) sum += " + b";
    for (const std::string* source : std::initializer_list<const std::string*>{&parens, &blocks, &sum}) {
        const CodeTestCompile r = CodeTest_Compile(source->c_str(), false, true);
        EXPECT_TRUE(r.ok) << r.error.substr(0, 200);
    }
}

TEST(Parser, LongProgramsCompileInLinearTime) {
    // Repeats one statement, so the work per statement is constant and only the length varies. It
    // holds a call, a product and a sum to exercise more than plain assignment.
    auto source = [](int statements) {
        std::string text;
        for (int i = 0; i < statements; ++i) text += "x = fany(y, 1) + z * 2;\n";
        return text;
    };
    const std::string small = source(12500), large = source(50000);
    // The check inside the timed lambda matters: a compile that failed early would look fast and
    // could pass the ratio test. The time also covers printing and freeing the tree, so those have
    // to stay linear too.
    const double smallSeconds = LeastCpuSeconds([&] { EXPECT_TRUE(CodeTest_Compile(small.c_str(), false, true).ok); });
    const double largeSeconds = LeastCpuSeconds([&] { EXPECT_TRUE(CodeTest_Compile(large.c_str(), false, true).ok); });
    // Four times the input: a linear compile takes about four times as long,
    // a quadratic pass sixteen.
    EXPECT_LT(largeSeconds, smallSeconds * 8) << smallSeconds << " s, then " << largeSeconds << " s";
}

TEST(Parser, TreesAreReleasedCompletely) {
    // Mixes string constants, subscripts, calls, nested blocks and dotted names, so that nodes
    // owning children and nodes owning text both have to be released.
    const char* source =
        "var a; a = 's' + b[1, 2]; if x { switch y { case 'k': z = f2(1, 'q'); default: exit } } "
        "with (o) repeat 3 do c.d.e += -1 until c";
    // The first round warms the lexer buffer, the tables and the error text.
    for (int round = 0; round < 2; ++round) {
        // Taken at the start of each round and compared at its end, so blocks held since earlier
        // tests do not matter.
        const uint32_t blocks = MemoryManager_Totals.blocks.load();
        EXPECT_TRUE(CodeTest_Compile(source, false, true).ok);
        EXPECT_FALSE(CodeTest_Compile("a = (((b", false, false).ok);  // a failed parse keeps a partial tree
        // Only the second round is compared, since buffers kept after first use would otherwise
        // count as leaks.
        if (round == 1) {
            EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
        }
    }
}

// The original tree is freed before the copy is printed, so a child array or string shared between
// the two would show up as damaged text or a double release.
TEST(Parser, CopyNodeIsDeep) {
    CodeTest_RegisterNames();
    CCode code("a = 'text' + b[1]", false);
    Code_SymbolList symbols{};
    Code_Node root{};
    ASSERT_TRUE(Code_Phase2_Symbols(&code, &symbols));
    ASSERT_TRUE(Code_Phase3_ParseProgram(&code, &symbols, &root));
    Code_Node copy;
    Code_Phase3_CopyNode(&copy, &root);
    const std::string before = CodeTest_PrintTree(&root);
    Code_FreeTree(&root, false);
    EXPECT_EQ(CodeTest_PrintTree(&copy), before);
    // Checks the reference text itself; without this, two equally wrong or empty prints would pass
    // the comparison above.
    EXPECT_EQ(before, "{a = ('text' + b[1])}");
    // The copy owns its nodes and strings and needs its own release, separate from that of the
    // original.
    Code_FreeTree(&copy, false);
    Code_Phase2_FreeSymbols(&symbols);
}

}  // namespace
