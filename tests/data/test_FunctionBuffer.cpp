// The buffer_ built-ins through the built-in table: their own count and kind
// checks with the exact reports, the preset results, slots left free by
// failed loads, and the combinations refused (a real for a string type, a
// negative resize).
#include "bindings/data/Function_Buffer.h"

#include "base/Paths.h"
#include "data/Buffer.h"

#include <gtest/gtest.h>

#include "support/BuiltinCall.h"
#include "support/TestBase.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace test_support;

class FunctionBuffer : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        int32_t id;
        if (!Code_Function_Find("buffer_create", &id)) Function_Buffer_Init();
    }
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("qm_fbuffer_" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "game");
        std::filesystem::create_directories(root / "save");
        Test_RestartBaseIn((root / "game").c_str(), (root / "save").c_str());
        BuiltinTest::SetUp();
    }
    void TearDown() override {
        Buffer_FreeAll();
        BuiltinTest::TearDown();
        std::filesystem::remove_all(root);
    }
    static double Num(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }
    static std::vector<uint8_t> BytesOf(double slot) {
        IBuffer* b = Buffer_Get(static_cast<int32_t>(slot));
        if (!b) return {};
        return std::vector<uint8_t>(b->GetData(), b->GetData() + b->GetSize());
    }
    std::filesystem::path root;
};

TEST_F(FunctionBuffer, RegisteredInOrderWithTheirCounts) {
    const char* names[] = {"buffer_create", "buffer_delete", "buffer_write", "buffer_read", "buffer_poke",
                           "buffer_peek", "buffer_seek", "buffer_save", "buffer_save_ext", "buffer_load",
                           "buffer_load_ext", "buffer_copy", "buffer_fill", "buffer_get_size", "buffer_tell",
                           "buffer_resize", "buffer_md5", "buffer_sha1", "buffer_base64_encode",
                           "buffer_base64_decode", "buffer_base64_decode_ext", "buffer_sizeof",
                           "buffer_get_surface", "buffer_set_surface"};
    const int32_t counts[] = {3, 1, 3, 2, 4, 3, 3, 2, 4, 1, 3, 5, 5, 1, 1, 2, 3, 3, 3, 1, 3, 1, 5, 5};
    int32_t first = -1;
    ASSERT_TRUE(Code_Function_Find(names[0], &first));
    for (int32_t i = 0; i < 24; ++i) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(names[i], &id)) << names[i];
        EXPECT_EQ(id, first + i) << names[i];
        EXPECT_EQ(Code_Function_ArgCount(id), counts[i]) << names[i];
    }
}

TEST_F(FunctionBuffer, CreateChecksItsArguments) {
    struct Case {
        std::vector<double> args;
        const char* report;
    };
    const Case cases[] = {
        {{0, 1, 1}, "buffer_create: Illegal size"},
        {{-5, 1, 1}, "buffer_create: Illegal size"},
        {{8, 1, 2048}, "buffer_create: Illegal alignment size"},
        {{8, 1, 0}, "buffer_create: Illegal alignment size"},
        {{8, 1}, "buffer_create: Illegal argument count"},
    };
    for (const Case& c : cases) {
        ClearError();
        CValue v[3] = {};
        for (size_t i = 0; i < c.args.size(); ++i) v[i] = R(c.args[i]);
        CValue result = {};
        int32_t id;
        Code_Function_Find("buffer_create", &id);
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, static_cast<int32_t>(c.args.size()), v);
        EXPECT_EQ(result.real, -1) << c.report;
        EXPECT_TRUE(Reported(c.report)) << c.report;
    }
    ClearError();
    EXPECT_EQ(Num("buffer_create", {R(8), S("1"), R(1)}), -1);
    EXPECT_TRUE(Reported("buffer_create: Illegal argument type"));
    // Any kind number makes a buffer; 7 behaves as fixed.
    ClearError();
    const double b = Num("buffer_create", {R(1.9), R(7), R(1)});
    ASSERT_GE(b, 0);
    EXPECT_EQ(Num("buffer_write", {R(b), R(1), R(1)}), 0);
    EXPECT_EQ(Num("buffer_write", {R(b), R(1), R(2)}), -2);
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionBuffer, WriteReadAndTheValueKindOfEachType) {
    const double b = Num("buffer_create", {R(8), R(0), R(4)});
    EXPECT_EQ(Num("buffer_write", {R(b), R(1.9), R(7)}), 0);  // the type is truncated: u8
    EXPECT_EQ(Num("buffer_write", {R(b), R(3), R(9)}), 0);
    EXPECT_EQ(Num("buffer_tell", {R(b)}), 6);
    EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{7, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(Num("buffer_seek", {R(b), R(0), R(0)}), 0);
    EXPECT_EQ(Num("buffer_read", {R(b), R(1)}), 7);
    EXPECT_EQ(Num("buffer_read", {R(b), R(3)}), 9);
    EXPECT_EQ(Num("buffer_read", {R(b), R(6)}), -3);  // no data left

    for (const CValue& wrong : {S("x"), R(5)}) {
        ClearError();
        const int32_t type = wrong.Kind() == VALUE_STRING ? 1 : 11;
        EXPECT_EQ(Num("buffer_write", {R(b), R(type), wrong}), -1);
        EXPECT_TRUE(Reported("Wrong qsl type for buffer type"));
    }
    ClearError();
    EXPECT_EQ(Num("buffer_get_size", {R(99)}), -1);
    EXPECT_TRUE(Reported("Illegal Buffer Index"));
    ClearError();
    EXPECT_EQ(Num("buffer_read", {S("0"), R(1)}), 0);
    EXPECT_TRUE(Reported("Illegal argument type"));
}

TEST_F(FunctionBuffer, StringsGoThroughWriteAndRead) {
    const double b = Num("buffer_create", {R(1), R(1), R(1)});
    EXPECT_EQ(Num("buffer_write", {R(b), R(11), S("hi")}), 0);
    EXPECT_EQ(Num("buffer_get_size", {R(b)}), 4);
    Num("buffer_seek", {R(b), R(0), R(0)});
    EXPECT_EQ(Call("buffer_read", {R(b), R(11)}).Text(), "hi");
}

TEST_F(FunctionBuffer, PokeAndFillRefuseARealForAString) {
    const double b = Num("buffer_create", {R(4), R(0), R(1)});
    Num("buffer_fill", {R(b), R(0), R(1), R(0xAB), R(-1)});
    EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB}));
    ClearError();
    Num("buffer_poke", {R(b), R(0), R(11), R(5)});
    EXPECT_TRUE(Reported("Wrong qsl type for buffer type"));
    ClearError();
    Num("buffer_fill", {R(b), R(0), R(11), R(5), R(4)});
    EXPECT_TRUE(Reported("Wrong qsl type for buffer type"));
    EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB}));
    ClearError();
    Num("buffer_poke", {R(b), R(1), R(3), R(0x0102)});
    EXPECT_EQ(Num("buffer_peek", {R(b), R(1), R(3)}), 0x0102);
    EXPECT_EQ(Num("buffer_peek", {R(b), R(3), R(3)}), 0);  // would run past the end
    ClearError();
    Num("buffer_resize", {R(b), R(-1)});
    EXPECT_TRUE(Reported("buffer_resize: Illegal size"));
    EXPECT_EQ(Num("buffer_get_size", {R(b)}), 4);
    Num("buffer_resize", {R(b), R(0)});
    EXPECT_EQ(Num("buffer_get_size", {R(b)}), 0);
}

TEST_F(FunctionBuffer, CopyNeedsTwoDifferentValidBuffers) {
    const double a = Num("buffer_create", {R(4), R(0), R(1)});
    const double c = Num("buffer_create", {R(4), R(0), R(1)});
    Num("buffer_fill", {R(a), R(0), R(1), R(3), R(-1)});
    Num("buffer_copy", {R(a), R(0), R(4), R(a), R(0)});
    EXPECT_TRUE(Reported("Source and Destination buffers can't be the same"));
    ClearError();
    Num("buffer_copy", {R(a), R(0), R(4), R(40), R(0)});
    EXPECT_TRUE(Reported("Illegal Source Buffer Index"));
    ClearError();
    Num("buffer_copy", {R(a), R(1), R(2), R(c), R(1)});
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_EQ(BytesOf(c), (std::vector<uint8_t>{0, 3, 3, 0}));
}

TEST_F(FunctionBuffer, SaveLoadAndAFailedLoadTakesNoSlot) {
    const double b = Num("buffer_create", {R(3), R(0), R(1)});
    Num("buffer_poke", {R(b), R(0), R(1), R('a')});
    Num("buffer_poke", {R(b), R(2), R(1), R('c')});
    Num("buffer_save", {R(b), S("dir/out.bin")});
    std::ifstream in(root / "save" / "dir" / "out.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("a\0c", 3));
    Num("buffer_save_ext", {R(b), S("part.bin"), R(2), R(5)});
    EXPECT_EQ(std::filesystem::file_size(root / "save" / "part.bin"), 1u);

    const double loaded = Num("buffer_load", {S("dir/out.bin")});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(BytesOf(loaded), (std::vector<uint8_t>{'a', 0, 'c'}));
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(loaded))->GetKind(), BUFFER_GROW);

    const int32_t free = Buffer_SlotAlloc();
    EXPECT_EQ(Num("buffer_load", {S("missing.bin")}), -1);
    EXPECT_TRUE(Reported("Cannot load buffer file"));
    EXPECT_EQ(Buffer_Get(free), nullptr);
    EXPECT_EQ(Buffer_SlotAlloc(), free);

    ClearError();
    Num("buffer_load_ext", {R(b), S("part.bin"), R(1)});
    EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{'a', 'c', 'c'}));
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionBuffer, DigestsAndBase64) {
    const double b = Num("buffer_create", {R(3), R(0), R(1)});
    for (int i = 0; i < 3; ++i) Num("buffer_poke", {R(b), R(i), R(1), R('a' + i)});
    EXPECT_EQ(Call("buffer_md5", {R(b), R(0), R(-1)}).Text(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Call("buffer_sha1", {R(b), R(0), R(3)}).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Call("buffer_base64_encode", {R(b), R(0), R(3)}).Text(), "YWJj");
    Num("buffer_resize", {R(b), R(0)});
    EXPECT_EQ(Call("buffer_md5", {R(b), R(0), R(-1)}).Text(), kNoText);  // no digest of nothing
    ClearError();
    EXPECT_EQ(Call("buffer_md5", {R(77), R(0), R(-1)}).Text(), kNoText);
    EXPECT_TRUE(Reported("Illegal Buffer Index"));

    const double d = Num("buffer_base64_decode", {S("QUJD")});
    ASSERT_GE(d, 0);
    EXPECT_EQ(BytesOf(d), (std::vector<uint8_t>{'A', 'B', 'C', 0, 0, 0, 0}));
    const double f = Num("buffer_create", {R(4), R(0), R(1)});
    Num("buffer_base64_decode_ext", {R(f), S("QUJD"), R(2)});
    EXPECT_EQ(BytesOf(f), (std::vector<uint8_t>{0, 0, 'A', 'B'}));
}

TEST_F(FunctionBuffer, SizeofDeleteAndTheSurfaceStubs) {
    EXPECT_EQ(Num("buffer_sizeof", {R(7)}), 2);
    EXPECT_EQ(Num("buffer_sizeof", {R(11)}), 0);
    EXPECT_EQ(Num("buffer_sizeof", {R(9.9)}), 8);
    Num("buffer_delete", {R(99)});
    EXPECT_FALSE(Script_State.error.occurred);
    const double b = Num("buffer_create", {R(1), R(1), R(1)});
    Num("buffer_delete", {R(b)});
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(b)), nullptr);
    EXPECT_EQ(Num("buffer_get_surface", {R(0), R(0), R(0), R(0), R(0)}), -1);
    EXPECT_TRUE(Reported("Error in buffer_get_surface(): Not yet implemented."));
    ClearError();
    EXPECT_EQ(Num("buffer_set_surface", {R(0), R(0), R(0), R(0), R(0)}), -1);
    EXPECT_TRUE(Reported("Error in buffer_set_surface(): Not yet implemented."));
}

}  // namespace
