// vandrel-book: the pack book from the command line, for scripts and a shop's other computers.
#include <QGuiApplication>
#include <QStringList>

#include "book/book_tool.h"
#include "report/report_tool.h"

int main(int argc, char* argv[]) {
    qInstallMessageHandler(report::OnlyQtsFailures);
#ifndef _WIN32
    // The before-and-after PDF needs fonts and a painter, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    // The window's name, so both find the same book in the user's data folder.
    QGuiApplication::setApplicationName("vandrel");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return book::RunBookTool(arguments);
}
