// A program that writes its cycle log as fast as it can, to be killed in the middle of
// it; its logs go to the folder of argument 1. The port is pretended open and the pack
// identified by two lines handed over as the receive thread would; then a discharge
// starts, it says "logging" on its output, and from then on it adds 10 mAh before every
// sampling tick, called every millisecond, so each tick writes a line.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/program.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Program program({"/nonexistent/ttyVANDREL"}, Program::Options{false, argv[1]});
    RuntimeState& s = program.state;
    s.PortHandle = 42;
    std::string line =
        "Akva V1=15.02,V2=15.04,V3=14.98,V4=15.01,V5=15.03,V6=15.00,V7=14.97,"
        "V8=15.02,V9=15.05,V10=15.01,T1=26.4,T2=27.0,T3=25.9,T4=26.1,ACC=12.61,"
        "I=0.00,\r\n";
    for (int i = 0; i < 2; ++i)
        program.link.HandOverBatch(std::vector<uint8_t>(line.begin(), line.end()));
    program.form.Button[2]->click();
    if (s.CycleMode != 1 || s.LogFileHandle <= 0)
        return 1;
    std::puts("logging");
    std::fflush(stdout);
    QTimer fast;
    QObject::connect(&fast, &QTimer::timeout, [&] {
        s.CapacityMah += 10;
        program.measurement.LineArrived();
        program.log.Timer2Timer();
    });
    fast.start(1);
    return app.exec();
}
