// Every test of a program that links the built-ins leaves their record
// fresh: a test event listener stops it after each test (before the base's
// listener stops the base, whose heap holds the record's texts), so an INI
// file opened, a highscore setting or a particle action's slot is gone for
// the next test without being undone by hand.
#include "bindings/Bindings_State.h"

#include <gtest/gtest.h>

namespace {

class BindingsReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Bindings_Stop(); }
};

const bool g_installed = (::testing::UnitTest::GetInstance()->listeners().Append(new BindingsReset), true);

}  // namespace
