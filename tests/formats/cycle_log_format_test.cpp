/*
 * Tests ParseCycleLog, which turns a cycle log's bytes into a header, one record per line, the
 * pair and sensor counts, and an outcome with a message or warning. A generated log is parsed with
 * both decimal separators. A table of hand-built inputs checks each outcome, its record count and
 * the text of its message. A long log checks the line limit and the truncated flag. The positional
 * LogOptions include the layout used when no header names the model.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "formats/cycle_log_format.h"
#include "log_generator.h"

using namespace std::string_literals;
using formats::LogParse;
using formats::ParseCycleLog;

namespace {

// Ends with CR LF, so each case can append its lines straight after it.
const std::string Header = "Discharging Akva 2026.12.15 064419\r\n";

}  // namespace

TEST(CycleLogFormat, GeneratedLogGivesHeaderRecordsAndValues) {
    for (char separator : {',', '.'}) {
        SCOPED_TRACE(separator);
        std::string log = GenerateLog({"GS450h", 4, 3, separator});
        LogParse parse = ParseCycleLog(log);
        EXPECT_EQ(parse.outcome, LogParse::Outcome::Read);
        ASSERT_EQ(parse.records.size(), 6u) << "header, four lines, the empty line after them";
        EXPECT_EQ(parse.header, "Discharging GS450h 2026.12.15 064419");
        EXPECT_EQ(parse.pairs, 20);
        EXPECT_EQ(parse.sensors, 5);
        ASSERT_NE(parse.records[0].model, nullptr);
        const formats::LogRecord& last = parse.records[4];
        // Pair and sensor values are indexed from 1, so index 20 is the last of 20 pairs and index
        // 5 the last of 5 sensors.
        ASSERT_TRUE(last.capacity && last.current && last.pairVoltage[20] && last.temperature[5]);
        EXPECT_FALSE(last.temperature[6]) << "beyond the model's sensors";
        EXPECT_GT(*last.pairVoltage[1], 10);
        // The empty line after the data still yields a record, with no capacity set.
        EXPECT_FALSE(parse.records[5].capacity);
        // consumed counts every byte read, here the whole log.
        EXPECT_EQ(parse.consumed, log.size());
    }
}

// Each outcome, its line number and what stays of the failing line; the layout before a
// header is the caller's; the earlier edition reads no NX300h and keeps "Akva".
TEST(CycleLogFormat, OutcomesAndMessages) {
    struct Case {
        const char* name;
        std::string bytes;
        formats::LogOptions options;
        LogParse::Outcome outcome;
        size_t records;
        const char* message;  // what the message or warning holds
    } cases[] = {
        {"bad integer",
         Header + "Q=1 \r\nQ=2,5 V1=1 \r\n",
         {},
         LogParse::Outcome::BadValue,
         3,
         "Ошибка в строке 3 log-файла: «2"},
        {"319 characters",
         Header + std::string(319, 'x'),
         {},
         LogParse::Outcome::LineTooLong,
         1,
         "Строка 2 log-файла длиннее 318 символов"},
        {"NUL inside keeps its message",
         Header + "Q=1\0 \r\nQ=2 \r\n"s,
         {},
         LogParse::Outcome::BadValue,
         2,
         "Ошибка в строке 2 log-файла: «1 » - это не целое число"},
        {"zeros after the last line",
         Header + "Q=1 \r\n" + std::string(9, '\0'),
         {},
         LogParse::Outcome::Read,
         3,
         "Конец log-файла повреждён: со строки 3"},
        {"zeros within the last line",
         Header + "Q=1 \r\nQ=2 V" + std::string(9, '\0'),
         {},
         LogParse::Outcome::Read,
         3,
         "Конец log-файла повреждён: со строки 3"},
        {"zeros of a file cut short are not its end",
         Header + "Q=1 \r\nQ=2" + std::string(9, '\0'),
         {false, 14, 4, false},
         LogParse::Outcome::BadValue,
         3,
         "Ошибка в строке 3"},
        {"earlier edition", "Charging NX300h Akva\r\n", {true}, LogParse::Outcome::Read, 2, ""},
    };
    // Message and warning are joined, so one substring check covers either. Zeros at the end give
    // Read with a warning, while the same zeros with the fourth option false fail as a bad value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogParse parse = ParseCycleLog(c.bytes, c.options);
        EXPECT_EQ(parse.outcome, c.outcome);
        EXPECT_EQ(parse.records.size(), c.records);
        QString said = parse.message + parse.warning;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.message))) << said.toStdString();
    }
    // The earlier-edition option keeps "Akva" in the header; by default it becomes "Aqua".
    EXPECT_EQ(ParseCycleLog("Charging NX300h Akva\r\n", {true}).header, "Charging NX300h Akva");
    EXPECT_EQ(ParseCycleLog("Charging NX300h Akva\r\n").header, "Charging NX300h Aqua");
    // Without a header the layout comes from the options, 16 pairs and 4 sensors, so V16 is read
    // but V17 and T5 are not.
    LogParse before = ParseCycleLog("V16=1 V17=2 T5=3\n", {false, 16, 4});
    EXPECT_TRUE(before.records[0].pairVoltage[16]);
    EXPECT_FALSE(before.records[0].pairVoltage[17]) << "the caller's layout holds 16 pairs";
    EXPECT_FALSE(before.records[0].temperature[5]);
}

TEST(CycleLogFormat, StopsAtTheLinesKeptAndSaysWhetherMoreFollowed) {
    std::string log;
    // Exactly LogMaxLines lines, each ending in LF.
    for (int i = 0; i < formats::LogMaxLines; ++i)
        log += "Q=" + std::to_string(i) + " \n";
    // By default a file ending on the last kept line is not truncated. With the fourth option
    // false the same input counts as truncated. One more partial line makes it truncated, with
    // records capped at LogMaxLines.
    EXPECT_FALSE(ParseCycleLog(log).truncated) << "the last kept line ends the file";
    EXPECT_TRUE(ParseCycleLog(log, {false, 14, 4, false}).truncated);
    LogParse longer = ParseCycleLog(log + "Q=1");
    EXPECT_TRUE(longer.truncated);
    EXPECT_EQ(longer.records.size(), size_t(formats::LogMaxLines));
}
