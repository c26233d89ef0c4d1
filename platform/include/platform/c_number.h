#pragma once
// Numbers as text, always in the "C" locale.
//
// Settings files must read and write the same text whatever locale the process runs in
// (a comma-decimal locale would otherwise write "3,000000" and read it back as 3). These
// functions behave like atoi, atof, "%d" and "%f" under the "C" locale and never consult
// the process locale.
#include <optional>
#include <string>
#include <string_view>

namespace platform::c_number {

// Like atoi: leading white space, an optional sign, then the longest run of digits;
// whatever follows is ignored ("12abc" reads 12) and text without digits reads 0. Values
// beyond the int range saturate instead of being undefined.
int ParseInt(std::string_view text);

// Like atof: leading white space, then the longest prefix that is a decimal or hexadecimal
// floating-point number, "inf" or "nan"; text without one reads 0.
double ParseDouble(std::string_view text);

// --- The strict decimal reading ---
//
// The one reading of the numbers that a settings file holds or a person types into a number
// field: every number of the sensor's settings files goes through it, and so do the number
// fields of the setup controls.
//
// Like atoi and atof it takes the leading number of the text, ignores what follows ("12abc"
// is 12, "3.5 deg" is 3.5) and reads text without a number as 0. Unlike them it knows plain
// decimal notation only: leading white space, an optional sign, then digits with an optional
// fraction (".5" and "5." too) and, for a real number, an optional decimal exponent ("1e3").
// Hexadecimal is not read ("0x10" is its leading 0), and the process locale never counts.
//
// No text makes the result undefined, wrapped round or infinite:
// - an integer is held to [min, max], however many digits it has (min <= max);
// - a number that is not finite gives nothing, and the caller takes its default: "inf",
//   "infinity" or "nan" in any case after an optional sign, and a real number beyond the
//   float range ("1e39", a run of 40 digits).
std::optional<int> ParseDecimalInt(std::string_view text, int min, int max);
std::optional<float> ParseDecimalFloat(std::string_view text);
// The same for a number field a person types into, where there is no default to fall back
// on: what is not a finite number ("inf", "nan") reads as 0, and a decimal number beyond the
// float range ("1e39", a run of 40 digits) is held at the largest float of its sign.
float ParseDecimalFloatHeld(std::string_view text);
// What the reading above leaves of the text after the number it takes: an integer's
// (`real` false) or a real number's. Empty when the text is the number alone (white space
// before it aside); the whole text after its white space when it holds no number ("abc",
// "inf"), so that a caller can say what of a value was not read.
std::string_view TextAfterDecimal(std::string_view text, bool real);

// "%d".
std::string FormatInt(int value);

// "%f": fixed notation with six decimals (or `decimals`), rounded as printf rounds.
std::string FormatDouble(double value, int decimals = 6);

}  // namespace platform::c_number
