// The conversions, in single precision where the values are single-precision numbers.
#include "text/text.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/rounding.h"

namespace quorl {

namespace {
bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number of at most 15 digits (an optional sign, no point, no exponent) is exact in a
// double, so strtod would give exactly it; done here, the lock screen's start never touches the
// C library's decimal conversion, whose pages would count in its resident memory.
std::optional<float> plainWholeNumber(const std::string& number) {
    const bool negative = !number.empty() && number[0] == '-';
    const std::size_t first = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
    if (number.size() - first > 15) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = first; i < number.size(); ++i) {
        if (!isDigit(number[i])) return std::nullopt;
        n = n * 10 + (number[i] - '0');
    }
    const double d = static_cast<double>(n);
    return static_cast<float>(negative ? -d : d);  // "-0" is -0.0, as strtod has it
}

// printf's "%0*d": at least `width` characters, zeros after the minus sign.
void appendPadded(std::string& out, int value, int width) {
    char digits[16];
    int count = 0;
    auto rest = static_cast<unsigned>(value);
    if (value < 0) rest = 0U - rest;
    do digits[count++] = static_cast<char>('0' + rest % 10);
    while ((rest /= 10) != 0);
    if (value < 0) out += '-', --width;
    for (int i = count; i < width; ++i) out += '0';
    while (count > 0) out += digits[--count];
}
} // namespace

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
    if (!digits) return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
        bool expDigits = false;
        while (j < text.size() && isDigit(text[j])) exponent.push_back(text[j++]), expDigits = true;
        if (expDigits) number += exponent;
    }
    if (const auto whole = plainWholeNumber(number)) return *whole;
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

// Only the settings editor shows numbers it computed: cold (src/cold_code.ld).
[[gnu::cold]] std::string numberText(float value) {
    const bool negative = value < 0;
    const std::string sign = negative ? "-" : " ";
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude == floorOf(magnitude) && magnitude < 1e7) {
        std::string digits;  // what "%.0f" prints, without the C library's float formatting
        appendPadded(digits, static_cast<int>(magnitude), 1);
        return sign + digits;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7G", magnitude);
    std::string s = buf;
    const std::size_t e = s.find('E');
    std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return sign + mantissa + exponent;
}

double roundHalfEven(double value) { return nearestEven(value); }

int roundToInt(double value) {
    const double r = roundHalfEven(value);
    if (std::isnan(r)) return INT_MIN;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

int centredColumn(std::string_view text) {
    return roundToInt((80.0 - static_cast<double>(text.size())) / 2.0);
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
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

namespace {

// Two two-digit fields and a last one of lastWidth digits, zero-padded, between separators.
std::string threeFields(int first, int second, int last, int lastWidth, char separator) {
    std::string out;
    appendPadded(out, first, 2);
    out += separator;
    appendPadded(out, second, 2);
    out += separator;
    appendPadded(out, last, lastWidth);
    return out;
}

} // namespace

std::string dateText(int day, int month, int year) { return threeFields(day, month, year, 4, '-'); }

std::string timeText(int hour, int minute, int second) {
    return threeFields(hour, minute, second, 2, ':');
}

bool isYes(std::string_view key) { return upperCase(key) == "Y"; }

} // namespace quorl
