#include "history/log_loader.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <optional>

#include "app/program.h"
#include "formats/cycle_log_format.h"
#include "history/residual_view.h"
#include "platform/numtext/numtext.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/message_box.h"

namespace {

// The parse's records put into the history arrays as the window keeps them: a value a line
// leaves out keeps what the array held, the residual rule follows the voltages a line
// holds, and pair curves hide as the header and the user's boxes say.
class HistoryFill {
  public:
    HistoryFill(RuntimeState& s, const std::string& residualText, HistoryPairs& pairs,
                LogParseResult& result, bool earlier)
        : s(s),
          residualText(residualText),
          residual(numtext::ParseSingle(residualText)),
          pairs(pairs),
          result(result),
          earlier(earlier) {}

    // Record `r`; false when the residual voltage does not convert and the record holds a
    // pair voltage, which ends the load there.
    bool Record(int r, const formats::LogRecord& record) {
        std::memcpy(s.LogLineStore[r].data(), record.line.data(), record.line.size());
        s.LogLineStore[r][record.line.size()] = '\0';
        if (record.model) {
            const formats::LogModel& model = *record.model;
            s.HistoryPairCount = model.pairs;
            s.HistorySensorCount = model.sensors;
            for (int k = 1; k <= MaxPairs; ++k)
                pairs.shown[k] = k <= model.pairs;
            return true;
        }
        for (int k = 1; k <= MaxPairs; ++k) {
            if (pairs.shown[k] && !pairs.checked[k])
                pairs.shown[k] = false;
        }
        Put(record.capacity, s.HistoryCapacity[r]);
        for (int k = 1; k <= MaxPairs; ++k) {
            if (!Put(record.pairVoltage[k], s.HistoryPairVoltage[r][k]) || earlier)
                continue;
            if (!residual) {
                result.outcome = LogParseResult::Outcome::BadValue;
                result.message =
                    formats::BadValueMessage(r + 1, residualText, " - это не число",
                                             "напряжение для расчёта остаточной ёмкости ");
                return false;
            }
            ApplyResidualRule(s, r, k, *residual);
        }
        for (int t = 1; t <= MaxSensors; ++t)
            Put(record.temperature[t], s.HistoryTemperature[r][t]);
        Put(record.current, s.HistoryCurrent[r]);
        return true;
    }

  private:
    static bool Put(const std::optional<float>& value, float& target) {
        if (value)
            target = *value;
        return value.has_value();
    }

    RuntimeState& s;
    const std::string& residualText;
    const std::optional<float> residual;
    HistoryPairs& pairs;
    LogParseResult& result;
    const bool earlier;
};

}  // namespace

LogParseResult ParseLog(QIODevice& device, RuntimeState& s, const std::string& residualVoltage,
                        HistoryPairs& pairs, Edition edition) {
    LogParseResult result;
    // No more than the kept lines can hold is read.
    constexpr qint64 most = qint64{HistoryRecords} * (formats::LogLongestLine + 1);
    const qint64 start = device.pos();
    QByteArray bytes = device.read(most);
    formats::LogOptions options;
    options.earlier = edition == Edition::Earlier;
    options.pairs = s.HistoryPairCount;
    options.sensors = s.HistorySensorCount;
    options.whole = device.atEnd();
    formats::LogParse parse =
        formats::ParseCycleLog(std::string_view(bytes.constData(), bytes.size()), options);
    // The device stands after the lines read, as a read line by line leaves it.
    if (!device.isSequential())
        device.seek(start + static_cast<qint64>(parse.consumed));
    HistoryFill fill(s, residualVoltage, pairs, result, options.earlier);
    const int count = static_cast<int>(parse.records.size());
    s.HistoryCount = 0;
    for (int r = 0; r < count; ++r) {
        const formats::LogRecord& record = parse.records[r];
        s.LogLineText.assign(record.line);
        if (record.model) {
            result.headerSeen = true;
            result.headerText = formats::ShownHeader(record.line, *record.model, options.earlier);
        }
        if (!fill.Record(r, record))
            break;
        if (r == count - 1 && parse.outcome == formats::LogParse::Outcome::BadValue)
            break;
        ++s.HistoryCount;
    }
    if (result.outcome == LogParseResult::Outcome::Read &&
        parse.outcome != formats::LogParse::Outcome::Read) {
        result.outcome = parse.outcome == formats::LogParse::Outcome::BadValue
                             ? LogParseResult::Outcome::BadValue
                             : LogParseResult::Outcome::LineTooLong;
        result.message = parse.message;
    }
    result.truncated = parse.truncated;
    result.damagedEnd = parse.warning;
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
        QString message = "В log-файле нет ни одного измерения: " + path;
        if (!result.damagedEnd.isEmpty())
            message += "\n" + result.damagedEnd;
        ShowMessage(&f, message);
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
    if (!result.damagedEnd.isEmpty())
        ShowMessage(&f, result.damagedEnd);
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
