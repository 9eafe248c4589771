// vandrel-report: the pack report of cycle logs, from the command line, with no window.
#include <QGuiApplication>
#include <QStringList>

#include "report/report_tool.h"

int main(int argc, char* argv[]) {
    qInstallMessageHandler(report::OnlyQtsFailures);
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
