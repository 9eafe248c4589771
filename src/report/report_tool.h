#pragma once

#include <QStringList>
#include <QtGlobal>

namespace report {

// vandrel-report LOG... [--threshold U] [--out DIR] [--csv] [--force]: a PDF per log
// (and its CSV with --csv), beside the log or in DIR. Messages go to stderr in Russian,
// the files written to stdout. Returns 0 when every log gave its report, 1 when one did
// not, 2 for a command line it does not understand.
int RunReportTool(const QStringList& arguments);

// Qt's warnings (no XDG_RUNTIME_DIR, a font it falls back from) say nothing to the user
// of a command-line tool, who gets the tool's own messages in Russian: only Qt's failures
// reach stderr. For qInstallMessageHandler in the tools' main.
void OnlyQtsFailures(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace report
