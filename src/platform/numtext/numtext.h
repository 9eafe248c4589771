#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one place where numbers become texts and texts become numbers. Every text uses
// the decimal separator of the user's locale; the device's "." is turned into it first.
namespace numtext {

// The separator of the user's locale (QLocale::system()); tests choose it by locale.
char DecimalSeparator();

// A settings-field number: optional blanks and sign, digits, optionally the separator and
// more digits, optionally "E"/"e" with an optional sign and digits, optional blanks; at
// least one digit or the separator before the exponent.
std::optional<double> ParseNumber(std::string_view text);
// True when the text has that form, whether or not a double can hold its value ("1e999").
bool HasNumberForm(std::string_view text);
// The same, refused where single precision cannot hold the value.
std::optional<float> ParseSingle(std::string_view text);
// A whole number: optional leading blanks, an optional sign and decimal digits.
std::optional<int> ParseInteger(std::string_view text);
// A device value: its first "." becomes the locale's separator, then ParseNumber.
std::optional<double> ParseDeviceNumber(std::string_view text);
// The same, refused where single precision cannot hold the value.
std::optional<float> ParseDeviceSingle(std::string_view text);
// A value that fits single precision (not infinite, not NaN), as a float.
std::optional<float> FitSingle(std::optional<double> value);

// The value truncated toward zero, held to the range of long long; NaN gives 0. Never
// undefined, whatever the value.
long long WholePart(double value);

// General format: at most `digits` significant digits, trailing zeros dropped; exponent
// form ("1,235E4") when the integer part is longer than `digits` or the value is below
// 0.0001.
std::string FormatGeneral(double value, int digits);
// Fixed format: rounded to `decimals` places and to `precision` significant digits,
// whichever keeps fewer, halves away from zero; exactly `decimals` digits after the
// separator; exponent form when the integer part needs more than `precision` digits.
std::string FormatFixed(double value, int decimals, int precision = 4);

// A display format such as "#,##0.##" or "#,##0.#°C": digit grouping with the locale's
// group separator where the pattern has ",", "0" for digits always written, "#" for
// digits written when not zero, any other text kept around the number.
std::string FormatDisplay(double value, std::string_view pattern);

}  // namespace numtext
