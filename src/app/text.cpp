// The conversions, in single precision where the values are single-precision numbers.
#include "app/text.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/rounding.h"

namespace quorl {

namespace {
// Turns text into numbers, and numbers, dates and times into text, and does the small string work
// on typed lines. It keeps no state, so the functions can be called in any order. Numbers and
// answers share the same skipping of leading blanks, and centring goes through the same rounding
// as every other position.
bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

// Collects the longest numeric start of the text and ignores what follows: "12abc" gives 12, while
// "abc" and empty text give 0.
float numericValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isLeadingBlank(text[i])) ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
    bool digits = false;
    while (i < text.size() && isDigit(text[i])) number.push_back(text[i++]), digits = true;
    if (i < text.size() && text[i] == '.') {
        number.push_back(text[i++]);
        while (i < text.size() && isDigit(text[i])) number.push_back(text[i++]), digits = true;
    }
    // A lone sign or point has put characters into number by now, so the flag decides, not whether
    // number is empty.
    if (!digits) return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        std::size_t j = i + 1;
        // strtod does not take d as an exponent letter, so each of the four letters is rewritten
        // as e: "1d3" gives 1000.
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
        bool expDigits = false;
        while (j < text.size() && isDigit(text[j])) exponent.push_back(text[j++]), expDigits = true;
        // An exponent without digits is dropped whole: "5e+" gives 5.
        if (expDigits) number += exponent;
    }
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

// The first character is the sign's place, blank unless the value is below zero: 5 gives " 5" and
// -2.5 gives "-2.5".
std::string numberText(float value) {
    const bool negative = value < 0;
    const double magnitude = std::fabs(static_cast<double>(value));
    char buf[64];
    // Whole numbers below ten million show all their digits; 10000000 takes the other branch and
    // gives " 1E+07".
    if (magnitude == floorOf(magnitude) && magnitude < 1e7) {
        std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    } else {
        std::snprintf(buf, sizeof buf, "%.7G", magnitude);
        std::string s = buf;
        const std::size_t e = s.find('E');
        // The exponent is split off so that trimming zeros cannot reach it: the last 0 of
        // "1.5E+10" must stay.
        std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e);
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        std::snprintf(buf, sizeof buf, "%s%s", mantissa.c_str(), exponent.c_str());
    }
    return std::string(negative ? "-" : " ") + buf;
}

double roundHalfEven(double value) { return nearestEven(value); }

int roundToInt(double value) {
    const double r = roundHalfEven(value);
    // NaN and values beyond int are settled before the cast, which would be undefined for them.
    if (std::isnan(r)) return INT_MIN;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

// A text of 19 characters gives 30.5 and so column 30; one longer than 80 can give a negative
// column.
int centredColumn(std::string_view text) {
    return roundToInt((80.0 - static_cast<double>(text.size())) / 2.0);
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, a byte such as 132 would be negative and match none of the cases
        // below.
        const auto u = static_cast<unsigned char>(c);
        unsigned char v = u;
        if (u >= 'a' && u <= 'z') v = static_cast<unsigned char>(u - 32);
        else if (u == 132) v = 142;  // a umlaut
        else if (u == 148) v = 153;  // o umlaut
        else if (u == 129) v = 154;  // u umlaut
        else if (u == 130) v = 144;  // e acute
        else if (u == 164) v = 165;  // n tilde
        else if (u == 134) v = 143;  // a ring
        else if (u == 135) v = 128;  // c cedilla
        c = static_cast<char>(v);
    }
    return out;
}

// Gives the first comma-separated field. Quotes keep a comma inside it, so "a,b" in quotes stays
// whole, and a missing closing quote takes the rest of the line.
std::string answerField(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isLeadingBlank(line[i])) ++i;
    if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        return std::string(line.substr(i + 1, close == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : close - i - 1));
    }
    const std::size_t comma = line.find(',', i);
    return std::string(line.substr(i, comma == std::string_view::npos ? std::string_view::npos
                                                                        : comma - i));
}

std::string dateText(int day, int month, int year) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", day, month, year);
    return buf;
}

std::string timeText(int hour, int minute, int second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    return buf;
}

} // namespace quorl
