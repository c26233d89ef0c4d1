/*
 * Checks the C-locale number helpers. ParseInt and ParseDouble read a leading number the way atoi
 * and atof do, with ParseInt saturating at the int range, and FormatInt and FormatDouble must
 * match printf. The Decimal readers take plain decimal digits only, clamp or refuse out-of-range
 * values and give nothing for infinity and NaN words, and TextAfterDecimal shows where each
 * reading stops.
 */
#include "platform/c_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace cn = platform::c_number;

TEST(CNumber, ParseIntReadsTheLeadingIntegerLikeAtoi) {
    struct Case {
        const char* text;
        int want;
    };
    // A sign must touch its digits ("- 5" gives 0), and reading stops at the first non-digit
    // ("3.9" gives 3, "0x10" gives 0); values past the int range saturate at INT_MAX or INT_MIN
    // instead of wrapping.
    for (auto c : {Case{"12abc", 12}, Case{"abc", 0}, Case{"", 0}, Case{"  \t-5", -5},
                   Case{"+7", 7}, Case{"- 5", 0}, Case{"3.9", 3}, Case{"0x10", 0}, Case{"-0", 0},
                   Case{"2147483647", INT_MAX}, Case{"-2147483648", INT_MIN},
                   Case{"99999999999999999999", INT_MAX}, Case{"-99999999999", INT_MIN}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::ParseInt(c.text), c.want);
    }
    // A view need not be terminated: the digits after its end are not read.
    std::string_view cut = std::string_view("12345").substr(0, 2);
    EXPECT_EQ(cn::ParseInt(cut), 12);
}

TEST(CNumber, ParseDoubleReadsTheLeadingNumberLikeAtof) {
    struct Case {
        const char* text;
        double want;
    };
    // Unlike the decimal readers below, this one takes hexadecimal ("0x10" is 16); an exponent
    // without digits is left unread ("1e" is 1), and a comma ends the number in the C locale.
    for (auto c : {Case{"3.5", 3.5}, Case{"12abc", 12.0}, Case{"abc", 0.0}, Case{"", 0.0},
                   Case{" -0.25x", -0.25}, Case{"+2", 2.0}, Case{"1e3", 1000.0}, Case{"1e", 1.0},
                   Case{".5", 0.5}, Case{"1,5", 1.0}, Case{"0x10", 16.0}, Case{"3.000000", 3.0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::ParseDouble(c.text), c.want);
    }
    EXPECT_TRUE(std::isinf(cn::ParseDouble("inf")));
    EXPECT_TRUE(std::isnan(cn::ParseDouble("nan")));
    // Only "2.7" lies inside the three-character view, so the 5 beyond it cannot round the result.
    EXPECT_EQ(cn::ParseDouble(std::string_view("2.75").substr(0, 3)), 2.7);
}

TEST(CNumber, FormatMatchesPrintfInTheCLocale) {
    EXPECT_EQ(cn::FormatInt(-42), "-42");
    EXPECT_EQ(cn::FormatInt(INT_MIN), "-2147483648");
    EXPECT_EQ(cn::FormatDouble(3.0), "3.000000");
    EXPECT_EQ(cn::FormatDouble(0.0f), "0.000000");
    EXPECT_EQ(cn::FormatDouble(1.5, 2), "1.50");

    // The process runs in the "C" locale here, so printf is the reference.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> small(-1000.0, 1000.0);
    // Edge values: 1e300 prints 301 integer digits plus ".000000", 308 characters, which is why
    // the reference buffer holds 400; the tiny values sit near half of the sixth decimal, where
    // rounding depends on the exact binary value; -0.0 keeps its minus sign.
    std::vector<double> values{1e300,
                               -1e300,
                               0.0000005,
                               0.0000015,
                               2.5e-7,
                               123456789.1234565,
                               static_cast<float>(3.30214286),
                               -0.0};
    for (int i = 0; i < 2000; ++i) values.push_back(small(random));
    char reference[400];
    for (double v : values) {
        std::snprintf(reference, sizeof reference, "%f", v);
        ASSERT_EQ(cn::FormatDouble(v), reference) << v;
        // Written text reads back to the value printf's text would give.
        ASSERT_EQ(cn::ParseDouble(cn::FormatDouble(v)), std::strtod(reference, nullptr));
    }
}

TEST(CNumber, DecimalIntegersAreHeldToTheirRangeAndNonFiniteWordsGiveNothing) {
    struct Case {
        const char* text;
        std::optional<int> want;  // in -100 .. 100
    };
    // The result is clamped into the given range, so "101" gives 100 and a run of thirty-two nines
    // gives the bound; exponents are not read ("1e3" gives 1); infinity and NaN words give
    // nullopt, even with leading blanks and a sign.
    for (auto c : {Case{"12abc", 12}, Case{"abc", 0}, Case{"", 0}, Case{" \t-5", -5}, Case{"+7", 7},
                   Case{"3.9", 3}, Case{"1e3", 1}, Case{"0x10", 0}, Case{"-", 0}, Case{"101", 100},
                   Case{"-101", -100}, Case{"2147483647", 100}, Case{"-2147483648", -100},
                   Case{"99999999999999999999999999999999", 100},
                   Case{"-99999999999999999999999999999999", -100}, Case{"inf", std::nullopt},
                   Case{"-Infinity", std::nullopt}, Case{"NaN", std::nullopt},
                   Case{" +nan(1)", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::ParseDecimalInt(c.text, -100, 100), c.want);
    }
    EXPECT_EQ(cn::ParseDecimalInt("abc", 5, 9), 5);  // no number is 0, held too
    // One past INT_MAX gives INT_MAX rather than wrapping.
    EXPECT_EQ(cn::ParseDecimalInt("2147483648", INT_MIN, INT_MAX), INT_MAX);
    EXPECT_EQ(cn::ParseDecimalInt("-2147483649", INT_MIN, INT_MAX), INT_MIN);
    EXPECT_EQ(cn::ParseDecimalInt(std::string_view("12345").substr(0, 2), 0, 100), 12);
}

TEST(CNumber, DecimalRealsAreFiniteFloatsOrNothing) {
    struct Case {
        const char* text;
        std::optional<float> want;
    };
    // Forty nines is about 1e40, beyond the float maximum of about 3.4e38, so it gives nothing;
    // the 300 zeros make 1e-301, which underflows and is taken as 0.
    const std::string longRun(40, '9');
    const std::string longFraction = "0." + std::string(300, '0') + "1";
    // Only decimal text counts: "0x10" reads the 0 and stops at x, "." and "-.e5" hold no digits
    // and give 0, and "3e38" fits a float while "1e39" does not.
    for (auto c : {Case{"3.5", 3.5f},
                   Case{"12abc", 12.0f},
                   Case{"abc", 0.0f},
                   Case{"", 0.0f},
                   Case{" -0.25x", -0.25f},
                   Case{"+2", 2.0f},
                   Case{"1e3", 1000.0f},
                   Case{"1e", 1.0f},
                   Case{"1e+", 1.0f},
                   Case{"2.5E-1", 0.25f},
                   Case{".5", 0.5f},
                   Case{"5.", 5.0f},
                   Case{".", 0.0f},
                   Case{"-.e5", 0.0f},
                   Case{"1,5", 1.0f},
                   Case{"0x10", 0.0f},
                   Case{"3.000000", 3.0f},
                   Case{"3e38", 3e38f},
                   Case{"1e39", std::nullopt},
                   Case{"-1e39", std::nullopt},
                   Case{"1e400", std::nullopt},
                   Case{longRun.c_str(), std::nullopt},
                   Case{longFraction.c_str(), 0.0f},
                   Case{"inf", std::nullopt},
                   Case{"-INF", std::nullopt},
                   Case{"infinity", std::nullopt},
                   Case{"nan", std::nullopt},
                   Case{"-nan", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::ParseDecimalFloat(c.text), c.want);
    }
    // What "%f" writes reads back as the float it came from.
    for (float v : {0.1f, -1.25f, 4.5f, 12345.75f})
        EXPECT_EQ(cn::ParseDecimalFloat(cn::FormatDouble(v)), v) << v;
}

TEST(CNumber, TheTextAfterTheNumberIsWhatTheReadingLeaves) {
    struct Case {
        const char* text;
        const char* afterInt;
        const char* afterReal;
    };
    // The integer reading stops at '.' and 'e', while the real reading takes a fraction, a bare
    // trailing point and an exponent that has digits ("1e" leaves "e"). Leading blanks are
    // consumed, but a sign with no digit after it is not (" -x" leaves "-x").
    for (auto c :
         {Case{"96,194587", ",194587", ",194587"}, Case{"-20,821114", ",821114", ",821114"},
          Case{"  12", "", ""}, Case{"3.5", ".5", ""}, Case{"1e3", "e3", ""}, Case{"1e", "e", "e"},
          Case{"5.", ".", ""}, Case{"abc", "abc", "abc"}, Case{" -x", "-x", "-x"}, Case{"", "", ""},
          Case{"inf", "inf", "inf"}, Case{"0x10", "x10", "x10"}, Case{"3.000000", ".000000", ""},
          Case{"7 px", " px", " px"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::TextAfterDecimal(c.text, false), c.afterInt);
        EXPECT_EQ(cn::TextAfterDecimal(c.text, true), c.afterReal);
    }
}

TEST(CNumber, ATypedFieldHoldsAnOverlongNumberAtTheFloatRangeAndReadsNoNumberAsZero) {
    struct Case {
        const char* text;
        float want;
    };
    const std::string longRun(40, '9');
    const std::string negativeRun = "-" + std::string(400, '9');
    // Nothing is refused here: overflow is held at plus or minus FLT_MAX, and text with no decimal
    // number, such as "0x1p3", "inf" or "-nan", reads as 0.
    for (auto c :
         {Case{"2.5 deg", 2.5f}, Case{"abc", 0.0f}, Case{"0x10", 0.0f}, Case{"0x1p3", 0.0f},
          Case{"inf", 0.0f}, Case{"-nan", 0.0f}, Case{"1e39", FLT_MAX}, Case{"-1e400", -FLT_MAX},
          Case{longRun.c_str(), FLT_MAX}, Case{negativeRun.c_str(), -FLT_MAX}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cn::ParseDecimalFloatHeld(c.text), c.want);
    }
}
