/*
 * Command-line side of the report: RunReportTool reads the arguments into a ReportRequest and a
 * residual voltage U, then takes the shop heading and the replacement thresholds from the stored
 * settings. Each log then goes to Report, which loads it with LoadLog and writes it with
 * WriteReport. A bad command line prints the usage text and gives 2. A log that fails is told on
 * stderr while the remaining logs are still reported.
 */
#include "report/report_tool.h"

#include <QDir>
#include <cstdio>
#include <optional>

#include "report/report_files.h"
#include "report/report_settings.h"
#include "report/report_table.h"

namespace report {
namespace {

const char* Usage =
    "Использование: vandrel-report LOG... [--threshold U] [--out DIR] [--csv] [--force]\n"
    "Отчёт о батарее по log-файлу цикла: PDF рядом с log-файлом (с --csv ещё и CSV).\n"
    "  --threshold U  напряжение, до которого считается ёмкость пар, В (13)\n"
    "  --out DIR      записать отчёты в папку DIR\n"
    "  --csv          записать и таблицу CSV\n"
    "  --force        записать поверх файлов с теми же именами\n"
    "Пороги замены (85 % медианы ёмкости, 1,5 медианы сопротивления) берутся из\n"
    "настроек программы, где их меняет окно отчёта.\n";

void Print(std::FILE* stream, const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stream);
}

int UsageError(const QString& message) {
    // The message comes first and the whole usage text follows it, both on stderr; exit code 2
    // keeps usage errors apart from a failed report (1).
    Print(stderr, "vandrel-report: " + message);
    std::fputs(Usage, stderr);
    return 2;
}

std::optional<double> Voltage(const QString& text) {
    auto value = ReadNumber(text);
    // Only a number strictly between 0 and 100 passes. "0", "100", "-5" or text that does not
    // parse give nullopt, which the caller turns into a usage error naming the text.
    return value && *value > 0 && *value < 100 ? value : std::nullopt;
}

// One log: its report, or what stood in the way on stderr. True when written.
bool Report(const QString& path, const Thresholds& thresholds, const ReportRequest& request) {
    const QString named = "vandrel-report: " + QDir::toNativeSeparators(path) + ": ";
    LoadedLog log = LoadLog(path);
    // A load error ends this log before anything is written. Warnings do not stop it: each is
    // printed with the log's path and the report still follows.
    if (!log.error.isEmpty()) {
        Print(stderr, named + log.error);
        return false;
    }
    for (const QString& warning : log.warnings)
        Print(stderr, named + warning);
    ReportResult result = WriteReport(log, thresholds, request);
    // The written files are printed before the error is looked at, so any file WriteReport lists
    // as written still appears on stdout when a later step fails.
    for (const QString& written : result.written)
        Print(stdout, QDir::toNativeSeparators(written));
    if (result.error.isEmpty())
        return true;
    // The --force hint is chosen by the error text's start, so it only follows the "file already
    // there" message.
    QString hint = result.error.startsWith("Файл уже есть") ? " (--force запишет поверх)" : "";
    Print(stderr, named + "отчёт не записан. " + result.error + hint);
    return false;
}

}  // namespace

int RunReportTool(const QStringList& arguments) {
    QStringList logs;
    ReportRequest request;
    request.heading = StoredShop();  // the shop and technician set in the window
    double u = 13;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The value check runs before dispatch, so a final "--threshold" or "--out" with nothing
        // after it is a usage error instead of reading past the list.
        bool valued = a == "--threshold" || a == "--out";
        if (valued && i + 1 >= arguments.size())
            return UsageError(a + ": нет значения");
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (a == "--threshold") {
            auto value = Voltage(arguments[++i]);
            if (!value)
                return UsageError("--threshold: «" + arguments[i] + "» — не напряжение в вольтах");
            u = *value;
        } else if (a == "--out") {
            request.folder = arguments[++i];
        } else if (a == "--csv") {
            request.csv = true;
        } else if (a == "--force") {
            request.replace = true;
        } else if (a.startsWith("-")) {
            return UsageError("неизвестный параметр " + a);
        } else {
            logs << a;
        }
    }
    if (logs.isEmpty())
        return UsageError("не указан log-файл");
    // The thresholds are built once, after every argument, so a --threshold anywhere on the line
    // applies to every log, whether it stands before or after that log.
    const Thresholds thresholds = StoredThresholds(u);
    bool all = true;
    for (const QString& path : logs)
        all = Report(path, thresholds, request) && all;
    return all ? 0 : 1;
}

void OnlyQtsFailures(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug, info and warning messages are dropped. Critical and fatal texts are printed in the
    // local 8-bit encoding, one per line.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fputs((message + "\n").toLocal8Bit().constData(), stderr);
}

}  // namespace report
