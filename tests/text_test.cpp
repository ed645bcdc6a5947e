// The shared conversions, as tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "text/text.h"

namespace quorl {
namespace {

// Reading stops at the first character that cannot extend the number, and text with no digits
// gives 0. Blanks, tabs and newlines in front are skipped but a carriage return is not, D marks an
// exponent as E does, and an unfinished exponent is dropped: "1e+" reads as 1.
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
    // Exact comparison with the float constant: a result carrying double precision would differ
    // from 0.1f and fail.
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

// Ties go to the even integer, so 2.5 gives 2 while 3.5 gives 4. Values beyond int clamp to its
// limits, and NaN gives INT_MIN.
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

// The expected columns are 40 - len / 2 with halves rounded to even: length 9 gives 35.5 and so
// 36, length 19 gives 30.5 and so 30. Nothing clamps the result, so length 82 gives -1.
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
    // The first seven bytes change; 133 and 160 must come back as they are.
    const unsigned char capital[] = {142, 153, 154, 144, 165, 143, 128, 133, 160};
    EXPECT_EQ(upperCase(std::string(small, small + 9)), std::string(capital, capital + 9));
    // The explicit length keeps the zero byte, where the plain constructor would stop at it and
    // compare two empty strings.
    EXPECT_EQ(upperCase(std::string("\0y", 2)), std::string("\0Y", 2));
}

// An unquoted field loses its leading blanks, keeps its trailing ones and ends at a comma. A quote
// opens a quoted field only at the start, where commas are kept and a missing closing quote is
// accepted.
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

// The conversions done without the C library's printf and strtod against the C library itself.
std::string printed(const char* format, int a, int b, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

TEST(DateAndTime, PrintLikeTheCLibraryForEveryValue) {
    int failures = 0;
    auto check = [&](int a, int b, int c) {
        // The count rises only on a mismatch, and only the first five are printed; the check after
        // the loops reports the total.
        if ((dateText(a, b, c) != printed("%02d-%02d-%04d", a, b, c) ||
             timeText(a, b, c) != printed("%02d:%02d:%02d", a, b, c)) &&
            ++failures <= 5)
            ADD_FAILURE() << a << " " << b << " " << c;
    };
    // The remainder keeps the sign of v and the last argument has the opposite sign, so both signs
    // reach each position.
    for (int v = -20000; v <= 20000; ++v) check(v, v % 61, -v);
    for (int v : {INT_MIN, INT_MIN + 1, -1000, -100, -10, -1, 0, 9, 10, 99, 100, 9999, 10000,
                  INT_MAX})
        check(v, v, v);
    EXPECT_EQ(failures, 0);
}

// numberText as it was, on the C library's "%.0f".
std::string referenceNumberText(float value) {
    // Negative zero is not below 0, so it takes the blank: " 0".
    const bool negative = value < 0;
    const double magnitude = std::fabs(static_cast<double>(value));
    char buf[64];
    if (magnitude == std::floor(magnitude) && magnitude < 1e7)
        std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    else
        return numberText(value);  // that path is unchanged
    return std::string(negative ? "-" : " ") + buf;
}

TEST(NumberText, WholeNumbersPrintLikeTheCLibrary) {
    int failures = 0;
    auto check = [&](float f) {
        if (numberText(f) != referenceNumberText(f) && ++failures <= 5)
            ADD_FAILURE() << "numberText differs at " << f;
    };
    for (int n = -100000; n <= 100000; ++n) check(static_cast<float>(n));
    // Runs past 1e7 on both sides, where the reference changes path; floats still hold every
    // integer of this size exactly.
    for (int n = -10000001; n <= 10000001; n += 37) check(static_cast<float>(n));
    for (float f : {-0.0f, 0.0f, 1e7f, 9999999.0f, 16777216.0f, 0.5f, -2.5f, 1e30f})
        check(f);
    EXPECT_EQ(failures, 0);
}

TEST(NumericValue, WholeNumbersReadLikeStrtod) {
    int failures = 0;
    auto check = [&](const std::string& text) {
        const float want = static_cast<float>(std::strtod(text.c_str(), nullptr));
        const float got = numericValue(text);
        // Comparing bytes tells -0 from +0, which == would treat as equal.
        if (std::memcmp(&want, &got, sizeof want) != 0 && ++failures <= 5)
            ADD_FAILURE() << "numericValue differs at " << text;
    };
    for (long n = 0; n <= 2000000; ++n) {
        check(std::to_string(n));
        if (n % 7 == 0) check(std::string("-") += std::to_string(n)),
                        check(std::string("+") += std::to_string(n));
    }
    // The fixed seed repeats the same digits on every run, so a failure can be reproduced.
    std::mt19937_64 bits(3);
    for (int i = 0; i < 200000; ++i) {
        // 1 to 20 digits, leading zeros included: the longer ones take strtod's own path.
        std::string digits(1 + bits() % 20, '0');
        for (char& c : digits) c = static_cast<char>('0' + bits() % 10);
        check(digits);
        check("-" + digits);
    }
    // 16777217 lies halfway between two floats and must round to the even one, 16777216; 33554431
    // likewise goes up to 33554432.
    for (const char* t : {"-0", "+0", "000000000000000", "999999999999999", "9999999999999999",
                          "16777217", "-16777217", "33554431", "123456789012345"})
        check(t);
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace quorl
