#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/files/disk_room.h"
#include "report/pair_figures.h"
#include "report/report_table.h"

namespace report {

// The pair table as a spreadsheet opens it by a double click in the user's region: a
// byte order mark, UTF-8, ";" between the cells, the locale's decimal separator, CR LF;
// cells that hold a comma, a quote or a line break in quotes.
// The heading's facts, when there are any, come first, one "name;value" row each, and an
// empty row before the table.
QByteArray CsvBytes(const PackFigures& pack, const Thresholds& thresholds,
                    const Heading& heading = {});
// One row of it: the cells, ";" between them, CR LF.
QByteArray CsvLine(const QStringList& cells);
// The heading's facts as rows of a name and its value, and an empty row; nothing when the
// heading has none.
QByteArray CsvHeading(const Heading& heading);

struct ReportRequest {
    bool pdf = true;
    bool csv = false;
    QString folder;                // empty: beside the log
    bool replace = false;          // over files of the same names
    QString nameSuffix;            // added to the log's name: " (2)" gives "DC ... (2).pdf"
    DiskRoom* diskRoom = nullptr;  // the program's stand-in for the disk's room
    Heading heading = {};          // the pack and the shop, named at the top
};

// The files a request writes: the log's name with ".pdf" and ".csv".
QStringList ReportPaths(const QString& logPath, const ReportRequest& request);

struct ReportResult {
    QStringList written;
    QString error;  // empty when every file was written
};

// Each file goes whole to a temporary name in its folder, and all of them are renamed
// only when every one is whole: a failure (a full disk) leaves no cut file and the
// earlier files as they were, and names the file and the cause. Without `replace`, an
// existing file of either name stops the report before anything is written.
ReportResult WriteReport(const LoadedLog& log, const Thresholds& thresholds,
                         const ReportRequest& request);

}  // namespace report
