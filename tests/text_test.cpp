// The shared conversions, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>

#include "core/text.h"

namespace quorl {
namespace {

TEST(NumericValue, ReadsTheLeadingNumber) {
    const struct { const char* text; float value; } cases[] = {
        {"", 0},          {"abc", 0},       {"12", 12},       {"  7", 7},
        {"\t\n 7", 7},    {"-3", -3},       {"+5", 5},        {"2.5", 2.5f},
        {".5", 0.5f},     {"5.", 5},        {".", 0},         {"-", 0},
        {"1e1", 10},      {"1E2", 100},     {"1d1", 10},      {"1D-1", 0.1f},
        {"2.5e+1", 25},   {"1e", 1},        {"1e+", 1},       {"12abc", 12},
        {"5,9", 5},       {"3 4", 3},       {"0x10", 0},      {"1.2.3", 1.2f},
        {"- 5", 0},       {" 166", 166},    {"\r5", 0},       {"007", 7},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(numericValue(c.text), c.value) << c.text;
}

TEST(NumericValue, IsSinglePrecisionAndSurvivesHugeExponents) {
    EXPECT_EQ(numericValue("0.1"), 0.1f);
    EXPECT_TRUE(std::isinf(numericValue("1e99")));
    EXPECT_EQ(numericValue("1e-99"), 0.0f);
    EXPECT_EQ(numericValue(std::string(255, '9')), std::numeric_limits<float>::infinity());
}

TEST(NumberText, BlankBeforeNonNegativeMinusBeforeNegative) {
    const struct { float v; const char* text; } cases[] = {
        {0, " 0"}, {7, " 7"}, {166, " 166"}, {510, " 510"}, {-3, "-3"}, {2.5f, " 2.5"},
        {-0.25f, "-0.25"}, {1e10f, " 1E+10"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.v), c.text);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    const struct { double v; int r; } cases[] = {
        {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {1.4, 1}, {9.6, 10}, {0.5, 0}, {1.5, 2},
        {30.5, 30}, {31.5, 32}, {15.5, 16},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt(c.v), c.r) << c.v;
    EXPECT_EQ(roundToInt(1e30), INT_MAX);
    EXPECT_EQ(roundToInt(-INFINITY), INT_MIN);
    EXPECT_EQ(roundToInt(NAN), INT_MIN);
}

TEST(CentredColumn, WorkedValues) {
    const struct { std::size_t len; int col; } cases[] = {
        {0, 40}, {9, 36}, {19, 30}, {20, 30}, {33, 24}, {38, 21}, {39, 20}, {41, 20},
        {78, 1}, {79, 0}, {80, 0}, {81, 0}, {82, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(centredColumn(std::string(c.len, 'x')), c.col) << c.len;
}

TEST(UpperCase, LettersAndTheSevenAccentedOnes) {
    EXPECT_EQ(upperCase("abz AZ 09 y"), "ABZ AZ 09 Y");
    const unsigned char small[] = {132, 148, 129, 130, 164, 134, 135, 133, 160};
    const unsigned char capital[] = {142, 153, 154, 144, 165, 143, 128, 133, 160};
    EXPECT_EQ(upperCase(std::string(small, small + 9)), std::string(capital, capital + 9));
    EXPECT_EQ(upperCase(std::string("\0y", 2)), std::string("\0Y", 2));
}

TEST(AnswerField, FirstFieldOfTheLine) {
    const struct { const char* line; const char* field; } cases[] = {
        {"", ""},                     {"abc", "abc"},           {"   7", "7"},
        {"5,9", "5"},                 {"a b  ", "a b  "},       {"\"KEEP OUT, PLEASE\"", "KEEP OUT, PLEASE"},
        {"\"open", "open"},           {"\"\"", ""},             {"\"", ""},
        {",x", ""},                   {"  \"a,b\" rest", "a,b"}, {"\t\nword", "word"},
        {"x\"y,z", "x\"y"},
    };
    for (const auto& c : cases) EXPECT_EQ(answerField(c.line), c.field) << c.line;
}

TEST(DateAndTime, TwoDigitsWithLeadingZeros) {
    EXPECT_EQ(dateText(5, 3, 1991), "05-03-1991");
    EXPECT_EQ(dateText(24, 12, 1990), "24-12-1990");
    EXPECT_EQ(timeText(9, 7, 30), "09:07:30");
    EXPECT_EQ(timeText(0, 0, 0), "00:00:00");
}

} // namespace
} // namespace quorl
