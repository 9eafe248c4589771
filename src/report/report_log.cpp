/*
 * Reads a cycle log and the files beside it into a LoadedLog for the report. LoadLog opens the
 * log, reads at most MostBytes and hands them to the shared log parser, then decides which parse
 * failures are fatal. It reads the header and keeps the complete measurements. Only when at least
 * one measurement exists does it read the ".ir" resistances and the ".events" journal. Each step
 * either sets error and returns at once or appends a warning, so warnings collect from all readers
 * in the order they run.
 */
#include "report/report_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "formats/journal_format.h"
#include "platform/files/system_error.h"
#include "platform/numtext/numtext.h"

namespace report {
namespace {

// No more than the lines the reader keeps can hold is read.
constexpr qint64 MostBytes = qint64{formats::LogMaxLines} * (formats::LogLongestLine + 1);

// "Discharging Prius 2026.12.15 064419": the kind, the model word and the start.
void ReadHeader(LoadedLog& log, const std::string& header) {
    // Latin-1 decoding accepts any bytes. Words 2 and 3 are joined and read as "yyyy.MM.dd
    // HHmmss"; a time that does not read leaves start invalid.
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
// The first line is the header's place, as on the history page, and is never one. Returns
// how many data lines lacked some of it.
int CollectRecords(LoadedLog& log, const std::vector<formats::LogRecord>& records) {
    int partial = 0, firstPartial = 0;
    for (size_t r = 1; r < records.size(); ++r) {
        const formats::LogRecord& record = records[r];
        // Lines without a capacity are not measurements; they are skipped without counting as
        // partial.
        if (!record.capacity)
            continue;
        bool whole = record.current.has_value();
        for (int k = 1; k <= log.pairCount && whole; ++k)
            whole = record.pairVoltage[k].has_value();
        const int line = static_cast<int>(r) + 1;
        if (!whole) {
            // Only the first partial line's number is remembered, for the warning.
            if (partial++ == 0)
                firstPartial = line;
            continue;
        }
        Measurement& m = log.records.emplace_back();
        m.line = line;
        m.capacity = *record.capacity;
        m.current = *record.current;
        for (int k = 1; k <= log.pairCount; ++k)
            m.pairVoltage[k] = *record.pairVoltage[k];
        m.temperature = record.temperature;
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
    // Blank lines count towards KeptResistanceLines too. Reading stops with a warning once that
    // many lines have been read, so the per-pair lists cannot grow without bound.
    for (int lines = 0; !file.atEnd(); ++lines) {
        if (lines == KeptResistanceLines) {
            log.warnings << QString("В файле %1 больше %2 строк: остальные не прочитаны")
                                .arg(QFileInfo(file.fileName()).fileName())
                                .arg(KeptResistanceLines);
            break;
        }
        std::string line = file.readLine(formats::LogLongestLine + 2).trimmed().toStdString();
        if (line.empty())
            continue;
        size_t equals = line.find('=');
        // Without "=", substr takes the whole line as the pair, and value stays empty.
        auto pair = numtext::ParseInteger(line.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        // Both "." and "," become the locale's separator, so ParseNumber sees the same separator
        // whichever one the line used.
        for (char& c : value) {
            if (c == '.' || c == ',')
                c = numtext::DecimalSeparator();
        }
        auto milliohms = numtext::ParseNumber(value);
        // The >= test also rejects NaN. The pair must be one the header names (1..pairCount),
        // which also keeps the index inside liveResistance.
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
    formats::JournalRead journal = formats::ReadJournalOf(log.path);
    QStringList& events = journal.lines;
    // Empty lines are dropped before counting, so eventTotal is the non-empty kept lines plus
    // those the journal reader left out.
    events.removeAll(QString());
    log.eventTotal = events.size() + journal.leftOut;
    // Keeps only the last KeptEventLines lines. With fewer lines, max clamps the start to 0 and
    // all of them stay.
    log.events = events.mid(std::max<qsizetype>(0, events.size() - KeptEventLines));
}

}  // namespace

QString SiblingPath(const QString& logPath, const QString& suffix, const QString& folder) {
    QFileInfo log(logPath);
    // Only a ".log" ending, in any case, is replaced. Example: "DC 5.log" with ".pdf" gives "DC
    // 5.pdf", while "DC 5.txt" gives "DC 5.txt.pdf".
    QString name = log.suffix().compare("log", Qt::CaseInsensitive) == 0
                       ? log.completeBaseName() + suffix
                       : log.fileName() + suffix;
    return QDir(folder.isEmpty() ? log.path() : folder).filePath(name);
}

std::string ResistanceLine(int pair, double milliohms) {
    return std::to_string(pair) + "=" + numtext::FormatFixed(milliohms, 1, 15) + "\r\n";
}

LoadedLog LoadLog(const QString& path) {
    LoadedLog log;
    log.path = path;
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        log.error = "Не могу открыть файл: это папка";
        return log;
    }
    // errno is cleared so FileErrorText sees only what this open set.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        log.error = "Не могу открыть файл: " + FileErrorText(file, errno);
        return log;
    }
    const QByteArray bytes = file.read(MostBytes);
    formats::LogOptions options;
    // whole is true only when the read reached the end, that is, when the file fit in MostBytes.
    options.whole = file.atEnd();
    formats::LogParse parse =
        formats::ParseCycleLog(std::string_view(bytes.constData(), bytes.size()), options);
    if (!parse.header) {
        log.error = "В log-файле нет строки заголовка с моделью батареи";
        return log;
    }
    if (parse.outcome != formats::LogParse::Outcome::Read) {
        // A value spoilt on the very last line is a log cut short while it was written or
        // copied: the lines before it still make a report.
        const bool lastLine = parse.outcome == formats::LogParse::Outcome::BadValue &&
                              options.whole && parse.consumed == static_cast<size_t>(bytes.size());
        // Only a bad value whose parse consumed every byte of a complete read counts as a cut last
        // line; any other failed outcome is fatal.
        if (!lastLine) {
            log.error = parse.message;
            return log;
        }
        log.warnings << "Последняя строка log-файла оборвана и не учтена. " + parse.message;
        // Its record is dropped so the broken line never reaches the figures.
        parse.records.pop_back();
    } else if (file.error() != QFileDevice::NoError) {
        log.error = "Ошибка чтения log-файла: " + file.errorString();
        return log;
    }
    if (!parse.warning.isEmpty())
        log.warnings << parse.warning;
    // Clamped so the per-pair arrays (sized LogMaxPairs + 1) and the temperature arrays are never
    // indexed past their end.
    log.pairCount = std::min(parse.pairs, formats::LogMaxPairs);
    log.sensorCount = std::min(parse.sensors, formats::LogMaxSensors);
    ReadHeader(log, *parse.header);
    const int partial = CollectRecords(log, parse.records);
    if (log.records.empty()) {
        // partial separates a log with no capacity lines from one whose every capacity line lacked
        // some pair or the current.
        log.error = partial == 0
                        ? QString("В log-файле нет ни одного измерения")
                        : QString(
                              "Ни в одной строке log-файла нет всех %1 пар, которые называет "
                              "заголовок («%2»): отчёт не из чего составить")
                              .arg(log.pairCount)
                              .arg(QString::fromLatin1(parse.header->c_str()));
        return log;
    }
    if (parse.truncated) {
        log.warnings
            << QString("В log-файле больше %1 строк: отчёт по первым %1").arg(formats::LogMaxLines);
    }
    // The side files are read only once the log itself can make a report.
    ReadResistances(log);
    ReadEvents(log);
    return log;
}

}  // namespace report
