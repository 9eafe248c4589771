#include "formats/cycle_log_format.h"

#include <algorithm>
#include <cstring>

#include "platform/numtext/numtext.h"

namespace formats {
namespace {

constexpr std::string_view WrittenAqua = "Akva";
constexpr std::string_view ShownAqua = "Aqua";

QString Printable(std::string_view text) {
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : out) {
        if (c.unicode() < 32)
            c = ' ';
    }
    return out;
}

// Where the value of each key of a data line begins ("Q=", "I=", "ACC=", "V1=".."V20=",
// "T1=".."T7="), at the key's first occurrence anywhere in the line. One pass over the
// line gives what searching it once per key would.
class KeyIndex {
  public:
    enum : int {
        Q,
        I,
        Acc,
        FirstPair,
        FirstSensor = FirstPair + LogMaxPairs,
        Count = FirstSensor + LogMaxSensors
    };
    static int Pair(int k) { return FirstPair + k - 1; }
    static int Sensor(int t) { return FirstSensor + t - 1; }

    void Build(std::string_view line) {
        values.fill(std::string_view::npos);
        const size_t n = line.size();
        auto at = [&](size_t i) { return i < n ? line[i] : '\0'; };
        for (size_t i = 0; i < n; ++i) {
            switch (line[i]) {
                case 'Q':
                case 'I':
                    if (at(i + 1) == '=')
                        Set(line[i] == 'Q' ? Q : I, i + 2);
                    break;
                case 'A':
                    if (line.substr(i, 4) == "ACC=")
                        Set(Acc, i + 4);
                    break;
                case 'V':
                case 'T':
                    Numbered(line[i] == 'V', at(i + 1), at(i + 2), at(i + 3), i);
                    break;
                default:
                    break;
            }
        }
    }
    size_t ValueAt(int key) const { return values[key]; }

  private:
    // "V" or "T", then a number without leading zeros, then "=".
    void Numbered(bool pair, char d1, char d2, char d3, size_t i) {
        if (d1 < '1' || d1 > '9')
            return;
        int k = d1 - '0';
        size_t length = 3;
        if (d2 != '=') {
            if (d2 < '0' || d2 > '9' || d3 != '=')
                return;
            k = k * 10 + (d2 - '0');
            length = 4;
        }
        if (pair && k <= LogMaxPairs)
            Set(Pair(k), i + length);
        if (!pair && k <= LogMaxSensors)
            Set(Sensor(k), i + length);
    }
    void Set(int key, size_t value) {
        if (values[key] == std::string_view::npos)
            values[key] = value;
    }
    std::array<size_t, Count> values{};
};

// Reads the lines of one input as records.
class Parser {
  public:
    Parser(const LogOptions& options, LogParse& result) : options(options), result(result) {
        result.pairs = options.pairs;
        result.sensors = options.sensors;
    }

    // Parses `line` as the next record; false when a value does not convert.
    bool Line(std::string_view line) {
        LogRecord& record = result.records.emplace_back();
        record.line = line;
        for (const LogModel& model : LogModels) {
            if (options.earlier && !model.earlier)
                continue;
            if (line.find(model.word) != std::string_view::npos) {
                Header(record, model);
                return true;
            }
        }
        return Data(record);
    }

  private:
    void Header(LogRecord& record, const LogModel& model) {
        record.model = &model;
        result.header = ShownHeader(record.line, model, options.earlier);
        result.pairs = model.pairs;
        result.sensors = model.sensors;
    }

    bool Data(LogRecord& record) {
        line = record.line;
        keys.Build(line);
        if (auto q = Text(KeyIndex::Q)) {
            auto value = numtext::ParseInteger(*q);
            if (!value)
                return Fail(*q, " - это не целое число");
            record.capacity = static_cast<float>(*value);
        }
        for (int k = 1; k <= result.pairs && k <= LogMaxPairs; ++k) {
            if (!Number(KeyIndex::Pair(k), record.pairVoltage[k]))
                return false;
        }
        for (int t = 1; t <= result.sensors && t <= LogMaxSensors; ++t) {
            if (!Number(KeyIndex::Sensor(t), record.temperature[t]))
                return false;
        }
        return Number(KeyIndex::Acc, record.acc) && Number(KeyIndex::I, record.current);
    }

    // The value text of a key, its first "." and first "," made the locale's separator;
    // nothing when the key is absent.
    std::optional<std::string_view> Text(int key) {
        size_t at = keys.ValueAt(key);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::string_view rest = line.substr(at);
        size_t space = rest.find(' ');
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(0, space);
        size_t length = rest.copy(value, sizeof value);
        char separator = numtext::DecimalSeparator();
        for (char mark : {'.', ','}) {
            if (char* c = static_cast<char*>(std::memchr(value, mark, length)))
                *c = separator;
        }
        return std::string_view(value, length);
    }

    // Stores the number of a key into `target` when the key is present; false when its
    // value does not convert.
    bool Number(int key, std::optional<float>& target) {
        auto text = Text(key);
        if (!text)
            return true;
        auto number = numtext::ParseSingle(*text);
        if (!number)
            return Fail(*text, " - это не число");
        target = *number;
        return true;
    }

    bool Fail(std::string_view text, const char* what) {
        result.outcome = LogParse::Outcome::BadValue;
        result.message = BadValueMessage(static_cast<int>(result.records.size()), text, what);
        return false;
    }

    const LogOptions& options;
    LogParse& result;
    std::string_view line;
    KeyIndex keys;
    char value[LogLongestLine + 2];
};

// Where a tail of NUL bytes that runs to the end of `bytes` begins, taken back to the start
// of the line it tears; npos when `bytes` does not end in one.
size_t TornEnd(std::string_view bytes) {
    size_t tail = bytes.find_last_not_of('\0');
    tail = tail == std::string_view::npos ? 0 : tail + 1;
    if (tail == bytes.size())
        return std::string_view::npos;
    size_t lineFeed = bytes.substr(0, tail).rfind('\n');
    return lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
}

}  // namespace

std::string ShownHeader(std::string_view line, const LogModel& model, bool earlier) {
    std::string text(line);
    // The earlier edition shows the file's own spelling.
    if (model.word == WrittenAqua && !earlier)
        text.replace(text.find(WrittenAqua), WrittenAqua.size(), ShownAqua);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

std::string LogDataLine(const LogLineValues& v) {
    std::string line;
    line.reserve(LogLongestLine + 2);
    auto field = [&line](std::string_view key, const std::string& value) {
        line.append(key).append(value).append(1, ' ');
    };
    field("Q=", std::to_string(numtext::WholePart(v.capacity)));
    field("I=", numtext::FormatFixed(v.current, 1));
    field("ACC=", numtext::FormatFixed(v.acc, 2));
    for (int k = 1; k <= v.pairs && k <= LogMaxPairs; ++k)
        field("V" + std::to_string(k) + "=", numtext::FormatFixed(v.pairVoltage[k], 2));
    for (int t = 1; t <= v.sensors && t <= LogMaxSensors; ++t)
        field("T" + std::to_string(t) + "=", numtext::FormatFixed(v.temperature[t], 1));
    field("s=", numtext::FormatFixed(v.seconds, 0));
    line += "\r\n";
    return line;
}

QString BadValueMessage(int line, std::string_view text, const char* what, const char* whose) {
    return QString("Ошибка в строке %1 log-файла: %2«%3»%4")
        .arg(line)
        .arg(QString(whose), Printable(text), QString(what));
}

LogParse ParseCycleLog(std::string_view bytes, const LogOptions& options) {
    LogParse result;
    const size_t torn = options.whole ? TornEnd(bytes) : std::string_view::npos;
    std::string_view input = torn == std::string_view::npos ? bytes : bytes.substr(0, torn);
    result.records.reserve(std::min<size_t>(LogMaxLines, input.size() / 64 + 2));
    Parser parser(options, result);
    // A file ending in a line feed has an empty last line after it, as a line-by-line
    // read that finds no character at all still gives an empty line.
    size_t at = 0;
    bool end = false;
    while (!end) {
        if (result.records.size() >= static_cast<size_t>(LogMaxLines)) {
            result.truncated = at < input.size() || !options.whole;
            break;
        }
        std::string_view rest = input.substr(at);
        std::string_view line;
        size_t lineFeed = rest.substr(0, LogLongestLine + 1).find('\n');
        if (lineFeed != std::string_view::npos) {
            line = rest.substr(0, lineFeed);
            at += lineFeed + 1;
        } else if (rest.size() > static_cast<size_t>(LogLongestLine)) {
            result.outcome = LogParse::Outcome::LineTooLong;
            result.message = QString("Строка %1 log-файла длиннее %2 символов, загрузка прервана")
                                 .arg(result.records.size() + 1)
                                 .arg(LogLongestLine);
            break;
        } else {
            line = rest;
            at = input.size();
            end = true;
        }
        if (!parser.Line(line))
            break;
    }
    result.consumed = at;
    if (torn != std::string_view::npos && result.outcome == LogParse::Outcome::Read &&
        !result.truncated) {
        const int tornLine = static_cast<int>(std::count(input.begin(), input.end(), '\n')) + 1;
        result.tornAtLine = tornLine;
        result.warning = QString(
                             "Конец log-файла повреждён: со строки %1 - нулевые байты "
                             "(запись оборвалась), загружено то, что до неё")
                             .arg(tornLine);
    }
    return result;
}

}  // namespace formats
