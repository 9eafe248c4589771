/*
 * Turns a loaded cycle log into report files on disk: the CSV encoders build spreadsheet bytes
 * from the heading facts, the table header and one row per pair, and WriteReport drives the whole
 * run. WriteReport works out the target paths, checks the folder and, without replace, any
 * existing name, then computes the figures once. It renders every file into memory and writes each
 * to a WholeFile before committing any of them. The written list grows only as commits succeed.
 */
#include "report/report_files.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/files/whole_file.h"
#include "report/report_pdf.h"
#include "report/report_table.h"

namespace report {
namespace {

// A cell that holds a separator a spreadsheet may be told to split at (";", ",", a tab),
// a quote or a line break goes in quotes, its quotes doubled: "13,5" stays one number
// and «Ёмкость до 13 В, мАч» one header whichever separators the import dialog ticks.
QString CsvCell(QString cell) {
    // Cells without any of these characters pass through unchanged. Example: ab"c holds a quote
    // and becomes "ab""c"; 13.5 holds none and stays as it is.
    const QStringView special = u";,\t\"\r\n";
    if (std::none_of(cell.begin(), cell.end(), [&](QChar c) { return special.contains(c); }))
        return cell;
    return '"' + cell.replace('"', "\"\"") + '"';
}

QString FolderProblem(const QString& folder) {
    // A missing folder is created along with its parents; an existing one goes straight to the
    // type and permission checks. An empty string means the folder can take the files.
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return "Не могу создать папку для отчёта: " + QDir::toNativeSeparators(folder);
    QFileInfo info(folder);
    if (!info.isDir())
        return "Это не папка: " + QDir::toNativeSeparators(folder);
    if (!info.isWritable())
        return "Нет права записи в папку: " + QDir::toNativeSeparators(folder);
    return {};
}

}  // namespace

QByteArray CsvLine(const QStringList& cells) {
    QStringList quoted;
    for (const QString& cell : cells)
        quoted << CsvCell(cell);
    return quoted.join(';').toUtf8() + "\r\n";
}

QByteArray CsvHeading(const Heading& heading) {
    auto facts = heading.PackFacts();
    for (const auto& fact : heading.ShopFacts())
        facts.push_back(fact);
    QByteArray bytes;
    for (const auto& [name, value] : facts)
        bytes += CsvLine({name, value});
    return facts.empty() ? bytes : bytes + "\r\n";
}

QByteArray CsvBytes(const PackFigures& pack, const Thresholds& thresholds, const Heading& heading) {
    // The leading bytes come before any heading row, so they open the file.
    QByteArray bytes = "\xEF\xBB\xBF" + CsvHeading(heading);
    bytes += CsvLine(TableHeader(thresholds));
    for (const PairFigures& p : pack.pairs)
        bytes += CsvLine(TableRow(p));
    return bytes;
}

QStringList ReportPaths(const QString& logPath, const ReportRequest& request) {
    QStringList paths;
    if (request.pdf)
        paths << SiblingPath(logPath, request.nameSuffix + ".pdf", request.folder);
    if (request.csv)
        paths << SiblingPath(logPath, request.nameSuffix + ".csv", request.folder);
    return paths;
}

ReportResult WriteReport(const LoadedLog& log, const Thresholds& thresholds,
                         const ReportRequest& request) {
    ReportResult result;
    QStringList paths = ReportPaths(log.path, request);
    // No format requested: an empty result with no error, and nothing on disk is touched.
    if (paths.isEmpty())
        return result;
    // ReportPaths builds every path from the same log path and folder, so the first path's folder
    // stands for all of them.
    QString folder = QFileInfo(paths.front()).absolutePath();
    if (QString problem = FolderProblem(folder); !problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    if (!request.replace) {
        for (const QString& path : paths) {
            if (QFileInfo::exists(path)) {
                result.error = "Файл уже есть: " + QDir::toNativeSeparators(path);
                return result;
            }
        }
    }
    // Computed once and shared by both formats.
    const PackFigures pack = ComputeFigures(log, thresholds);
    // Every file whole under its temporary name before any takes its own: a failure
    // leaves the earlier files as they were.
    std::vector<std::unique_ptr<WholeFile>> files;
    for (const QString& path : paths) {
        QByteArray bytes;
        // The PDF is rendered into a memory buffer so its bytes can go through WholeFile the same
        // way the CSV's do.
        if (path.endsWith(".pdf")) {
            QBuffer pdf(&bytes);
            if (!pdf.open(QIODevice::WriteOnly) ||
                !WritePdf(pdf, log, pack, thresholds, request.heading)) {
                result.error = "Не могу составить PDF: " + QDir::toNativeSeparators(path);
                return result;
            }
        } else {
            bytes = CsvBytes(pack, thresholds, request.heading);
        }
        auto file = std::make_unique<WholeFile>(path, request.diskRoom);
        if (!file->Write(bytes)) {
            result.error = file->Failure();
            return result;
        }
        files.push_back(std::move(file));
    }
    // Commits run in path order, PDF before CSV. A failing commit stops the loop; files committed
    // before it stay listed in written, and the error is that file's failure.
    for (auto& file : files) {
        if (!file->Commit()) {
            result.error = file->Failure();
            return result;
        }
        result.written << file->Path();
    }
    return result;
}

}  // namespace report
