// Fuzz target: the leading number of a text and the answer field of a typed line, each against
// an independent reading of its grammar.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text.h"

namespace {

[[noreturn]] void failure(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix (after blanks) that is sign, digits with an optional point, and an
// exponent whose letter may be E or D, rewritten as strtod reads it; empty when no digit.
std::string numberPrefix(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && blank(t[i])) ++i;
    const std::size_t start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < t.size() && digit(t[i]); ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && digit(t[i]); ++i) ++digits;
    if (digits == 0) return {};
    std::string number(t.substr(start, i - start));
    if (i < t.size() && std::string_view("eEdD").find(t[i]) != std::string_view::npos) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        const std::size_t expStart = j;
        while (j < t.size() && digit(t[j])) ++j;
        if (j > expStart) number += "e" + std::string(t.substr(i + 1, j - i - 1));
    }
    return number;
}

void checkNumber(std::string_view text) {
    const float got = quorl::numericValue(text);
    const std::string prefix = numberPrefix(text);
    const float want = prefix.empty() ? 0.0f : static_cast<float>(std::strtod(prefix.c_str(), nullptr));
    if (std::isnan(got) || !(got == want || (std::isinf(got) && got == want)))
        failure("numericValue differs from the grammar", text);
    // Rounding and centring saturate instead of overflowing.
    (void)quorl::roundToInt(got);
    (void)quorl::roundToInt(static_cast<double>(got) * 23.0);
    (void)quorl::numberText(got);
}

void checkAnswer(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    std::string want;
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) want += line[i];
    } else {
        for (; i < line.size() && line[i] != ','; ++i) want += line[i];
    }
    if (quorl::answerField(line) != want) failure("answerField differs from the grammar", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkNumber(text);
    checkAnswer(text);
    const std::string upper = quorl::upperCase(text);
    if (upper.size() != text.size()) failure("upper-case form changed the length", text);
    if (quorl::upperCase(upper) != upper) failure("upper-case form is not idempotent", text);
    return 0;
}
