#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/numtext/numtext.h"
#include "point_text.h"
#include "report/report_table.h"

// A data record of a hand-written log: "Q=", "I=", every pair at `others` volts but the
// first pairs, which take `pairs`.
struct HandRecord {
    int q;
    double amps;
    double others;
    std::vector<double> pairs;
};

// A number with `decimals` decimals and `separator`, whatever the C library's locale.
inline std::string Fixed(double value, int decimals, char separator = ',') {
    std::string out = PointFixed(value, decimals);
    for (char& c : out) {
        if (c == '.')
            c = separator;
    }
    return out;
}

// A log as the program writes it: `header`, then one line per record with `pairCount`
// pairs and `sensors` sensors at 25,5, CR LF after every line.
inline std::string HandLog(const std::string& header, const std::vector<HandRecord>& records,
                           int pairCount = 10, int sensors = 4, char separator = ',') {
    std::string log = header + "\r\n";
    int seconds = 0;
    for (const HandRecord& r : records) {
        std::string line = "Q=" + std::to_string(r.q) + " I=" + Fixed(r.amps, 1, separator) +
                           " ACC=" + Fixed(12.61, 2, separator) + " ";
        for (int k = 1; k <= pairCount; ++k) {
            double v = k <= static_cast<int>(r.pairs.size()) ? r.pairs[k - 1] : r.others;
            line += "V" + std::to_string(k) + "=" + Fixed(v, 2, separator) + " ";
        }
        for (int t = 1; t <= sensors; ++t)
            line += "T" + std::to_string(t) + "=" + Fixed(25.5 + t, 1, separator) + " ";
        log += line + "s=" + std::to_string(seconds += 7) + " \r\n";
    }
    return log;
}

inline const char* DischargeAkva = "Discharging Akva 2026.12.15 064419";
inline const char* ChargeAkva = "Charging Akva 2026.12.15 081502";

inline QString WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

// The text of a PDF as `pdftotext -layout` gives it; empty when it could not be read.
inline QString PdfText(const QString& pdf) {
    QProcess tool;
    tool.start("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// One line of a CSV split as a spreadsheet's import does with `separators` ticked: a cell
// in quotes keeps them, its doubled quotes become one.
inline QStringList CsvCells(const QString& line, const QString& separators) {
    QStringList cells{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        QChar c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += c;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && separators.contains(c)) {
            cells << QString();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

// The rows of a report's CSV, its byte order mark and line ends taken off, cut at any of
// `separators`.
inline std::vector<QStringList> CsvRows(const QString& path, bool* bom = nullptr,
                                        const QString& separators = ";") {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bom)
        *bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts))
        rows.push_back(CsvCells(line, separators));
    return rows;
}

// A cell of the table read back as the figure it shows, in the locale's own separator
// only; none for "н/д".
inline std::optional<double> Cell(const QString& text) {
    return text == report::NotKnown ? std::nullopt : numtext::ParseNumber(text.toStdString());
}

// Every cell of `row` on one line of a PDF's text, in order, and nothing else there.
inline bool HasRow(const QString& text, const QStringList& row) {
    QStringList parts;
    for (const QString& cell : row) {
        if (!cell.isEmpty())
            parts << QRegularExpression::escape(cell);
    }
    QRegularExpression line("^\\s*" + parts.join("\\s+") + "\\s*$",
                            QRegularExpression::MultilineOption);
    return line.match(text).hasMatch();
}

// How far a figure read back from a cell may lie from the figure: half of the last
// decimal written, which an exact half reaches.
inline constexpr double HalfOfOneDecimal = 0.05 + 1e-9;
inline constexpr double HalfOfTwoDecimals = 0.005 + 1e-9;
