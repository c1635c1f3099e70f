// The digest and base64 built-ins: the standard test values, the 16-bit
// form of texts, files found in the save area first, and the silent empty
// result for anything but one string with text.
#include "bindings/services/Function_Digest.h"

#include "base/Paths.h"

#include <gtest/gtest.h>

#include "support/BuiltinCall.h"
#include "support/TestBase.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

class FunctionDigest : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        int32_t id;
        if (Code_Function_Find("md5_file", &id)) return;
        int32_t count = 0;
        const BuiltinEntry* entries = Function_Digest_Entries(&count);
        for (int32_t i = 0; i < count; ++i) Code_Function_Add(entries[i].name, entries[i].handler, entries[i].argCount);
    }
    static std::string Str(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Text(); }
};

TEST_F(FunctionDigest, TextsAndTheirSixteenBitForm) {
    struct Case {
        const char* function;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // "abc" as 61 00 62 00 63 00.
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        // U+00E9 is one 16-bit code, E9 00: the same digest as the text "\xE9" hashed as two bytes.
        {"md5_string_unicode", "\xC3\xA9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
        {"base64_encode", "abc", "YWJj"},
        {"base64_decode", "YWJj", "abc"},
        {"base64_decode", "YQBi", "a"},  // "a", 0, "b": cut at the zero
    };
    for (const Case& c : cases) EXPECT_EQ(Str(c.function, {S(c.text)}), c.expected) << c.function << " " << c.text;
    for (const char* f : {"md5_string_utf8", "base64_encode", "sha1_file"}) {
        EXPECT_EQ(Str(f, {R(5)}), "") << f;
        EXPECT_EQ(Str(f, {S("")}), "") << f;
        EXPECT_EQ(Str(f, {S(nullptr)}), "") << f;
    }
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionDigest, FilesPreferTheSaveArea) {
    const fs::path root = fs::temp_directory_path() / ("qm_digest_" + std::to_string(getpid()));
    fs::create_directories(root / "game");
    fs::create_directories(root / "save");
    Test_RestartBaseIn((root / "game").c_str(), (root / "save").c_str());
    std::ofstream(root / "game" / "f.txt") << "game";
    std::ofstream(root / "game" / "only.txt") << "abc";
    std::ofstream(root / "save" / "f.txt") << "abc";
    EXPECT_EQ(Str("md5_file", {S("f.txt")}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Str("sha1_file", {S("only.txt")}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Str("md5_file", {S("missing.txt")}), "");
    fs::remove_all(root);
}

}  // namespace
