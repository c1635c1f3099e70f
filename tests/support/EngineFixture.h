// A test on a started engine: each test brings the engine up through the
// lifecycle table with default settings (headless, on SDL's offscreen
// driver) and takes it down through the table again, so every test starts
// from a fresh engine. Fatal exits and console output are swallowed and
// error dialogs are off; a test that replaces a seam plugs it into the
// start's table (Plug), or starts its layer again with its own table.
#pragma once

#include "app/Engine.h"
#include "base/Console.h"
#include "base/Settings.h"
#include "script/Code_Error.h"
#include "app/App_Wire.h"

#include <gtest/gtest.h>

#include <cstdlib>

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Console_SetStdoutHook([](const char*) {});
        QuillmereSettings settings;
        settings.errorDialog = false;
        Configure(settings);
        EngineHooks hooks = App_EngineHooks();
        hooks.script.error.exitProgram = [](int) {};
        Plug(hooks);
        Engine_Start(settings, hooks);
    }
    void TearDown() override { Engine_Stop(); }
    // A test that stands in for a hook plugs it here, before the layers start.
    virtual void Plug(EngineHooks&) {}
    // A test that starts the engine with other settings (its own clock) sets
    // them here.
    virtual void Configure(QuillmereSettings&) {}
};
