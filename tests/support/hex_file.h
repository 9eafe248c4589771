#pragma once

#include <cstdio>
#include <string>

// An Intel HEX text of `records` lines: data records of 16 bytes, then the end record.
inline std::string IntelHex(int records) {
    std::string text;
    for (int r = 0; r + 1 < records; ++r) {
        unsigned address = static_cast<unsigned>(r * 16) & 0xFFFF;
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        char line[64];
        int n = std::snprintf(line, sizeof line, ":10%04X00", address);
        for (int b = 0; b < 16; ++b) {
            unsigned byte = static_cast<unsigned>(r * 7 + b * 13) & 0xFF;
            sum += byte;
            n += std::snprintf(line + n, sizeof line - n, "%02X", byte);
        }
        std::snprintf(line + n, sizeof line - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}
