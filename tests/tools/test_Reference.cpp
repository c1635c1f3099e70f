// The reference of the built-ins: the committed docs/functions.md is what the
// registration tables give today, and it names what they hold.
#include "PackCompile.h"
#include "Reference.h"

#include "app/Quillmere.h"
#include "script/Code_Function.h"
#include "script/Variable_Main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Reference() {
    PackCompilerEngine engine;
    return Reference_Text();
}

TEST(Reference, TheCommittedFileIsUpToDate) {
    const fs::path file = fs::path(QM_TEST_SOURCE_DIR) / ".." / ".." / "docs" / "functions.md";
    std::ifstream in(file, std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == Reference())
        << "docs/functions.md is out of date; regenerate it with\n"
           "  cmake --build --preset release --target qmref && build/release/tools/qmref docs/functions.md";
}

// Every registered built-in appears once with its count, the groups in
// registration order; read-only variables are marked.
TEST(Reference, ListsEveryBuiltInWithItsArgumentsAndMarks) {
    const std::string text = Reference();
    PackCompilerEngine engine;
    int32_t groups = 0;
    const QuillmereFunctionGroup* group = Quillmere_FunctionGroups(&groups);
    size_t at = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t from = Code_Function_Count();
        Quillmere_RegisterFunctionGroup(group[g]);
        if (Code_Function_Count() == from) continue;
        std::string name = group[g].text;
        name.erase(name.find(".."));
        const size_t heading = text.find("\n### " + name + " (", at);
        ASSERT_NE(heading, std::string::npos) << name << " after " << at;
        at = heading + 1;
    }
    for (int32_t id = 0; id < Code_Function_Count(); ++id) {
        const char* name = nullptr;
        int32_t args = 0;
        ASSERT_TRUE(Code_Function_GetInfo(id, &name, nullptr, &args));
        int32_t first = -1;
        ASSERT_TRUE(Code_Function_Find(name, &first));
        if (first != id) continue;  // a later entry of a name is never called
        const std::string row = "| `" + std::string(name) + "` | " + (args < 0 ? "any" : std::to_string(args)) + " |\n";
        EXPECT_NE(text.find(row), std::string::npos) << row;
    }
    Code_Function_Free();
    for (int32_t i = 0; i < Variable_BuiltInCount; ++i) {
        const std::string row = "| `" + std::string(Variable_BuiltIns[i].name) + "` | " +
                                (Variable_BuiltIns[i].canSet ? "" : "read-only") + " |\n";
        EXPECT_NE(text.find(row), std::string::npos) << row;
    }
    for (const char* row : {"| `draw_text` | 3 |", "| `fps` | read-only |", "| `x` |  |", "| `c_red` | 255 |",
                            "| `vk_left` | 37 |"})
        EXPECT_NE(text.find(row), std::string::npos) << row;
}

}  // namespace
