/*
 * Converts between doubles and the texts of settings fields, device replies and displays. Parsing
 * reduces a text to the form std::from_chars reads, with '.' and no sign, and applies the sign
 * afterwards. Formatting takes the double's exact decimal digits from std::to_chars into a
 * Decimal, rounds them half away from zero with RoundAt, and writes them in plain or exponent form
 * with the locale's separator, which DecimalSeparator reads once and keeps.
 */
#include "platform/numtext/numtext.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace numtext {
namespace {

char separatorInUse = 0;

// A decimal number as its significant digits and the position of the decimal point:
// value = 0.d1d2d3... x 10^point.
struct Decimal {
    bool negative = false;
    // Begins with a nonzero digit for a nonzero value; after RoundAt it has no trailing zeros, and
    // zero is exactly "0" with point 1.
    std::string digits;
    int point = 0;
};

// Digits of |value| with at least `wanted` exact leading digits. Printing rounds at a far
// position; that only misleads a later half-away rounding when it turns 4999... into a
// bare 5000..., so that case is printed again at full length, exact for every double.
Decimal DigitsOf(double value, int wanted) {
    Decimal d;
    d.negative = std::signbit(value);
    double magnitude = std::fabs(value);
    // With precision p the scientific text has p + 1 significant digits; "1.2345e+02" for p 4
    // becomes digits "12345" and, from exponent 2, point 3.
    auto print = [&](int precision) {
        std::string buffer(precision + 32, '\0');
        auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::scientific, precision);
        std::string_view text(buffer.data(), result.ptr - buffer.data());
        size_t e = text.find('e');
        std::string digits;
        for (char c : text.substr(0, e)) {
            if (c != '.')
                digits.push_back(c);
        }
        int exponent = 0;
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(),
                        exponent);
        d.digits = digits;
        d.point = exponent + 1;
    };
    int precision = std::max(wanted, 1) + 24;
    print(precision);
    std::string_view tail =
        std::string_view(d.digits).substr(std::min<size_t>(wanted, d.digits.size()));
    // For example, FormatGeneral(0.125, 2) gives digits "125000..." and tail "5000...", so the
    // digits are printed in full before the rounding is decided.
    bool ambiguous =
        !tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string_view::npos;
    if (ambiguous)
        print(1100);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the exact digits.
void RoundAt(Decimal& d, int keep) {
    // A rounding position before the first digit leaves zero: FormatFixed(0.0004, 2) has point -3
    // and keeps -3 + 2 = -1 digits.
    if (keep < 0) {
        d.digits = "0";
        d.point = 1;
        return;
    }
    bool up = keep < static_cast<int>(d.digits.size()) && d.digits[keep] >= '5';
    d.digits.resize(std::min<size_t>(keep, d.digits.size()));
    if (up) {
        int i = keep - 1;
        // Carry through nines: "1999" kept to 3 becomes "200", then "2"; all nines, as 9.999 to 2
        // decimals, become "1" with the point one place further, 10.
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    // A value rounded to zero also loses its sign, so it never prints as -0.
    if (d.digits.empty()) {
        d.digits = "0";
        d.point = 1;
        d.negative = false;
    }
}

bool IsZero(const Decimal& d) {
    return d.digits == "0";
}

// The first digit, then at most maxDigits - 1 more after the separator, then E and the power of
// the first digit: "1235" with point 5 gives 1,235E4 with a comma separator.
std::string ExponentForm(const Decimal& d, int maxDigits) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    std::string rest = d.digits.substr(1, maxDigits - 1);
    while (!rest.empty() && rest.back() == '0')
        rest.pop_back();
    if (!rest.empty()) {
        out += DecimalSeparator();
        out += rest;
    }
    out += 'E';
    out += std::to_string(d.point - 1);
    return out;
}

// Plain notation with `decimals` digits after the separator (-1: as many as there are).
std::string PlainForm(const Decimal& d, int decimals) {
    std::string out = d.negative && !IsZero(d) ? "-" : "";
    std::string integer, fraction;
    for (int i = 0; i < static_cast<int>(d.digits.size()); ++i) {
        int position = i;  // digit i stands at 10^(point - 1 - i)
        if (position < d.point) {
            integer += d.digits[i];
        } else {
            fraction += d.digits[i];
        }
    }
    // Digits that end before the point are followed by zeros: "12" with point 4 gives 1200.
    if (d.point > static_cast<int>(d.digits.size()))
        integer.append(d.point - d.digits.size(), '0');
    // A negative point puts zeros between the separator and the digits: "15" with point -2 gives
    // 0.0015.
    if (d.point < 0)
        fraction.insert(0, -d.point, '0');
    if (IsZero(d))
        fraction.clear();
    out += integer.empty() ? "0" : integer;
    if (decimals >= 0)
        fraction.resize(decimals, '0');
    if (!fraction.empty()) {
        out += DecimalSeparator();
        out += fraction;
    }
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

char DecimalSeparator() {
    if (separatorInUse == 0) {
        QString point = QLocale::system().decimalPoint();
        // A separator longer than one character or outside ASCII does not fit a char and falls
        // back to '.'.
        separatorInUse = point.size() == 1 && point[0].unicode() < 128 ? point[0].toLatin1() : '.';
    }
    return separatorInUse;
}

namespace {

// The text as std::from_chars reads it ("12.5e3", sign apart), or nothing when the text
// has not the form of a settings-field number.
std::optional<std::string> NormalForm(std::string_view text, bool& negative) {
    const char separator = DecimalSeparator();
    size_t i = 0, n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i] == ' ')
            ++i;
    };
    skipBlanks();
    negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string normal;
    bool mantissa = false;
    while (i < n && IsDigit(text[i]))
        normal += text[i++], mantissa = true;
    // Only the locale's separator is accepted; with a comma locale "1.5" is refused at the '.'.
    if (i < n && text[i] == separator) {
        ++i;
        mantissa = true;
        normal += '.';
        while (i < n && IsDigit(text[i]))
            normal += text[i++];
    }
    if (!mantissa)
        return std::nullopt;
    // A lone separator stands for zero, since from_chars reads no bare ".".
    if (normal == ".")
        normal = "0";
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        normal += 'e';
        if (i < n && (text[i] == '+' || text[i] == '-'))
            normal += text[i++];
        if (i >= n || !IsDigit(text[i]))
            return std::nullopt;
        while (i < n && IsDigit(text[i]))
            normal += text[i++];
    }
    skipBlanks();
    if (i != n)
        return std::nullopt;
    return normal;
}

}  // namespace

bool HasNumberForm(std::string_view text) {
    bool negative = false;
    return NormalForm(text, negative).has_value();
}

std::optional<double> ParseNumber(std::string_view text) {
    bool negative = false;
    std::optional<std::string> normal = NormalForm(text, negative);
    if (!normal)
        return std::nullopt;
    double value = 0;
    auto result = std::from_chars(normal->data(), normal->data() + normal->size(), value);
    if (result.ec != std::errc() || result.ptr != normal->data() + normal->size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<float> FitSingle(std::optional<double> value) {
    // The negated comparison is also true for NaN, so NaN, infinities and magnitudes above the
    // float maximum, such as 3.5e38, are all refused.
    if (!value || !(std::fabs(*value) <= std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(*value);
}

std::optional<float> ParseSingle(std::string_view text) {
    return FitSingle(ParseNumber(text));
}

std::optional<int> ParseInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The bound INT_MAX + 1 keeps long long from overflowing on long inputs and still lets
        // "-2147483648" through; a positive "2147483648" is refused below.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> ParseDeviceNumber(std::string_view text) {
    std::string local(text);
    size_t point = local.find('.');
    if (point != std::string::npos)
        local[point] = DecimalSeparator();
    return ParseNumber(local);
}

std::optional<float> ParseDeviceSingle(std::string_view text) {
    return FitSingle(ParseDeviceNumber(text));
}

long long WholePart(double value) {
    // Bounds that a double holds exactly, inside the range of long long.
    constexpr double limit = 9.2e18;
    // NaN is caught first because clamp would pass it through and its cast to long long is
    // undefined; infinities clamp, so 1e20 and +inf both give 9200000000000000000.
    if (std::isnan(value))
        return 0;
    return static_cast<long long>(std::trunc(std::clamp(value, -limit, limit)));
}

std::string FormatGeneral(double value, int digits) {
    if (value == 0 || std::isnan(value))
        return "0";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    Decimal d = DigitsOf(value, digits);
    RoundAt(d, digits);
    if (IsZero(d))
        return "0";
    // With digits 4: 1234.5 rounds to "1235" with point 4 and prints 1235; 12345 has point 5 and
    // prints 1,235E4; 0.00005 prints 5E-5.
    bool plain = d.point <= digits && std::fabs(value) >= 0.0001;
    return plain ? PlainForm(d, -1) : ExponentForm(d, digits);
}

std::string FormatFixed(double value, int decimals, int precision) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return PlainForm(Decimal{false, "0", 1}, decimals);
    Decimal d = DigitsOf(value, precision);
    // point + decimals counts the digits down to the last decimal place: 3.14159 with 2 decimals
    // has point 1 and keeps min(4, 3) = 3 digits, giving 3.14.
    RoundAt(d, std::min(precision, d.point + decimals));
    // The point is checked after rounding, so 9999.7 with precision 4 carries to "1" with point 5
    // and prints 1E4.
    if (d.point > precision)
        return ExponentForm(d, precision);
    return PlainForm(d, decimals);
}

std::string FormatDisplay(double value, std::string_view pattern) {
    // The number is the first run of '#', '0', ',' and '.', and the text before and after it is
    // copied as it stands; a pattern without such a run is returned unchanged.
    size_t begin = pattern.find_first_of("#0,.");
    if (begin == std::string_view::npos)
        return std::string(pattern);
    size_t end = pattern.find_first_not_of("#0,.", begin);
    if (end == std::string_view::npos)
        end = pattern.size();
    std::string_view number = pattern.substr(begin, end - begin);
    size_t point = number.find('.');
    std::string_view integerPart = number.substr(0, point);
    std::string_view fractionPart =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    // Both '#' and '0' after the point allow a decimal, but only '0' requires one: "0.0#" gives at
    // most 2 decimals and at least 1.
    int maxDecimals = static_cast<int>(fractionPart.size());
    int minDecimals = static_cast<int>(std::count(fractionPart.begin(), fractionPart.end(), '0'));
    bool grouped = integerPart.find(',') != std::string_view::npos;

    std::string text = FormatFixed(value, maxDecimals, 15);
    if (text.find('E') != std::string::npos)
        return text;
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    size_t sep = text.find(DecimalSeparator());
    std::string integer = text.substr(0, sep);
    std::string fraction = sep == std::string::npos ? "" : text.substr(sep + 1);
    while (static_cast<int>(fraction.size()) > minDecimals && fraction.back() == '0') {
        fraction.pop_back();
    }
    // Separators go in every three digits from the right: 1234567 gets them at 4 and then at 1,
    // giving 1,234,567 with a comma group separator.
    if (grouped && integer.size() > 3) {
        std::string group = QLocale::system().groupSeparator().toStdString();
        for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3)
            integer.insert(i, group);
    }
    std::string out(pattern.substr(0, begin));
    if (negative && (integer != "0" || !fraction.empty()))
        out += '-';
    out += integer;
    if (!fraction.empty()) {
        out += DecimalSeparator();
        out += fraction;
    }
    out += pattern.substr(end);
    return out;
}

}  // namespace numtext
