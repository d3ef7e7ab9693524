/*
 * Checks how environment variables are read as text, numbers, bounded integers and lists, mostly
 * by running tables of raw values through the readers. The tests share one variable in the process
 * environment: put sets it, a reader is called, and the result is compared. Each test unsets it at
 * the end so that no value leaks into the next, and they must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "utilities/lumoEnvironment.h"

namespace {

const char *const kName = "LUMO_TEST_ENVIRONMENT_VALUE";

// Sets the variable for one case; nullptr unsets it.
void put(const char *value)
{
    // The last argument of setenv allows overwriting; without it each later case would read the
    // value left by the one before.
    if (value == nullptr)
        ::unsetenv(kName);
    else
        ::setenv(kName, value, 1);
}

} // namespace

TEST(Environment, TextTellsUnsetFromEmpty)
{
    put(nullptr);
    EXPECT_FALSE(lumoEnvironment::text(kName).has_value());
    put("");
    ASSERT_TRUE(lumoEnvironment::text(kName).has_value());
    EXPECT_EQ(*lumoEnvironment::text(kName), "");
    // Text comes back untrimmed, unlike the parts of a list.
    put(" a b ");
    EXPECT_EQ(lumoEnvironment::text(kName).value_or("-"), " a b ");
    put(nullptr);
}

TEST(Environment, NumbersCountOnlyWhenWrittenWholly)
{
    struct Case {
        const char *value;
        std::optional<long> integer;
        std::optional<double> number;
    };
    // Leading blanks and a sign are accepted, but anything after the number, even a blank, rejects
    // it. Overflow also gives no value: the long row of nines exceeds long yet fits a double,
    // while 1e999 exceeds both.
    const Case cases[] = {
        {nullptr, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"12", 12, 12.0},
        {" -7", -7, -7.0},
        {"+3", 3, 3.0},
        {"12ms", std::nullopt, std::nullopt},
        {"12 ", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"0.25", std::nullopt, 0.25},
        {"1e3", std::nullopt, 1000.0},
        {"99999999999999999999999", std::nullopt, 1e23},
        {"1e999", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("unset"));
        put(c.value);
        EXPECT_EQ(lumoEnvironment::integer(kName), c.integer);
        const std::optional<double> n = lumoEnvironment::number(kName);
        // Stops before either optional is dereferenced while only one holds a value.
        ASSERT_EQ(n.has_value(), c.number.has_value());
        if (n) {
            EXPECT_DOUBLE_EQ(*n, *c.number);
        }
    }
    put(nullptr);
}

TEST(Environment, IntegerInARangeOrTheFallback)
{
    struct Case {
        const char *value;
        long expected;
    };
    // Both bounds belong to the range. A value outside it, such as 101, yields the fallback 50 and
    // is not clamped to 100.
    const Case cases[] = {{nullptr, 50}, {"1", 1}, {"100", 100}, {"0", 50}, {"101", 50}, {"-5", 50}, {"7x", 50}};
    for (const Case &c : cases) {
        put(c.value);
        EXPECT_EQ(lumoEnvironment::integerIn(kName, 1, 100, 50), c.expected) << (c.value ? c.value : "unset");
    }
    put(nullptr);
}

TEST(Environment, ListSplitsTrimsAndDropsEmptyParts)
{
    struct Case {
        const char *value;
        std::vector<std::string> expected;
    };
    // The mixed row splits at either separator into five parts; trimming leaves three of them
    // empty, so two names remain.
    const Case cases[] = {
        {nullptr, {}},
        {"", {}},
        {"/dev/pts/3", {"/dev/pts/3"}},
        {"/dev/pts/3:/dev/pts/4", {"/dev/pts/3", "/dev/pts/4"}},
        {" ttyS0 , ttyUSB1:: ,", {"ttyS0", "ttyUSB1"}},
        {":,", {}},
    };
    for (const Case &c : cases) {
        put(c.value);
        EXPECT_EQ(lumoEnvironment::list(kName, ":,"), c.expected) << (c.value ? c.value : "unset");
    }
    put(nullptr);
}
