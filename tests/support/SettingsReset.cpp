// Every test of a program that links the whole engine leaves the settings
// record as the program starts with it: a test event listener resets it
// after each test, so a switch, an argument or a file name a test set is
// gone for the next one without being put back by hand.
#include "app/Quillmere.h"

#include <gtest/gtest.h>

namespace {

class SettingsReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Quillmere_ResetSettings(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new SettingsReset), true);

}  // namespace
