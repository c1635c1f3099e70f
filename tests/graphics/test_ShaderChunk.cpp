// The SHDR chunk read from a packed game on the recording device: shaders
// in chunk order, a vertex compile error kept without a report until the
// shader is selected, and uniforms found by name.
#include "graphics/Graphics_State.h"
#include "graphics/Shader.h"
#include "script/Code_Error.h"
#include "world/Run_Globals.h"

#include "support/GameRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(ShaderChunk, ShadersAreReadAndCompiledInOrder) {
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    ASSERT_TRUE(runner.Start(std::filesystem::path(QM_TEST_SOURCE_DIR) / "golden3d" / "shadergame", settings,
                             GameRunnerOptions()));
    ASSERT_EQ(Graphics_State.shaders.shaders.size(), 2u);
    // Resources are named in order: sh_bad, then sh_good.
    SShader* bad = Shader_Get(0);
    SShader* good = Shader_Get(1);
    EXPECT_STREQ(bad->name, "sh_bad");
    EXPECT_TRUE(bad->hasError);
    EXPECT_EQ(bad->errorKind, 0);
    EXPECT_NE(bad->error.find("missing"), std::string::npos);
    EXPECT_EQ(bad->attributeCount, 1);
    EXPECT_FALSE(Script_State.error.occurred) << "a vertex error waits until the shader is selected";
    EXPECT_FALSE(good->hasError) << good->error;
    ASSERT_NE(good->objects, nullptr);
    EXPECT_GE(Shader_FindUniform(good, "qm_Matrices"), 0);
    EXPECT_EQ(good->baseTextureSampler, 0);
    EXPECT_EQ(Shader_FindUniform(good, "nothing"), -1);
    EXPECT_NE(runner.Console().find("Error in vertex shader \"sh_bad\""), std::string::npos);
    // The first pass saw shaders coming: the translator's tables were built
    // on a worker, and the first compile joined it.
    const size_t worker = runner.Console().find("shader translator: tables built on a worker");
    const size_t waited = runner.Console().find("shader translator: waited");
    const size_t compiled = runner.Console().find("shader compile: sh_bad");
    ASSERT_NE(worker, std::string::npos) << runner.Console();
    EXPECT_LT(worker, runner.Console().find("Create Window"));
    EXPECT_LT(waited, compiled);
    EXPECT_EQ(runner.Console().find("shader translator: waited", waited + 1), std::string::npos) << "joined once";
    // Selecting it reports the kept text as a fatal error and binds nothing.
    Shader_Select(bad);
    Shader_Apply();
    EXPECT_TRUE(Script_State.error.occurred);
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("missing"), std::string::npos) << Script_State.error.last;
    EXPECT_EQ(bad->objects, nullptr);
    runner.Stop();
}

// A game without shaders starts no worker for the translator.
TEST(ShaderChunk, AGameWithoutShadersStartsNoTranslatorWorker) {
    GameRunner runner;
    QuillmereSettings settings;
    settings.errorDialog = false;
    ASSERT_TRUE(runner.Start(std::filesystem::path(QM_TEST_SOURCE_DIR) / "golden3d" / "game", settings,
                             GameRunnerOptions()));
    EXPECT_EQ(Graphics_State.shaders.shaders.size(), 0u);
    EXPECT_EQ(runner.Console().find("shader translator"), std::string::npos) << runner.Console();
    EXPECT_NE(runner.Console().find("Create Window"), std::string::npos) << "the log was read";
    runner.Stop();
}

}  // namespace
