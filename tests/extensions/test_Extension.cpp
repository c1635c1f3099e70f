// Extension packages in a whole game: the package's native library is
// loaded from the game folder when the game is prepared, its init function
// runs at game start, its functions are called by name from the game's
// code, and the final function (a game script of that name) runs at the
// end. The package chunk's records are checked before anything is sized.
#include "extensions/Extension.h"
#include "extensions/Extensions_State.h"

#include "game/GameData.h"

#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Folder(const char* name) { return fs::path(QM_TEST_SOURCE_DIR) / name; }

TEST(ExtensionGame, InitCallsAndFinalRunInOrder) {
    const fs::path log = fs::temp_directory_path() / ("qm_ext_log_" + std::to_string(getpid()));
    fs::remove(log);
    setenv("QM_TEST_NATIVE_LOG", log.c_str(), 1);
    GameRunnerOptions options;
    options.gameFiles.push_back({QM_TEST_NATIVE_LIB, "libtestext.so"});
    // Not the game folder: nothing loads from where the game can write.
    options.saveFolder = fs::temp_directory_path() / ("qm_ext_save_" + std::to_string(getpid()));
    QuillmereSettings settings;
    settings.noAudio = true;
    {
        GameRunner runner;
        ASSERT_TRUE(runner.Start(Folder("ext_native"), settings, options));
        EXPECT_EQ(Extensions_State.extension.packages.size(), 1u);
        runner.RunFrames(5);
        runner.Stop();
        const std::string& console = runner.Console();
        const size_t weigh = console.find("weigh 14");
        const size_t mix = console.find("mix a|2|b|4");
        const size_t final = console.find("final script ran");
        EXPECT_NE(weigh, std::string::npos) << console;
        EXPECT_NE(mix, std::string::npos) << console;
        EXPECT_NE(final, std::string::npos) << console;
        EXPECT_LT(mix, final);
    }
    unsetenv("QM_TEST_NATIVE_LOG");
    fs::remove_all(options.saveFolder);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "init\n");  // the final function was the game's script
    fs::remove(log);
}

// A chunk body as the reader sees it: words at offsets from the start of a
// small file.
struct ChunkFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);
    uint32_t Word(uint32_t value) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return at;
    }
    void Set(uint32_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // A string entry {length, characters, 0}; the offset of its characters.
    uint32_t Text(const std::string& text) {
        Word(static_cast<uint32_t>(text.size()));
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
};

bool Read(ChunkFile& f, uint32_t body) {
    const GameFile file(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
    const GameChunk chunk{GameData_Tag("EXTN"), body, static_cast<uint32_t>(f.bytes.size()) - body};
    GameData_RegisterReader(GameData_Tag("EXTN"), nullptr);
    Extension_Register();
    return GameData_FindReader(GameData_Tag("EXTN"))(file, chunk);
}

TEST(ExtensionChunk, CountsAndIdsAreCheckedBeforeUse) {
    // One package, one file, one function whose id and argument count vary.
    for (const auto& [id, args, ok] : std::vector<std::tuple<uint32_t, uint32_t, bool>>{
             {3, 2, true}, {0x7FFFFFFF, 0, false}, {0xFFFFFFFF, 0, false}, {1, 0x40000000, false}}) {
        ChunkFile f;
        const uint32_t body = f.Word(1);
        const uint32_t packageRef = f.Word(0);
        const uint32_t package = f.Word(0);  // folder
        f.Word(0);                           // name
        f.Word(1);                           // file count
        const uint32_t fileRef = f.Word(0);
        const uint32_t file = f.Word(0);  // name
        f.Word(0);                        // final
        f.Word(0);                        // init
        f.Word(1);                        // kind
        f.Word(1);                        // function count
        const uint32_t functionRef = f.Word(0);
        const uint32_t function = f.Word(0);  // name
        f.Word(id);
        f.Word(12);
        f.Word(2);
        f.Word(0);  // external name
        f.Word(args);
        f.Word(2);
        f.Word(2);
        f.Set(packageRef, package);
        f.Set(fileRef, file);
        f.Set(functionRef, function);
        EXPECT_EQ(Read(f, body), ok) << id << " " << args;
        if (ok) {
            EXPECT_EQ(Extension_GetArgCount(static_cast<int32_t>(id)), static_cast<int32_t>(args));
            EXPECT_EQ(Extension_GetArgCount(static_cast<int32_t>(id) + 1), -100);
        }
    }
    ChunkFile huge;
    const uint32_t body = huge.Word(0x10000000);  // more packages than the chunk holds
    EXPECT_FALSE(Read(huge, body));
}

// Two packages of "other" files, each with a function "f": the first in the
// folder that is always skipped.
TEST(ExtensionChunk, TheSkippedFolderAndTheFirstOfTwoNames) {
    ChunkFile f;
    const uint32_t nimb = f.Text("NimbGames"), other = f.Text("pkg"), fName = f.Text("f"), gName = f.Text("g"),
                   file = f.Text("notes.txt"), init = f.Text("init_of_nimb");
    auto function = [&](uint32_t name, uint32_t id) {
        const uint32_t at = f.Word(name);
        f.Word(id);
        f.Word(12);
        f.Word(2);
        f.Word(name);
        f.Word(1);
        f.Word(2);
        return at;
    };
    const uint32_t f0 = function(fName, 0), f1 = function(fName, 1), g2 = function(gName, 2);
    auto fileRecord = [&](uint32_t initName, std::vector<uint32_t> functions) {
        const uint32_t at = f.Word(file);
        f.Word(0);
        f.Word(initName);
        f.Word(4);
        f.Word(static_cast<uint32_t>(functions.size()));
        for (uint32_t fn : functions) f.Word(fn);
        return at;
    };
    const uint32_t nimbFile = fileRecord(init, {f0}), pkgFile = fileRecord(0, {f1, g2});
    auto package = [&](uint32_t folder, uint32_t fileAt) {
        const uint32_t at = f.Word(folder);
        f.Word(folder);
        f.Word(1);
        f.Word(fileAt);
        return at;
    };
    const uint32_t p0 = package(nimb, nimbFile), p1 = package(other, pkgFile);
    const uint32_t body = f.Word(2);
    f.Word(p0);
    f.Word(p1);
    ASSERT_TRUE(Read(f, body));
    EXPECT_EQ(Extension_FindFunction("f"), 0);
    EXPECT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_FindFunction("f"), 1);
    EXPECT_EQ(Extension_FindFunction("g"), 2);
    EXPECT_EQ(Extension_GetArgCount(0), -100);
    // The skipped package's init function is never looked for.
    EXPECT_TRUE(Extension_Initialize());
    CValue result = {};
    result.real = 7;
    EXPECT_TRUE(Extension_CallDLL(1, 1, &result, &result));  // not bound: real 0
    EXPECT_EQ(result.real, 0);
    EXPECT_FALSE(Extension_CallDLL(5, 0, nullptr, &result));
}

}  // namespace
