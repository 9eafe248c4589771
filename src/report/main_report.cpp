// vandrel-report: the pack report of cycle logs, from the command line, with no window.
#include <QGuiApplication>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>

#include "report/report_tool.h"

namespace {

// Qt's warnings (no XDG_RUNTIME_DIR, a font it falls back from) say nothing to the user
// of a command-line tool, who gets the tool's own messages in Russian.
void OnlyQtsFailures(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fputs((message + "\n").toLocal8Bit().constData(), stderr);
}

}  // namespace

int main(int argc, char* argv[]) {
    qInstallMessageHandler(OnlyQtsFailures);
#ifndef _WIN32
    // Fonts and the PDF painter need the application object, never a display. Windows
    // always has its desktop, and its own platform plugin is the one installed there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Qt is shown no argument, so a log named like one of its options stays a log.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return report::RunReportTool(arguments);
}
