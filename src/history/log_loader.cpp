#include "history/log_loader.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/program.h"
#include "history/residual_view.h"
#include "platform/numtext/numtext.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/message_box.h"

namespace {

// The models a header line may name, searched in this order; the first found decides.
// The Aqua is written "Akva" in the file and shown as "Aqua".
struct HeaderModel {
    std::string_view word;
    int pairs;
    int sensors;
    // Known to the earlier edition too.
    bool earlier = true;
};
constexpr HeaderModel HeaderModels[] = {
    {"Prius", 14, 4},   {"Voxy", 14, 4},          {"Akva", 10, 4},
    {"Fielder", 10, 4}, {"Sai", 17, 5},           {"Crown", 16, 4},
    {"Camry", 17, 4},   {"NX300h", 17, 7, false}, {"GS450h", 20, 5},
};
constexpr std::string_view WrittenAqua = "Akva";
constexpr std::string_view ShownAqua = "Aqua";

// The longest line the store holds: its buffers keep a terminating zero and one byte
// for the line feed that QIODevice::readLine stores.
constexpr int LongestLine = LogLineSize - 2;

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
        FirstSensor = FirstPair + MaxPairs,
        Count = FirstSensor + MaxSensors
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
        if (pair && k <= MaxPairs)
            Set(Pair(k), i + length);
        if (!pair && k <= MaxSensors)
            Set(Sensor(k), i + length);
    }
    void Set(int key, size_t value) {
        if (values[key] == std::string_view::npos)
            values[key] = value;
    }
    std::array<size_t, Count> values{};
};

// Parses the lines of one load as the records of the history arrays.
class LogParser {
  public:
    LogParser(RuntimeState& s, const std::string& residualText, HistoryPairs& pairs,
              LogParseResult& result, Edition edition)
        : earlier(edition == Edition::Earlier),
          s(s),
          residualText(residualText),
          residual(numtext::ParseSingle(residualText)),
          pairs(pairs),
          result(result) {}

    // Parses LogLineText as record HistoryCount; false when a value does not convert.
    bool ParseLogLine() {
        for (const HeaderModel& model : HeaderModels) {
            if (earlier && !model.earlier)
                continue;
            size_t at = s.LogLineText.find(model.word);
            if (at != std::string::npos) {
                Header(model, at);
                return true;
            }
        }
        return DataLine();
    }

  private:
    void Header(const HeaderModel& model, size_t at) {
        // The earlier edition shows the file's own spelling.
        if (model.word == WrittenAqua && !earlier)
            s.LogLineText.replace(at, WrittenAqua.size(), ShownAqua);
        std::string_view text = s.LogLineText;
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        result.headerSeen = true;
        result.headerText.assign(text);
        s.HistoryPairCount = model.pairs;
        s.HistorySensorCount = model.sensors;
        for (int k = 1; k <= MaxPairs; ++k)
            pairs.shown[k] = k <= model.pairs;
    }

    bool DataLine() {
        const int r = s.HistoryCount;
        for (int k = 1; k <= MaxPairs; ++k) {
            if (pairs.shown[k] && !pairs.checked[k])
                pairs.shown[k] = false;
        }
        keys.Build(s.LogLineText);
        if (auto q = Text(KeyIndex::Q)) {
            auto value = numtext::ParseInteger(*q);
            if (!value)
                return Fail(*q, " - это не целое число");
            s.HistoryCapacity[r] = static_cast<float>(*value);
        }
        for (int k = 1; k <= s.HistoryPairCount && k <= MaxPairs; ++k) {
            bool stored = false;
            if (!Number(KeyIndex::Pair(k), s.HistoryPairVoltage[r][k], &stored))
                return false;
            // The rule follows a voltage the line holds; a pair the line leaves out keeps
            // its record as it was. The earlier edition has no residual capacities.
            if (!stored || earlier)
                continue;
            if (!residual) {
                return Fail(residualText, " - это не число",
                            "напряжение для расчёта остаточной ёмкости ");
            }
            ApplyResidualRule(s, r, k, *residual);
        }
        for (int t = 1; t <= s.HistorySensorCount && t <= MaxSensors; ++t) {
            if (!Number(KeyIndex::Sensor(t), s.HistoryTemperature[r][t]))
                return false;
        }
        float unused = 0;
        return Number(KeyIndex::Acc, unused) && Number(KeyIndex::I, s.HistoryCurrent[r]);
    }

    // The value text of a key, its first "." and first "," made the locale's separator;
    // nothing when the key is absent.
    std::optional<std::string_view> Text(int key) {
        size_t at = keys.ValueAt(key);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::string_view rest = std::string_view(s.LogLineText).substr(at);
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

    // Stores the number of a key into `target` when the key is present, and says so in
    // `stored`; false when its value does not convert.
    bool Number(int key, float& target, bool* stored = nullptr) {
        auto text = Text(key);
        if (!text)
            return true;
        auto number = numtext::ParseSingle(*text);
        if (!number)
            return Fail(*text, " - это не число");
        target = *number;
        if (stored)
            *stored = true;
        return true;
    }

    bool Fail(std::string_view text, const char* what, const char* whose = "") {
        result.outcome = LogParseResult::Outcome::BadValue;
        result.message = QString("Ошибка в строке %1 log-файла: %2«%3»%4")
                             .arg(s.HistoryCount + 1)
                             .arg(QString(whose), Printable(text), QString(what));
        return false;
    }

    // The earlier edition: no NX300h, "Akva" kept, no residual capacities.
    const bool earlier;
    RuntimeState& s;
    const std::string& residualText;
    const std::optional<float> residual;
    HistoryPairs& pairs;
    LogParseResult& result;
    KeyIndex keys;
    char value[LogLineSize];
};

}  // namespace

LogParseResult ParseLog(QIODevice& device, RuntimeState& s, const std::string& residualVoltage,
                        HistoryPairs& pairs, Edition edition) {
    LogParseResult result;
    LogParser parser(s, residualVoltage, pairs, result, edition);
    s.HistoryCount = 0;
    // End of file shows only when a read finds no character at all; that read still
    // gives an empty line, so a file ending in a line feed has an empty last line.
    bool end = false;
    while (!end) {
        if (s.HistoryCount >= HistoryRecords) {
            result.truncated = !device.atEnd();
            break;
        }
        char* line = s.LogLineStore[s.HistoryCount].data();
        qint64 length = device.readLine(line, LogLineSize);
        if (length <= 0) {
            length = 0;
            end = true;
        } else if (line[length - 1] == '\n') {
            --length;
        } else if (length > LongestLine) {
            result.outcome = LogParseResult::Outcome::LineTooLong;
            result.message = QString("Строка %1 log-файла длиннее %2 символов, загрузка прервана")
                                 .arg(s.HistoryCount + 1)
                                 .arg(LongestLine);
            break;
        } else {
            end = true;
        }
        line[length] = '\0';
        s.LogLineText.assign(line, static_cast<size_t>(length));
        if (!parser.ParseLogLine())
            break;
        ++s.HistoryCount;
    }
    // The store's last line is a line of the file, not the empty line after its last line
    // feed, whether or not a line feed ends it.
    result.storeFull = s.HistoryCount >= HistoryRecords && !s.LogLineText.empty();
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (result.outcome == LogParseResult::Outcome::Read && file &&
        file->error() != QFileDevice::NoError) {
        result.outcome = LogParseResult::Outcome::ReadError;
        result.message = "Ошибка чтения log-файла: " + file->errorString();
    }
    return result;
}

int LastRecord(const LogParseResult& result, int historyCount) {
    // A file read to its end leaves the empty line after its last line feed as its last
    // record; a full store ends on a line of the file, and that line is shown too.
    return result.storeFull ? historyCount - 1 : historyCount - 2;
}

LogLoader::LogLoader(Program& program) : program(program) {
    QObject::connect(program.form.BitBtn1, &QPushButton::clicked, program.form.BitBtn1,
                     [this] { BitBtn1Click(); });
}

void LogLoader::BitBtn1Click() {
    // Before the first cycle an installed program has no logs' folder yet; one made now
    // is where the logs will be, not wherever the program was started from.
    QString path = AskExistingFile(program.form.OpenDialog1, MadeFolder(program.log.Folder()));
    if (!path.isEmpty())
        LoadFile(path);
}

HistoryPairs LogLoader::PairsFromWindow() const {
    HistoryPairs pairs;
    for (int k = 1; k <= MaxPairs; ++k) {
        pairs.shown[k] = program.form.ChartN[6]->SeriesAt(k - 1).Active();
        pairs.checked[k] = program.form.CheckBox[TForm1::HistoryBoxOfPair(k)]->isChecked();
    }
    return pairs;
}

void LogLoader::PairsToWindow(const HistoryPairs& pairs, bool headerSeen) {
    TForm1& f = program.form;
    for (int k = 1; k <= MaxPairs; ++k)
        f.ChartN[6]->SeriesAt(k - 1).SetActive(pairs.shown[k]);
    if (!headerSeen)
        return;
    for (int k = 11; k <= MaxPairs; ++k)
        f.CheckBox[TForm1::HistoryBoxOfPair(k)]->setVisible(k <= program.state.HistoryPairCount);
}

void LogLoader::LoadFile(const QString& path) {
    TForm1& f = program.form;
    RuntimeState& s = program.state;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        f.StatusBar1->SetPanelText(3, "Не могу открыть файл: " + path);
        return;
    }
    program.report.LogLoaded({});
    program.journalView.LogLoaded(path);
    HistoryPairs pairs = PairsFromWindow();
    // The earlier edition has no residual voltage field.
    const Edition edition = program.options.edition;
    std::string residualVoltage =
        edition == Edition::Earlier ? std::string() : f.Edit[29]->text().toStdString();
    LogParseResult result = ParseLog(file, s, residualVoltage, pairs, edition);
    file.close();
    PairsToWindow(pairs, result.headerSeen);
    if (result.headerSeen)
        f.StatusBar2->SetPanelText(0, QString::fromLatin1(result.headerText.c_str()));
    program.history.ArraysChanged();
    if (result.outcome != LogParseResult::Outcome::Read) {
        ShowMessage(&f, result.message);
        return;
    }
    f.StatusBar2->SetPanelText(1, "Загружен LOG-файл: " + QFileInfo(path).absoluteFilePath());
    int last = LastRecord(result, s.HistoryCount);
    if (last < 1) {
        ShowMessage(&f, "В log-файле нет ни одного измерения: " + path);
        return;
    }
    ShowScrollRange(last);
    f.Timer3.start();
    program.report.LogLoaded(QFileInfo(path).absoluteFilePath());
    if (result.truncated) {
        ShowMessage(&f, QString("В log-файле больше %1 строк: загружены первые %1, "
                                "остальные не прочитаны")
                            .arg(HistoryRecords));
    }
}

void LogLoader::ShowScrollRange(int last) {
    QScrollBar* bar = program.form.ScrollBar[2];
    int renders = program.history.Renders();
    bar->setMaximum(last);
    bar->setValue(last);
    bar->setValue(1);
    // A bar already at 1 does not signal a change, but the new log must be shown.
    if (program.history.Renders() == renders)
        program.history.ScrollBar2Change();
}
