#include "report/report_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <vector>

#include "report/report_pdf.h"
#include "report/report_table.h"

namespace report {
namespace {

QByteArray CsvLine(const QStringList& cells) {
    return cells.join(';').toUtf8() + "\r\n";
}

QString FolderProblem(const QString& folder) {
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

QByteArray CsvBytes(const PackFigures& pack, const Thresholds& thresholds) {
    QByteArray bytes = "\xEF\xBB\xBF";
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
    if (paths.isEmpty())
        return result;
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
    const PackFigures pack = ComputeFigures(log, thresholds);
    std::vector<std::unique_ptr<QSaveFile>> files;
    for (const QString& path : paths) {
        auto file = std::make_unique<QSaveFile>(path);
        bool whole = file->open(QIODevice::WriteOnly);
        if (whole && path.endsWith(".pdf")) {
            whole = WritePdf(*file, log, pack, thresholds);
        } else if (whole) {
            QByteArray csv = CsvBytes(pack, thresholds);
            whole = file->write(csv) == csv.size();
        }
        if (!whole || file->error() != QFileDevice::NoError) {
            result.error =
                "Не могу записать " + QDir::toNativeSeparators(path) + ": " + file->errorString();
            return result;  // the temporary files go with their objects
        }
        files.push_back(std::move(file));
    }
    for (auto& file : files) {
        if (!file->commit()) {
            result.error = "Не могу записать " + QDir::toNativeSeparators(file->fileName()) + ": " +
                           file->errorString();
            return result;
        }
        result.written << file->fileName();
    }
    return result;
}

}  // namespace report
