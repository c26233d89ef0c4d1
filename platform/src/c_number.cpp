#include "platform/c_number.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace platform::c_number {

namespace {

// The white space that the C library skips in the "C" locale.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// After white space and an optional sign: the words strtod reads as infinity or NaN.
bool IsNotFiniteWord(std::string_view rest) {
    auto startsWith = [&](std::string_view word) {
        if (rest.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((rest[i] | 0x20) != word[i]) return false;
        return true;
    };
    return startsWith("inf") || startsWith("nan");
}

std::size_t SkipSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i;
}

// Created once and never freed: parsing may run during static destruction.
locale_t CLocale() {
    static locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

int ParseInt(std::string_view text) {
    // atoi reads "inf" and "nan" as no number, 0.
    return ParseDecimalInt(text, INT_MIN, INT_MAX).value_or(0);
}

double ParseDouble(std::string_view text) {
    // strtod_l needs a terminated string; settings values are short, so a stack copy
    // serves nearly always.
    std::array<char, 512> local;
    std::string heap;
    const char* terminated;
    if (text.size() < local.size()) {
        std::memcpy(local.data(), text.data(), text.size());
        local[text.size()] = '\0';
        terminated = local.data();
    } else {
        heap.assign(text);
        terminated = heap.c_str();
    }
    locale_t c = CLocale();
    if (c == static_cast<locale_t>(0)) return 0.0;  // cannot happen for "C"; never guess
    return ::strtod_l(terminated, nullptr, c);
}

std::optional<int> ParseDecimalInt(std::string_view text, int min, int max) {
    std::size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (IsNotFiniteWord(text.substr(i))) return std::nullopt;
    // Beyond this the value is held to the range whatever digits follow.
    constexpr long long kBeyondInt = static_cast<long long>(INT_MAX) + 2;
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = std::min(value * 10 + (text[i] - '0'), kBeyondInt);
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, min, max));
}

namespace {

// Where the leading decimal number of the text ends (an integer's sign and digits, or a real
// number's with fraction and exponent); the start of the text after its white space when it
// has no digits.
std::size_t DecimalEnd(std::string_view text, bool real) {
    const std::size_t start = SkipSpace(text);
    std::size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t integerEnd = SkipDigits(text, i);
    if (!real) return integerEnd > i ? integerEnd : start;
    std::size_t end = integerEnd;
    bool digits = integerEnd > i;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fractionEnd = SkipDigits(text, end + 1);
        digits = digits || fractionEnd > end + 1;
        end = fractionEnd;
    }
    if (!digits) return start;
    // An exponent counts only with its digits ("1e" is 1).
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t exponentEnd = SkipDigits(text, exponent);
        if (exponentEnd > exponent) end = exponentEnd;
    }
    return end;
}

// The leading decimal number of the text as a double (0 without one, possibly infinite when
// its digits overflow even a double), or nothing for a word that is no finite number.
std::optional<double> LeadingDecimal(std::string_view text) {
    const std::size_t start = SkipSpace(text);
    std::size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (IsNotFiniteWord(text.substr(i))) return std::nullopt;
    const std::size_t end = DecimalEnd(text, true);
    if (end == start) return 0.0;
    // Only the decimal text goes to the conversion, so it can meet nothing but decimal.
    return ParseDouble(text.substr(start, end - start));
}

}  // namespace

std::optional<float> ParseDecimalFloat(std::string_view text) {
    const std::optional<double> value = LeadingDecimal(text);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > FLT_MAX) return std::nullopt;
    return static_cast<float>(*value);
}

std::string_view TextAfterDecimal(std::string_view text, bool real) {
    return text.substr(DecimalEnd(text, real));
}

float ParseDecimalFloatHeld(std::string_view text) {
    const std::optional<double> value = LeadingDecimal(text);
    if (!value) return 0.0f;
    return static_cast<float>(std::clamp<double>(*value, -FLT_MAX, FLT_MAX));
}

std::string FormatInt(int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatDouble(double value, int decimals) {
    // The widest fixed-notation double: sign, 309 integer digits, point, the decimals.
    if (decimals < 0) decimals = 6;
    std::string text(320 + static_cast<std::size_t>(decimals), '\0');
    auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                std::chars_format::fixed, decimals);
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

}  // namespace platform::c_number
