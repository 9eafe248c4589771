// vandrel-report: the pack report of cycle logs, from the command line, with no window.
#include <QGuiApplication>
#include <QStringList>
#include <cstdlib>

#include "report/report_tool.h"

int main(int argc, char* argv[]) {
    // Fonts and the PDF painter need the application object, never a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt is shown no argument, so a log named like one of its options stays a log.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return report::RunReportTool(arguments);
}
