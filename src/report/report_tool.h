#pragma once

#include <QStringList>

namespace report {

// vandrel-report LOG... [--threshold U] [--out DIR] [--csv] [--force]: a PDF per log
// (and its CSV with --csv), beside the log or in DIR. Messages go to stderr in Russian,
// the files written to stdout. Returns 0 when every log gave its report, 1 when one did
// not, 2 for a command line it does not understand.
int RunReportTool(const QStringList& arguments);

}  // namespace report
