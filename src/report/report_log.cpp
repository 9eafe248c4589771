#include "report/report_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <limits>

#include "cycle/cycle_journal.h"
#include "history/log_loader.h"
#include "platform/files/system_error.h"
#include "platform/numtext/numtext.h"

namespace report {
namespace {

constexpr float Missing = std::numeric_limits<float>::quiet_NaN();

// The loader leaves what a line does not hold as it was: marked missing beforehand, a
// value still missing afterwards was not in the line.
std::unique_ptr<RuntimeState> EmptyHistory() {
    auto s = std::make_unique<RuntimeState>();
    s->LogLineStore = std::make_unique_for_overwrite<LogLine[]>(HistoryRecords);
    std::fill(s->HistoryCapacity.begin(), s->HistoryCapacity.end(), Missing);
    std::fill(s->HistoryCurrent.begin(), s->HistoryCurrent.end(), Missing);
    for (PairFloats& volts : s->HistoryPairVoltage)
        volts.fill(Missing);
    for (SensorFloats& degrees : s->HistoryTemperature)
        degrees.fill(Missing);
    return s;
}

// "Discharging Prius 2026.12.15 064419": the kind, the model word and the start.
void ReadHeader(LoadedLog& log, const std::string& header) {
    QStringList words = QString::fromLatin1(header.c_str()).split(' ', Qt::SkipEmptyParts);
    if (!words.isEmpty() && words[0] == "Charging") {
        log.kind = CycleKind::Charge;
    } else if (words.isEmpty() || words[0] != "Discharging") {
        log.warnings << "В заголовке не сказано, разряд это или заряд: считается разрядом";
    }
    log.model = words.size() >= 2 ? words[1] : QString();
    if (words.size() >= 4)
        log.start = QDateTime::fromString(words[2] + ' ' + words[3], "yyyy.MM.dd HHmmss");
}

// A record is a measurement when its line held "Q=", the current and every pair voltage.
// Returns how many data lines lacked some of it.
int CollectRecords(LoadedLog& log, int parsedRecords) {
    const RuntimeState& s = *log.history;
    int partial = 0, firstPartial = 0;
    for (int r = 1; r < parsedRecords && r < HistoryRecords; ++r) {
        if (std::isnan(s.HistoryCapacity[r]))
            continue;
        bool whole = !std::isnan(s.HistoryCurrent[r]);
        for (int k = 1; k <= log.pairCount && whole; ++k)
            whole = !std::isnan(s.HistoryPairVoltage[r][k]);
        if (whole) {
            log.records.push_back(r);
        } else if (partial++ == 0) {
            firstPartial = r + 1;
        }
    }
    if (partial > 0) {
        log.warnings << QString("Неполных строк в log-файле: %1 (первая: строка %2), они не учтены")
                            .arg(partial)
                            .arg(firstPartial);
    }
    return partial;
}

// "k=mΩ" lines, the separator a point or a comma; lines that do not read are counted.
void ReadResistances(LoadedLog& log) {
    QFile file(SiblingPath(log.path, ".ir"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    int unread = 0;
    for (int lines = 0; !file.atEnd(); ++lines) {
        if (lines == KeptResistanceLines) {
            log.warnings << QString("В файле %1 больше %2 строк: остальные не прочитаны")
                                .arg(QFileInfo(file.fileName()).fileName())
                                .arg(KeptResistanceLines);
            break;
        }
        std::string line = file.readLine(LogLineSize).trimmed().toStdString();
        if (line.empty())
            continue;
        size_t equals = line.find('=');
        auto pair = numtext::ParseInteger(line.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        for (char& c : value) {
            if (c == '.' || c == ',')
                c = numtext::DecimalSeparator();
        }
        auto milliohms = numtext::ParseNumber(value);
        if (!pair || *pair < 1 || *pair > log.pairCount || !milliohms || !(*milliohms >= 0)) {
            ++unread;
            continue;
        }
        log.liveResistance[*pair].push_back(*milliohms);
    }
    if (unread > 0) {
        log.warnings << QString("В файле %1 не прочитано строк: %2")
                            .arg(QFileInfo(file.fileName()).fileName())
                            .arg(unread);
    }
}

void ReadEvents(LoadedLog& log) {
    long long leftOut = 0;
    QStringList events = ReadJournal(log.path, &leftOut);
    events.removeAll(QString());
    log.eventTotal = events.size() + leftOut;
    log.events = events.mid(std::max<qsizetype>(0, events.size() - KeptEventLines));
}

}  // namespace

QString SiblingPath(const QString& logPath, const QString& suffix, const QString& folder) {
    QFileInfo log(logPath);
    QString name = log.suffix().compare("log", Qt::CaseInsensitive) == 0
                       ? log.completeBaseName() + suffix
                       : log.fileName() + suffix;
    return QDir(folder.isEmpty() ? log.path() : folder).filePath(name);
}

std::string ResistanceLine(int pair, double milliohms) {
    return std::to_string(pair) + "=" + numtext::FormatFixed(milliohms, 1, 15) + "\r\n";
}

LoadedLog LoadLog(const QString& path, double residualVoltage) {
    LoadedLog log;
    log.path = path;
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        log.error = "Не могу открыть файл: это папка";
        return log;
    }
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        log.error = "Не могу открыть файл: " + FileErrorText(file, errno);
        return log;
    }
    log.history = EmptyHistory();
    RuntimeState& s = *log.history;
    HistoryPairs pairs;
    pairs.checked = AllPairsSet();
    LogParseResult result =
        ParseLog(file, s, numtext::FormatGeneral(residualVoltage, 15), pairs, Edition::Current);
    if (!result.headerSeen) {
        log.error = "В log-файле нет строки заголовка с моделью батареи";
        return log;
    }
    if (result.outcome != LogParseResult::Outcome::Read) {
        // A value spoilt on the very last line is a log cut short while it was written or
        // copied: the lines before it still make a report.
        bool lastLine = result.outcome == LogParseResult::Outcome::BadValue && file.atEnd();
        if (!lastLine) {
            log.error = result.message;
            return log;
        }
        log.warnings << "Последняя строка log-файла оборвана и не учтена. " + result.message;
    }
    if (!result.damagedEnd.isEmpty())
        log.warnings << result.damagedEnd;
    log.pairCount = std::min(s.HistoryPairCount, MaxPairs);
    log.sensorCount = std::min(s.HistorySensorCount, MaxSensors);
    ReadHeader(log, result.headerText);
    const int partial = CollectRecords(log, s.HistoryCount);
    if (log.records.empty()) {
        log.error = partial == 0
                        ? QString("В log-файле нет ни одного измерения")
                        : QString(
                              "Ни в одной строке log-файла нет всех %1 пар, которые называет "
                              "заголовок («%2»): отчёт не из чего составить")
                              .arg(log.pairCount)
                              .arg(QString::fromLatin1(result.headerText.c_str()));
        return log;
    }
    if (result.truncated) {
        log.warnings
            << QString("В log-файле больше %1 строк: отчёт по первым %1").arg(HistoryRecords);
    }
    ReadResistances(log);
    ReadEvents(log);
    return log;
}

}  // namespace report
