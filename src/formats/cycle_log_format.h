#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A cycle log's bytes read as the history page reads them: line by line, a line naming a
// model being a header, every other line a data record of "Q=", "I=", "ACC=", "V1=".."V20="
// and "T1=".."T7=" values (each key at its first occurrence, "." or "," as the separator).
// Bytes in, plain records and the user's messages out: the window, the report and the
// tools all read logs through it.
namespace formats {

inline constexpr int LogMaxPairs = 20;
inline constexpr int LogMaxSensors = 7;
// The most lines a load keeps, and the longest line it reads (the store's buffers of 320
// bytes keep a terminating zero and the line feed).
inline constexpr int LogMaxLines = 10000;
inline constexpr int LogLongestLine = 318;

struct LogModel {
    std::string_view word;
    int pairs;
    int sensors;
    // Known to the earlier edition too.
    bool earlier = true;
};

// The models a header line may name, searched in this order; the first found decides.
// The Aqua is written "Akva" in the file and shown as "Aqua".
inline constexpr LogModel LogModels[] = {
    {"Prius", 14, 4},   {"Voxy", 14, 4},          {"Akva", 10, 4},
    {"Fielder", 10, 4}, {"Sai", 17, 5},           {"Crown", 16, 4},
    {"Camry", 17, 4},   {"NX300h", 17, 7, false}, {"GS450h", 20, 5},
};

// One line of the log. A header names its model; a data line holds the values it has.
// A line that ended the load holds what was read of it before the bad value.
struct LogRecord {
    std::string_view line;  // the line's bytes in the input, without its line feed
    const LogModel* model = nullptr;
    std::optional<float> capacity;  // mAh
    std::optional<float> current;   // A
    std::optional<float> acc;
    std::array<std::optional<float>, LogMaxPairs + 1> pairVoltage{};    // V, 1..20
    std::array<std::optional<float>, LogMaxSensors + 1> temperature{};  // °C, 1..7
};

struct LogOptions {
    // The earlier edition knows no NX300h and keeps "Akva" as written.
    bool earlier = false;
    // The layout data lines follow until a header names one.
    int pairs = 14;
    int sensors = 4;
    // The bytes are the whole file; false when more follows them unread.
    bool whole = true;
};

struct LogParse {
    enum class Outcome { Read, BadValue, LineTooLong };
    Outcome outcome = Outcome::Read;
    // Records in file order; when the input ends in a line feed, the empty line after it
    // is the last record. On BadValue the last record is the line that failed.
    std::vector<LogRecord> records;
    // The last header line as shown, without its line end ("Akva" shown as "Aqua").
    std::optional<std::string> header;
    // The layout of the last header, or the options' when there is none.
    int pairs = 14;
    int sensors = 4;
    // It stopped at LogMaxLines records with input left over.
    bool truncated = false;
    // Bytes read into the records; the rest is left over or the torn end.
    size_t consumed = 0;
    // The input ended in NUL bytes where the file system lost the last writes: records
    // stop at the last whole line before them. The 1-based number of that torn line.
    std::optional<int> tornAtLine;
    // For BadValue and LineTooLong: the user's message, with the line number.
    QString message;
    // Warnings that do not stop the load (the torn end).
    QString warning;
};

LogParse ParseCycleLog(std::string_view bytes, const LogOptions& options = {});

// What one data line of the log holds, as the cycle writes it.
struct LogLineValues {
    double capacity = 0;  // mAh, written whole
    double current = 0;   // A
    double acc = 0;       // V
    double seconds = 0;   // since the cycle's start
    int pairs = 0;
    int sensors = 0;
    std::array<double, LogMaxPairs + 1> pairVoltage{};    // V, 1..pairs
    std::array<double, LogMaxSensors + 1> temperature{};  // °C, 1..sensors
};
// "Q=... I=... ACC=... V1=... T1=... s=... " and CR LF, in the locale's separator.
std::string LogDataLine(const LogLineValues& values);

// A header line of `model` as the window shows it: without its CR, the Aqua named so
// (the earlier edition keeps the file's "Akva").
std::string ShownHeader(std::string_view line, const LogModel& model, bool earlier);

// The user's message for a value that does not convert on 1-based line `line`.
QString BadValueMessage(int line, std::string_view text, const char* what, const char* whose = "");

}  // namespace formats
