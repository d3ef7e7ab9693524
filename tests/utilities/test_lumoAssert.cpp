// The assertion must stay active in release builds.
#ifndef NDEBUG
#define NDEBUG
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "utilities/lumoAssert.h"

namespace {

// Compiled with NDEBUG defined above, so the death tests that call it show that the check is not
// removed as a standard assert would be.
int checkedIndex(int n)
{
    LUMO_ASSERT(n >= 0 && n <= 2);
    return n;
}

TEST(LumoAssert, PassingCheckReturnsNormally)
{
    EXPECT_EQ(checkedIndex(0), 0);
    EXPECT_EQ(checkedIndex(2), 2);
}

TEST(LumoAssertDeathTest, FailedCheckReportsExpressionFileAndLineAndAborts)
{
    // A regular expression, hence the escaped plus and dot. The expected line number is that of
    // the EXPECT_DEATH, which must stay directly below __LINE__.
    const std::string expected = "Assertion failed: 1 \\+ 1 == 3, file .*test_lumoAssert\\.cpp, line " +
                                 std::to_string(__LINE__ + 1);
    EXPECT_DEATH(LUMO_ASSERT(1 + 1 == 3), expected);
}

TEST(LumoAssertDeathTest, ActiveWithNdebugDefined)
{
    EXPECT_DEATH(checkedIndex(3), "n >= 0 && n <= 2");
    EXPECT_DEATH(checkedIndex(-1), "n >= 0 && n <= 2");
}

TEST(LumoAssertDeathTest, EndsWithAbortSignal)
{
    EXPECT_EXIT(checkedIndex(7), ::testing::KilledBySignal(SIGABRT), "n >= 0 && n <= 2");
}

TEST(LumoAssert, ConditionEvaluatedOnce)
{
    // A macro that evaluated its condition twice would leave calls at 2.
    int calls = 0;
    LUMO_ASSERT(++calls == 1);
    EXPECT_EQ(calls, 1);
}

} // namespace
