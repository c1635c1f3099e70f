// Post-pass: locals, simple variables, constant case labels, and the table of
// constant operators with their errors.
#include "script/Code.h"
#include "script/Code_Constant.h"
#include "script/Code_Error.h"
#include "script/Code_PostPass.h"

#include <gtest/gtest.h>

#include <string>

// Compiles short script sources with the post-pass switched on and compares the printed tree, or
// the exact error text, with a table of expected strings. Folded constants, variable owners and
// case labels are thus checked through the tree's printed form, where a name is followed by @ and
// its instance number. One test skips the compiler and calls the operator functions directly, to
// look at the operand values after a failure. The constant table and Script_State outlive a single
// test, so tests add constants only when absent and reset the error flag before reusing it.
std::string CodeTest_PrintTree(const Code_Node* node, bool jumps = false);
struct CodeTestCompile {
    bool ok;
    std::string tree;
    std::string error;
};
// With expression true the source is one expression and its tree prints bare; with false it is a
// statement list and the tree prints inside braces.
CodeTestCompile CodeTest_Compile(const char* source, bool expression, bool postPass, bool jumps = false);

namespace {

struct FoldCase {
    const char* source;
    const char* folded;
};

TEST(PostPass, FoldsConstantOperators) {
    const FoldCase cases[] = {
        {"2+3*4", "14"},
        {"-(5)", "-5"},
        {"-0", "-0"},
        {"+3", "3"},
        {"!0", "1"},
        {"!0.5", "0"},
        {"!0.4999", "1"},
        {"~0", "-1"},
        {"~2.5", "-3"},
        {"7 div 2", "3"},
        {"-7 div 2", "-3"},
        {"7.9 div 2.9", "3"},
        {"-2147483648 div -1", "2147483648"},
        {"7 mod 2.5", "2"},
        {"-7 mod 3", "-1"},
        {"100000000000000000000 mod 3", "1"},
        {"1 / 4", "0.25"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"5 - 7", "-2"},
        {"3 * 'ab'", "'ababab'"},
        {"2.5 * 'ab'", "'abab'"},
        {"0 * 'ab'", "''"},
        {"-1 * 'ab'", "''"},
        {"'a' + 'b'", "'ab'"},
        {"'' + ''", "''"},
        {"1 << 33", "2"},
        {"-8 >> 1", "-4"},
        {"1 << 31", "-2147483648"},
        {"2.5 | 0", "2"},
        {"3.5 | 0", "4"},
        {"5 & 3", "1"},
        {"5 ^ 3", "6"},
        {"1 = 1", "1"},
        {"1 == 2", "0"},
        {"1 != 1", "0"},
        {"1 <> 2", "1"},
        {"1 < 2", "1"},
        {"2 <= 2", "1"},
        {"1 >= 2", "0"},
        {"3 > 2", "1"},
        {"'abc' < 'abd'", "1"},
        {"'b' > 'abc'", "1"},
        {"'\xC3\xA9' > 'z'", "1"},
        {"'' == ''", "1"},
        {"0.5 && 1", "1"},
        {"0.49 && 1", "0"},
        {"0.49 || 0.5", "1"},
        {"1 ^^ 1", "0"},
        {"1 ^^ 0", "1"},
        {"1 < 2 < 3", "1"},
        {"a + 2 * 3", "(a@-6 + 6)"},
        {"a + 2 + 3", "((a@-6 + 2) + 3)"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.source);
        const CodeTestCompile r = CodeTest_Compile(c.source, true, true);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.tree, c.folded);
    }
}

// column counts from 1. For a binary operator it points at the right operand, and for a text one
// past its opening quote: in 1 + 'a' the quote is character 5 and the expected column is 6.
struct FoldError {
    const char* source;
    int32_t column;
    const char* message;
};

TEST(PostPass, FoldingErrors) {
    const FoldError cases[] = {
        {"1/0", 3, "Division by 0."},
        {"5 div 0.5", 7, "Division by 0."},
        {"5 mod 0", 7, "Modulo by 0."},
        {"'ab' * 3", 8, "Wrong type of arguments to *."},
        {"'s' - 1", 7, "Wrong type of arguments to -."},
        {"1 + 'a'", 6, "Wrong type of arguments to +."},
        {"1 = 'a'", 6, "Cannot compare arguments."},
        {"'a' < 1", 7, "Cannot compare arguments."},
        {"-'a'", 3, "Wrong type of arguments to unary operator."},
        {"!'a'", 3, "Wrong type of arguments to unary operator."},
        {"'a' && 1", 8, "Wrong type of arguments for &&."},
        {"1 || 'a'", 7, "Wrong type of arguments for ||."},
        {"'a' ^^ 1", 8, "Wrong type of arguments for ^^."},
        {"'a' / 1", 7, "Wrong type of arguments to /."},
        {"'a' div 1", 9, "Wrong type of arguments to div."},
        {"'a' mod 1", 9, "Wrong type of arguments to mod."},
        {"'a' | 1", 7, "Wrong type of arguments for |."},
        {"'a' & 1", 7, "Wrong type of arguments for &."},
        {"'a' ^ 1", 7, "Wrong type of arguments for ^."},
        {"'a' << 1", 8, "Wrong type of arguments for <<."},
        {"'a' >> 1", 8, "Wrong type of arguments for >>."},
        {"'s'.x", 2, "Left hand side must be a real value."},
        {"a + (1 / 0)", 10, "Division by 0."},
    };
    for (const FoldError& c : cases) {
        SCOPED_TRACE(c.source);
        const CodeTestCompile r = CodeTest_Compile(c.source, true, true);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, std::string("Error in expression: ") + c.source + "\n position " +
                               std::to_string(c.column) + ": " + c.message);
    }
}

// The operators write their result into the left operand, so a failing one must leave its kind and
// its value 5 as they were.
TEST(PostPass, OperatorsLeaveTheLeftValueOnFailure) {
    CCode code("x", true);
    CValue left{};
    left.kind = VALUE_REAL;
    left.real = 5;
    // real is never assigned: the braces leave it zero, which is what makes the division and
    // modulo cases fail.
    CValue right{};
    right.kind = VALUE_REAL;
    const struct {
        int32_t op;
        const char* message;
    } cases[] = {{213, "Division by 0."}, {214, "Division by 0."}, {215, "Modulo by 0."},
                 {999, "Internal error: unknown binary operator."}};
    for (const auto& c : cases) {
        // Cleared before each call, because the text compared below has to come from this case and
        // not from the previous one.
        Script_State.error.recorded = false;
        EXPECT_FALSE(Code_Operator_Binary(&code, 0, c.op, &left, &right));
        EXPECT_EQ(left.Kind(), VALUE_REAL);
        EXPECT_EQ(left.real, 5);
        EXPECT_EQ(Script_State.error.text, std::string("Error in expression: x\n position 1: ") + c.message);
    }
    Script_State.error.recorded = false;
    EXPECT_FALSE(Code_Operator_Unary(&code, 0, 999, &left));
    EXPECT_EQ(Script_State.error.text, std::string("Error in expression: x\n position 1: Internal error: unknown unary operator."));
    // Comparisons make a string left operand real.
    CValue text{};
    text.kind = VALUE_STRING;
    text.text = nullptr;
    CValue empty{};
    // Both operands are now strings with a null text pointer, and the comparison must accept that
    // and answer 1.
    CValue::Copy(&empty, &text);
    Script_State.error.recorded = false;
    ASSERT_TRUE(Code_Operator_Binary(&code, 0, 206, &text, &empty));
    EXPECT_EQ(text.Kind(), VALUE_REAL);
    EXPECT_EQ(text.real, 1);
}

TEST(PostPass, VariablesBecomeLocalOrSimple) {
    CValue probe{};
    // The names must be known constants before compiling, or global.x could not fold to x@-5.
    // Finding first avoids adding a name that another test has already registered.
    if (!Code_Constant_Find("global", &probe)) Code_Constant_AddReal("global", -5);
    if (!Code_Constant_Find("other", &probe)) Code_Constant_AddReal("other", -2);
    if (!Code_Constant_Find("self", &probe)) Code_Constant_AddReal("self", -1);
    CValue::Free(&probe);
    // A var takes effect from its place in the source onwards, even out of a nested block: a is
    // @-6 before it and @-7 after. A globalvar name stays @-6. Real owners round with ties to
    // even, so 2.5.x gives x@2 and 3.5.x gives x@4. Labels are folded before they are sorted,
    // which turns 1 + 1 into ccase(2), while y remains a plain case.
    const FoldCase cases[] = {
        {"var a; a = 1", "{var(a); a@-7 = 1}"},
        {"a = 1; var a; a = 2", "{a@-6 = 1; var(a); a@-7 = 2}"},
        {"if c { var a } a = a + 1", "{if(c@-6,{var(a)}); a@-7 = (a@-7 + 1)}"},
        {"globalvar g; g = 1", "{globalvar(g); g@-6 = 1}"},
        {"global.x = 1; other.x = 2; self.x = 3", "{x@-5 = 1; x@-2 = 2; x@-1 = 3}"},
        {"2.5.x = 1; 3.5.x = 1; (100001).x = 1", "{x@2 = 1; x@4 = 1; x@100001 = 1}"},
        {"a[2] = 1; var b; b[1] = a.c", "{a[2] = 1; var(b); -7.b[1] = a@-6.c}"},
        {"x = 2 * 3", "{x@-6 = 6}"},
        {"switch x { case 1 + 1: case y: case 'k': }", "{switch(x@-6:ccase(2); case(y@-6); ccase('k'))}"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.source);
        const CodeTestCompile r = CodeTest_Compile(c.source, false, true);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.tree, c.folded);
    }
}

TEST(PostPass, LocalsTableTakesAnyNumberOfDeclarations) {
    // 12000 declarations (each one counts, repeats included), few distinct
    // names, so the shared variable table stays small for other tests.
    std::string source = "var";
    // The index modulo 30 repeats each name 400 times.
    for (int i = 0; i < 12000; ++i) source += " postpass_local" + std::to_string(i % 30);
    source += "; postpass_local29 = postpass_local0";
    const CodeTestCompile r = CodeTest_Compile(source.c_str(), false, true);
    // The source runs to about 200,000 characters and an error message may quote it, so only the
    // start is shown.
    ASSERT_TRUE(r.ok) << r.error.substr(0, 200);
    EXPECT_NE(r.tree.find("; postpass_local29@-7 = postpass_local0@-7}"), std::string::npos);
    // The next code unit starts with an empty table.
    const CodeTestCompile next = CodeTest_Compile("postpass_local5 = 1", false, true);
    // This name was a local in the unit before; @-6 shows that the declaration did not carry over.
    EXPECT_EQ(next.tree, "{postpass_local5@-6 = 1}");
}

}  // namespace
