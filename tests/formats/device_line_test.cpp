#include <gtest/gtest.h>

#include "formats/device_line.h"

namespace {

using formats::DeviceLine;
using Field = DeviceLine::Field;

// A measurement stops at its first value that does not convert, in the window's order, and
// says which it was; the values read before it are kept, none after it is read.
TEST(DeviceLine, AMeasurementSaysWhereItStopped) {
    struct Case {
        const char* line;
        Field field;
        int index;
        int keptPair;    // read before the stop; 0 for none
        int unreadPair;  // in the line after the stop; 0 for none
    } cases[] = {
        {"Akva V10=14.00,V9=abc,V8=14.00,T1=30.0,ACC=12.60,I=3.00,", Field::Pair, 9, 10, 8},
        {"Prius V1=abc,V2=14.00,", Field::Pair, 14, 0, 13},
        {"Prius V2=14.00,V1=abc,", Field::Pair, 14, 0, 13},
        {"Akva V1=14.00,T2=x,T1=30.0,ACC=12.60,", Field::Sensor, 2, 1, 0},
        {"Akva V1=14.00,T1=nan,ACC=1e300,I=1.0,", Field::Acc, 0, 1, 0},
        {"Akva V1=14.00,ACC=12.60,I=-1e39,", Field::Current, 0, 1, 0},
        {"Akva V1=15.00", Field::Pair, 1, 0, 0},
        {"Akva V1=14.00,T1=30.0,ACC=12.60,I=3.00,", Field::None, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const DeviceLine parsed = formats::ParseDeviceLine(std::string(c.line) + "\r");
        EXPECT_EQ(parsed.valid, c.field == Field::None);
        EXPECT_TRUE(parsed.StoppedAt(c.field, c.index));
        if (c.keptPair) {
            EXPECT_TRUE(parsed.pairVoltage[c.keptPair]);
        }
        if (c.unreadPair) {
            EXPECT_FALSE(parsed.pairVoltage[c.unreadPair]);
        }
    }
    const DeviceLine acc = formats::ParseDeviceLine("Akva V1=14.00,T1=nan,ACC=1e300,\r");
    EXPECT_EQ(acc.temperature[1], 0.0f) << "a sensor read before the stop is kept";
    EXPECT_FALSE(acc.current);
}

}  // namespace
