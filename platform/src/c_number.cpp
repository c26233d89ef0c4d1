#include "platform/c_number.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <climits>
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

// Created once and never freed: parsing may run during static destruction.
locale_t CLocale() {
    static locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

int ParseInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;  // saturated; skip the other digits
        }
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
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
