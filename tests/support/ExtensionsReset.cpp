// Every test of a program that links the extensions layer leaves its
// record fresh: a test event listener stops it after each test, so the
// packages a test read, the native functions it defined (and the libraries
// they opened) and the native-calls switch are gone for the next one.
#include "extensions/Extensions_State.h"

#include <gtest/gtest.h>

namespace {

class ExtensionsReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Extensions_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new ExtensionsReset), true);

}  // namespace
