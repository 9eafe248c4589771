// A second bench for the office's view, to be killed as a bench that loses its power: the
// whole program on the simulator's port at argument 1, its window numbered by argument 2,
// its book the server at the URI of argument 3 (the password in PGPASSWORD, never on the
// command line), its logs in the folder of argument 4. Once connected it starts a
// discharge, waits until its row says so in the book, and prints "discharging".
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/program.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc < 5)
        return 2;
    Program program({argv[1], argv[2]},
                    Program::Options{.logFolder = argv[4], .bookPath = argv[3]});
    if (!program.Started())
        return 1;
    const RuntimeState& s = program.state;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (s.CycleMode == 0) {
            if (s.EcuModel != 0 && program.form.Button[2]->isEnabled())
                program.form.Button[2]->click();
            return;
        }
        // The journal's «Начат разряд» has sent the row by now; it is written once this
        // returns.
        program.book.Flush();
        poll.stop();
        std::puts("discharging");
        std::fflush(stdout);
    });
    poll.start(200);
    return app.exec();
}
