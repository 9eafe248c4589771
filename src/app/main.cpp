/*
 * Starts the program: builds the application and the program, and reports a failed start with its
 * exit code. Otherwise it centres the window on the primary screen, runs Qt's event loop and
 * destroys the program before the application object.
 */
#include <QScreen>
#include <cstdio>

#include "app/application.h"
#include "app/program.h"

int main(int argc, char* argv[]) {
    Application app(argc, argv);
    auto program = std::make_unique<Program>(app.arguments);
    if (!program->Started()) {
        std::fputs(OutOfMemoryMessage, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return OutOfMemoryExitCode;
    }
    TForm1& window = program->form;
    if (QScreen* screen = QApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    int code = QApplication::exec();
    program.reset();
    return code;
}
