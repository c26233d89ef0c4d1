#pragma once
// Numbers as text, always in the "C" locale.
//
// Settings files must read and write the same text whatever locale the process runs in
// (a comma-decimal locale would otherwise write "3,000000" and read it back as 3). These
// functions behave like atoi, atof, "%d" and "%f" under the "C" locale and never consult
// the process locale.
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

// "%d".
std::string FormatInt(int value);

// "%f": fixed notation with six decimals (or `decimals`), rounded as printf rounds.
std::string FormatDouble(double value, int decimals = 6);

}  // namespace platform::c_number
