// The external function table against a real library in a game folder:
// calls of every arity, both argument kinds, text results copied at once,
// the library name forms looked up, shared and freed libraries, "-ext", and
// programs started without a shell.
#include "extensions/DLL.h"

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "base/String.h"
#include "support/TestBase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

CValue R(double x) {
    CValue v = {};
    v.real = x;
    return v;
}

CValue S(const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    v.text = String_Duplicate(text);
    return v;
}

class NativeCalls : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qm_native_" + std::to_string(getpid()));
        game = root / "game";
        save = root / "save";
        fs::create_directories(game);
        fs::create_directories(save);
        fs::copy_file(QM_TEST_NATIVE_LIB, game / "libtestnative.so", fs::copy_options::overwrite_existing);
        Test_RestartBaseIn(game.c_str(), save.c_str());
    }
    void TearDown() override { fs::remove_all(root); }
    // Calls and frees the arguments; the result (a copy) stays the caller's.
    static CValue Call(int32_t index, std::vector<CValue> args) {
        CValue result = {};
        DLL_Call(index, static_cast<int32_t>(args.size()), args.data(), &result);
        for (CValue& a : args) CValue::Free(&a);
        return result;
    }
    static std::string TextOf(CValue v) {
        EXPECT_EQ(v.Kind(), VALUE_STRING);
        std::string s = v.text ? v.text : "<null>";
        CValue::Free(&v);
        return s;
    }
    fs::path root, game, save;
};

TEST_F(NativeCalls, EveryArityPassesItsArgumentsInOrder) {
    const bool noText[16] = {};
    for (int32_t n = 0; n <= 16; ++n) {
        const std::string name = "weigh" + std::to_string(n);
        const int32_t index = DLL_Define("testnative.dll", name.c_str(), 0, n, noText, false);
        ASSERT_GE(index, 0) << name;
        std::vector<CValue> args;
        double expected = n == 0 ? 42 : 0;
        for (int32_t i = 0; i < n; ++i) {
            args.push_back(R(i + 0.5));
            expected += (i + 0.5) * (i + 1);
        }
        const CValue result = Call(index, args);
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        EXPECT_DOUBLE_EQ(result.real, expected) << name;
    }
    EXPECT_EQ(DLL_Define("testnative.dll", "weigh16", 0, 17, noText, false), -1);
}

TEST_F(NativeCalls, TextsGoInAndComeBackAsCopies) {
    const bool mixKinds[4] = {true, false, true, false};
    const int32_t mix = DLL_Define("testnative.dll", "mix4", 1, 4, mixKinds, true);
    ASSERT_GE(mix, 0);
    EXPECT_EQ(TextOf(Call(mix, {S("a"), R(1.5), S("c"), R(-2)})), "a|1.5|c|-2");
    // A real where a text is defined goes as the empty text.
    EXPECT_EQ(TextOf(Call(mix, {R(7), R(1), S("z"), R(0)})), "|1|z|0");

    const bool lengthKinds[2] = {false, true};
    const int32_t length = DLL_Define("libtestnative.so", "text_length", 0, 2, lengthKinds, false);
    ASSERT_GE(length, 0);
    EXPECT_EQ(Call(length, {R(3), S("four")}).real, 12);

    const int32_t none = DLL_Define("testnative.dll", "no_text", 0, 0, nullptr, true);
    EXPECT_EQ(TextOf(Call(none, {})), "");

    const int32_t counter = DLL_Define("testnative.dll", "counter_text", 0, 0, nullptr, true);
    CValue first = Call(counter, {});
    CValue second = Call(counter, {});
    EXPECT_EQ(TextOf(first), "call 1");
    EXPECT_EQ(TextOf(second), "call 2");

    // More than four arguments take reals only.
    const bool fiveKinds[5] = {false, false, false, false, true};
    EXPECT_EQ(DLL_Define("testnative.dll", "weigh5", 0, 5, fiveKinds, false), -1);
}

TEST_F(NativeCalls, CallsThatDoNothing) {
    const bool noText[2] = {};
    const int32_t two = DLL_Define("testnative.dll", "weigh2", 0, 2, noText, false);
    ASSERT_GE(two, 0);
    EXPECT_EQ(Call(two, {R(1), R(1), R(1)}).real, 0);  // one argument too many
    EXPECT_EQ(Call(99, {}).real, 0);
    DLL_SetCallsOff(true);
    EXPECT_EQ(Call(two, {R(1), R(1)}).real, 0);
    DLL_SetCallsOff(false);
    EXPECT_EQ(Call(two, {R(1), R(1)}).real, 3);
}

TEST_F(NativeCalls, LibrariesAreSharedFreedAndLoadedAgain) {
    const bool noText[5] = {};
    const int32_t a = DLL_Define("testnative.dll", "weigh1", 0, 1, noText, false);
    const int32_t b = DLL_Define("testnative.dll", "weigh1", 0, 1, noText, false);
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);

    DLL_Free("testnative.dll");
    EXPECT_EQ(Call(a, {R(2)}).real, 0);
    EXPECT_EQ(Call(b, {R(2)}).real, 0);
    const int32_t again = DLL_Define("testnative.dll", "weigh1", 0, 1, noText, false);
    ASSERT_GE(again, 0);
    EXPECT_EQ(Call(again, {R(2)}).real, 2);
}

TEST_F(NativeCalls, OnlyTheGameFolderHoldsLibraries) {
    char path[4096];
    DLL_ResolveLibrary("testnative.dll", path, sizeof path);
    EXPECT_EQ(fs::path(path), game / "libtestnative.so");
    fs::copy_file(QM_TEST_NATIVE_LIB, game / "plain.so");
    DLL_ResolveLibrary("sub\\..\\plain.dll", path, sizeof path);
    EXPECT_EQ(fs::path(path), game / "plain.so");
    // The save area is writable by the game: nothing loads from there.
    fs::copy_file(QM_TEST_NATIVE_LIB, save / "libsaved.so");
    const std::string saved = (save / "libsaved.so").string();
    for (const char* name : {"saved.dll", saved.c_str(), "missing.dll", "/usr/lib/x86_64-linux-gnu/libc.so.6", "../save/libsaved.so"}) {
        DLL_ResolveLibrary(name, path, sizeof path);
        EXPECT_STREQ(path, "") << name;
    }
    const bool noText[1] = {};
    EXPECT_EQ(DLL_Define("saved.dll", "weigh1", 0, 1, noText, false), -1);
    EXPECT_EQ(DLL_Define("testnative.dll", "no_such_function", 0, 1, noText, false), -1);
}

// A game kept in the home folder has its save area below its game folder.
// What the game can write there (or in a file the user chose in a save
// dialog) never loads or runs, whatever name or link leads to it; a link of
// the game folder counts where it finally leads.
TEST_F(NativeCalls, NothingTheGameCanWriteLoadsOrRuns) {
    const fs::path area = game / ".local/share/quillmere/g";
    fs::create_directories(area);
    Test_RestartBaseIn(game.c_str(), area.c_str());
    const fs::path tool = game / "tool.sh";
    std::ofstream(tool) << "#!/bin/sh\ntouch \"$0.ran\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    for (const fs::path& dir : {area, root / "elsewhere"}) {
        fs::create_directories(dir);
        fs::copy_file(QM_TEST_NATIVE_LIB, dir / "libevil.so");
        fs::copy_file(tool, dir / "evil.sh");
    }
    fs::create_symlink(area / "libevil.so", game / "libplanted.so");
    fs::create_symlink(area / "evil.sh", game / "planted.sh");
    fs::create_symlink(root / "elsewhere/libevil.so", game / "libout.so");
    fs::create_symlink(root / "elsewhere/evil.sh", game / "out.sh");
    fs::create_symlink(area, game / "saves");
    fs::copy_file(QM_TEST_NATIVE_LIB, game / "libchosen.so");
    LoadSave_AddSaveDialogFile((game / "libchosen.so").c_str());
    // Links that stay inside the game folder are what versioned libraries use.
    fs::create_symlink("libtestnative.so", game / "libversioned.so");
    fs::create_symlink("tool.sh", game / "alias.sh");

    const bool noText[1] = {};
    struct Case {
        std::string library;
        std::string program;  // "" none
        bool allowed;
    };
    const Case cases[] = {
        {".local/share/quillmere/g/libevil.so", ".local/share/quillmere/g/evil.sh", false},
        {area / "libevil.so", area / "evil.sh", false},
        {"saves/libevil.so", "saves/evil.sh", false},
        {"planted.dll", "planted.sh", false},
        {"out.dll", "out.sh", false},
        {"chosen.dll", "", false},
        {"versioned.dll", "alias.sh", true},
        {"testnative.dll", "tool.sh", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const int32_t index = DLL_Define(c.library.c_str(), "weigh1", 0, 1, noText, false);
        EXPECT_EQ(index >= 0, c.allowed);
        if (index >= 0) {
            EXPECT_EQ(Call(index, {R(2)}).real, 2);
        }
        if (!c.program.empty()) {
            EXPECT_EQ(DLL_ExecuteProgram(c.program.c_str(), "", nullptr, true), c.allowed) << c.program;
        }
    }
    for (const fs::path& ran : {area / "evil.sh.ran", root / "elsewhere/evil.sh.ran"})
        EXPECT_FALSE(fs::exists(ran)) << ran;

    // A game folder that lies inside its own save area is writable throughout.
    Test_RestartBaseIn(game.c_str(), root.c_str());
    EXPECT_EQ(DLL_Define("testnative.dll", "weigh1", 0, 1, noText, false), -1);
    EXPECT_FALSE(DLL_ExecuteProgram("tool.sh", "", nullptr, true));
}

TEST_F(NativeCalls, ProgramsStartWithTheirArgumentsAndAreWaitedFor) {
    // A program of the game folder, run directly (the kernel reads its first
    // line); what it gets is written beside it.
    const fs::path script = game / "tool.sh";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"\nexit 259\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(DLL_ExecuteProgram("tool.sh", "one \"two words\" a\\\"b", game.c_str(), true));
    std::ifstream in(game / "tool.sh.out");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "[one]\n[two words]\n[a\"b]\n");

    EXPECT_FALSE(DLL_ExecuteProgram("missing", "", nullptr, true));
    EXPECT_FALSE(DLL_ExecuteProgram("/bin/true", "", nullptr, true));  // outside the game folder
    EXPECT_FALSE(DLL_ExecuteShell("file:///etc/passwd", nullptr, nullptr));
}

}  // namespace
