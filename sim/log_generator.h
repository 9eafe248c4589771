#pragma once

#include <cstdint>
#include <string>

// What a generated cycle log looks like.
struct LogSpec {
    std::string model = "Prius";  // a model name as the log writes it ("Akva" for the Aqua)
    int records = 100;            // data lines, 10 mAh apart
    int weakPair = 3;             // 0 for none
    char separator = ',';         // the decimal separator of the writing locale
    bool finalLineFeed = true;
    bool charge = false;
    double capacityMah = 6500;
    uint32_t seed = 1;
    // The first data line taken before the analyzer applied its load, as the device's
    // first line usually is: no current, the pairs at their open-circuit voltages.
    bool restLine = true;
};

// A cycle log as the program writes it: the header line, then one data line per record
// with CR LF line ends. The pack model of the simulator gives the values: a discharge (or
// charge) at constant current, with the weak pair falling (or rising) first. A log longer
// than the pack's capacity spreads the pack's charge over its records.
std::string GenerateLog(const LogSpec& spec);
