#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "report/pair_figures.h"

namespace report {

// The pair table as a spreadsheet opens it by a double click in the user's region: a
// byte order mark, UTF-8, ";" between the cells, the locale's decimal separator, CR LF.
QByteArray CsvBytes(const PackFigures& pack, const Thresholds& thresholds);

struct ReportRequest {
    bool pdf = true;
    bool csv = false;
    QString folder;        // empty: beside the log
    bool replace = false;  // over files of the same names
    QString nameSuffix;    // added to the log's name: " (2)" gives "DC ... (2).pdf"
};

// The files a request writes: the log's name with ".pdf" and ".csv".
QStringList ReportPaths(const QString& logPath, const ReportRequest& request);

struct ReportResult {
    QStringList written;
    QString error;  // empty when every file was written
};

// Each file goes to a temporary name in its folder and is renamed when whole, so a
// failure never leaves half a file. Without `replace`, an existing file of either name
// stops the report before anything is written.
ReportResult WriteReport(const LoadedLog& log, const Thresholds& thresholds,
                         const ReportRequest& request);

}  // namespace report
