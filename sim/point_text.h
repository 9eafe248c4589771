#pragma once

#include <charconv>
#include <string>
#include <string_view>

// Numbers as the analyzer writes and reads them, with "." whatever the locale of the
// process: the C library's printf and atof follow the locale a Qt program sets from the
// environment (a comma in ru_RU), and this code also runs inside such programs (the
// tests, the benchmarks, the log generator).
inline std::string PointFixed(double value, int decimals) {
    char text[64];
    auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

// The number at the start of `text` after blanks and an optional "+", or 0 when there is
// none, as atof gives it in the "C" locale.
inline double PointNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}
