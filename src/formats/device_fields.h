#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/numtext/numtext.h"

// Reading the fields of a device line: "NAME=value," wherever NAME first occurs.
namespace line_fields {

inline bool BeginsWith(std::string_view line, std::string_view token) {
    return line.substr(0, token.size()) == token;
}

// The text after the first `name` up to the next ","; empty when no "," follows, which
// then does not convert. Nothing when `name` is absent.
inline std::optional<std::string_view> Value(std::string_view line, std::string_view name) {
    size_t at = line.find(name);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + name.size());
    size_t comma = rest.find(',');
    return comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
}

// A device number stored in a 32-bit float; one beyond single precision does not convert.
inline std::optional<float> Number(std::string_view text) {
    return numtext::ParseDeviceSingle(text);
}

// A reading that may be "nan", which stands for no reading and reads as 0; otherwise a
// device number.
inline std::optional<float> Reading(std::string_view text) {
    if (text == "nan")
        return 0.0f;
    return Number(text);
}

// "V" + k + "=" and the like, without allocating.
struct FieldName {
    char text[16];
    int length;
    FieldName(char letter, int k) {
        int n = 0;
        text[n++] = letter;
        if (k >= 10)
            text[n++] = static_cast<char>('0' + k / 10);
        text[n++] = static_cast<char>('0' + k % 10);
        text[n++] = '=';
        length = n;
    }
    operator std::string_view() const { return {text, static_cast<size_t>(length)}; }
};

}  // namespace line_fields
