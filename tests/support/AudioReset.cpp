// Every test that links the audio layer on a fresh audio layer
// (support/TestAudio.h): a test event listener starts the layer before each
// test and stops it after, so whatever a test left (an open device, sounds,
// a playing stream, a device configuration) is gone for the next one.
#include "support/TestAudio.h"

#include <gtest/gtest.h>

AudioHooks Test_AudioHooks() {
    return AudioHooks{
        .roomSpeed = [] { return 30; },
    };
}

void Test_RestartAudio(const AudioHooks& hooks, const AudioSettings& settings) {
    Audio_Stop();
    Audio_Start(hooks, settings);
}

namespace {

class AudioReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Audio_Start(Test_AudioHooks(), AudioSettings{}); }
    void OnTestEnd(const ::testing::TestInfo&) override { Audio_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new AudioReset), true);

}  // namespace
