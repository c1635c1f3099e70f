// Binding the bytecode's variable, function and string references, the code
// table, and the debug-information file.
#include "GameFileBuilder.h"

#include "script/Code.h"
#include "script/VM_Strings.h"
#include "script/Variable_Main.h"

namespace {

void NoOp(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {}

class CodeRefsTest : public LoaderFixture {};

// Two entries; the variable chain runs forward across them and back again,
// the function chain through both calls.
TEST_F(CodeRefsTest, ChainsBindOperandsToIds) {
    FileBuilder b;
    const auto str = b.Strings({"first", "second", "hp", "unused", "scr_move", "point_distance", "text"});
    const uint32_t kNoIndex = VM_VAR_NO_INDEX, kImm = VM_VAR_INSTANCE_IMMEDIATE;
    // entry 0: push.v hp of the instance on the stack; call scr_move; pop.v hp
    // of the instance and index on the stack     entry 1: push.v hp; call
    // scr_move; push.s 6. hp occurrences in chain order: e0+4 -> e1+0 ->
    // e0+28 (distances cross the entry header)
    const uint32_t pushE = VM_Word(OP_PUSH, VMT_NONE, 0, 0xFFFF), pushZero = VM_Word(OP_PUSH, VMT_NONE, 0, 0);
    std::vector<uint32_t> c0 = {pushE, PushVar(), 0, CallWord(1), 0, pushE, pushZero, PopVar(), 0};
    std::vector<uint32_t> c1 = {PushVar(), 0, CallWord(0), 0, PushString(), 6};
    auto starts = b.Code({{str[0], c0}, {str[1], c1}});
    const int32_t e0to1 = int32_t(starts[1]) - int32_t(starts[0] + 4);
    b.SetU32(starts[0] + 8, VarOperand(kNoIndex, e0to1));
    b.SetU32(starts[1] + 4, VarOperand(kImm | kNoIndex, int32_t(starts[0] + 28) - int32_t(starts[1])));
    b.SetU32(starts[0] + 32, VarOperand(0, 0x0FFFFFFF));  // last: its distance is never followed
    b.SetU32(starts[0] + 16, uint32_t(starts[1] + 8 - (starts[0] + 12)));
    b.Refs("VARI", {{str[2], 3, starts[0] + 4}, {str[3], 0, 0}});
    b.Refs("FUNC", {{str[4], 2, starts[0] + 12}, {str[5], 0, 0}});
    b.Finish();

    // A script and a built-in of the same name: the script wins.
    Code_Function_Add("scr_move", NoOp, 1);
    Code_Function_Add("point_distance", NoOp, 4);
    Script_Add("scr_move", nullptr);
    ASSERT_TRUE(LoadBothOrLog(b));

    const int32_t hp = Code_Variable_Find("hp");
    ASSERT_GE(hp, kUserVariableIdBase);
    EXPECT_GE(Code_Variable_Find("unused"), kUserVariableIdBase) << "a count of 0 still makes the id";
    EXPECT_EQ(b.GetU32(starts[0] + 8), kNoIndex | uint32_t(hp));
    EXPECT_EQ(b.GetU32(starts[1] + 4), kImm | kNoIndex | uint32_t(hp)) << "the kind bits stay";
    EXPECT_EQ(b.GetU32(starts[0] + 32), uint32_t(hp));
    EXPECT_EQ(b.GetU32(starts[0] + 16), uint32_t(VM_SCRIPT_ID_BASE));
    EXPECT_EQ(b.GetU32(starts[1] + 12), uint32_t(VM_SCRIPT_ID_BASE));
    EXPECT_STREQ(VM_StringGet(b.GetU32(starts[1] + 20)), "text");
    EXPECT_EQ(Code_StringCount(), 7);
    EXPECT_EQ(Code_StringIdentity(6), str[6]);
    EXPECT_EQ(Code_StringIdentity(7), 0u);
}

TEST_F(CodeRefsTest, StringWalkFollowsOperandSizes) {
    FileBuilder b;
    const auto str = b.Strings({"code", "a"});
    // A string-typed word without the operand bit has no operand; an 8-byte
    // operand whose second word looks like push.s is skipped whole.
    const uint32_t noOperand = VM_Word(OP_POPZ, VMT_STRING, 0);
    const uint32_t pushD = VM_Word(OP_PUSH, VMT_DOUBLE, 0);
    auto starts = b.Code({{str[0], {PushString(), 1, noOperand, pushD, 0, PushString()}}});
    b.Finish();
    ASSERT_TRUE(LoadBothOrLog(b));
    EXPECT_EQ(b.GetU32(starts[0] + 4), str[1]);
    EXPECT_EQ(b.GetU32(starts[0] + 8), noOperand);
    EXPECT_EQ(b.GetU32(starts[0] + 20), PushString()) << "inside an 8-byte operand";
}

TEST_F(CodeRefsTest, CodeTableMakesCodeWithDebugInformation) {
    FileBuilder b;
    const auto str = b.Strings({"obj_player_Step_0", "x = 1"});
    auto starts = b.Code({{str[0], {VM_Word(OP_PUSH, VMT_INT, 0), 1, VM_Word(OP_POPZ, VMT_INT, 0)}}, {0, {}}});
    b.Finish();
    ASSERT_TRUE(LoadBothOrLog(b));
    ASSERT_EQ(Code_TableCount(), 2);

    // Debug file: sources and line tables by code index.
    FileBuilder d;
    const auto dstr = d.Strings({"x = 1;"});
    const uint32_t scpt = d.Begin("SCPT");
    d.U32(1);
    d.U32(scpt + 8);
    d.U32(dstr[0]);
    d.End(scpt);
    const uint32_t dbgi = d.Begin("DBGI");
    d.U32(1);
    d.U32(dbgi + 8);
    for (uint32_t w : {2u, 0u, 0u, 8u, 4u}) d.U32(w);
    d.End(dbgi);
    d.Chunk("ZZZZ", {1});
    d.Finish();
    ASSERT_TRUE(DebugInfo_Load(d.bytes.data(), uint32_t(d.bytes.size()))) << s_log;

    CCode* code = Code_FromGameCode(0, false);
    ASSERT_NE(code->bytecode, nullptr);
    EXPECT_EQ(code->bytecode->data, b.bytes.data() + starts[0]);
    EXPECT_EQ(code->bytecode->size, 12);
    EXPECT_STREQ(code->name, "obj_player_Step_0");
    EXPECT_STREQ(code->source, "x = 1;");
    ASSERT_NE(code->lineTable, nullptr);
    EXPECT_EQ(code->lineTable->size, 16);
    EXPECT_EQ(code->codeIndex, 0);
    EXPECT_FALSE(code->fromText);
    delete code;

    code = Code_FromGameCode(1, false);
    ASSERT_NE(code->bytecode, nullptr) << "an entry with no bytecode is still an entry";
    EXPECT_EQ(code->bytecode->size, 0);
    EXPECT_STREQ(code->name, "");
    delete code;
    for (int32_t index : {2, -1}) {
        CCode* none = Code_FromGameCode(index, false);
        EXPECT_EQ(none->bytecode, nullptr) << index;
        EXPECT_STREQ(none->source, "");
        delete none;
    }

    // A damaged debug file is ignored: code has no source and no line table.
    d.SetU32(dbgi + 8, 0x10000000);
    EXPECT_FALSE(DebugInfo_Load(d.bytes.data(), uint32_t(d.bytes.size())));
    EXPECT_TRUE(Logged("debug line table 0"));
    code = Code_FromGameCode(0, false);
    EXPECT_STREQ(code->source, "");
    EXPECT_EQ(code->lineTable, nullptr);
    delete code;
    d.SetU32(4, 3);
    EXPECT_FALSE(DebugInfo_Load(d.bytes.data(), uint32_t(d.bytes.size())));
    EXPECT_TRUE(Logged("debug file has a wrong length word"));
}

TEST_F(CodeRefsTest, VariablesBeforeCodeBindOnceTheWalkIsOver) {
    FileBuilder b;
    const auto str = b.Strings({"c", "speed"});
    // The first occurrence's offset is known once the code chunk is laid out:
    // strings + VARI (8 + 12) + CODE header, list and entry header.
    const uint32_t vari = b.Here() + 8;
    b.Refs("VARI", {{str[1], 1, 0}});
    const uint32_t kind = VM_VAR_NO_INDEX | VM_VAR_INSTANCE_IMMEDIATE;
    auto starts = b.Code({{str[0], {PushVar(), VarOperand(kind, 0)}}});
    b.SetU32(vari + 8, starts[0]);
    b.Finish();
    ASSERT_TRUE(LoadBothOrLog(b));
    EXPECT_EQ(b.GetU32(starts[0] + 4), kind | uint32_t(Code_Variable_Find("speed")));
}

}  // namespace
