/*
 * Pins down which texts count as a decimal number and which as an integer, through a table of
 * accepted and refused forms for parseDecimalText and single checks for isDecimalIntegerText.
 */
#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnis;

TEST(NumberText, parseDecimalText_acceptsThePlatformForms)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"3", 3.0}, {" 2.50 ", 2.5}, {"5.", 5.0}, {".5", 0.5}, {"+1", 1.0}, {"-1e3", -1000.0}, {"1E-2", 0.01},
        {"1e999", INFINITY}, {"-Infinity", -INFINITY}, {"1e-999", 0.0},
        {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt},
        {"1_0", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt},
        {"3.0.1", std::nullopt}, {"nan", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimalText(c.text), c.expected) << c.text;
    // NaN differs from itself, so EXPECT_EQ could not compare it in the table above. The spelling
    // matters: "NaN" is read, while "nan" is refused there.
    EXPECT_TRUE(std::isnan(*parseDecimalText("NaN")));
}

TEST(NumberText, isDecimalIntegerText_onlyDigits)
{
    EXPECT_TRUE(isDecimalIntegerText(" -12 "));
    EXPECT_TRUE(isDecimalIntegerText("+0"));
    EXPECT_FALSE(isDecimalIntegerText("1.0"));
    EXPECT_FALSE(isDecimalIntegerText("-"));
    EXPECT_FALSE(isDecimalIntegerText("0x1"));
}
