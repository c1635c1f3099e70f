// Splitting an argument text as Windows programs split their command lines.
#include "base/CommandArgs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandArgs, SplitsAsWindowsCommandLinesSplit) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"", {}},
        {"  a\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandArgs_SplitWindows(c.text), c.parts) << c.text;
}

}  // namespace
