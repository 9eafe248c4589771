// Soak: the program with its real threads and timers on a simulator that floods lines as
// fast as the port takes them, with a discharge running, for a long time (20 minutes
// unless the first argument says other seconds). Once a minute it prints resident
// memory, bytes received, sampling and supervisor ticks against the clock, descriptors
// and threads; at the end, memory growth per minute, the ticks lost and the longest wait
// of the window's events.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "app/program.h"
#include "support/fonts.h"
#include "support/sim_process.h"

namespace {

long ResidentKib() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Entries(const char* folder) {
    return static_cast<int>(
        QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SubstituteTestFonts();
    const int seconds = argc > 1 ? std::max(60, std::atoi(argv[1])) : 1200;
    QTemporaryDir logs;
    SimProcess sim;
    Program program({QString::fromStdString(sim.Port())}, Program::Options{true, logs.path()});
    program.form.show();
    RuntimeState& s = program.state;

    QElapsedTimer clock;
    clock.start();
    while (!(s.PortHandle > 0 && s.EcuModel != 0 && s.PreviousEcuModel == s.EcuModel)) {
        if (clock.elapsed() > 20000) {
            std::puts("soak: the program did not connect");
            return 1;
        }
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    program.form.Button[2]->click();
    if (s.CycleMode != 1) {
        std::puts("soak: the discharge did not start");
        return 1;
    }
    sim.Control("flood " + std::to_string(seconds + 30));

    long supervisorTicks = 0, samplingTicks = 0, closes = 0;
    QObject::connect(&program.form.Timer1, &QTimer::timeout, [&] { ++supervisorTicks; });
    QObject::connect(&program.form.Timer2, &QTimer::timeout, [&] { ++samplingTicks; });
    PortHandleType lastHandle = s.PortHandle;
    // How late a 50 ms tick comes is how long a click or a key waits for the window.
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceWatch;
    sinceWatch.start();
    qint64 longestWaitMs = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (s.PortHandle != lastHandle && s.PortHandle == ClosedPortHandle)
            ++closes;
        lastHandle = s.PortHandle;
        longestWaitMs = std::max(longestWaitMs, sinceWatch.restart() - 50);
    });
    watch.start(50);

    clock.restart();
    const long startKib = ResidentKib();
    long firstMinuteKib = 0;
    int64_t lastBytes = s.RxTotal;
    int minute = 0;
    std::printf(
        "minute  rss_kib  growth_kib  kib_per_s  supervisor  sampling  cycle  fds  threads\n");
    QTimer everyMinute;
    QObject::connect(&everyMinute, &QTimer::timeout, [&] {
        ++minute;
        long kib = ResidentKib();
        if (minute == 1)
            firstMinuteKib = kib;
        double elapsed = clock.elapsed() / 1000.0;
        std::printf("%6d %8ld %11ld %10.1f %8ld/%-5ld %6ld/%-5ld %5d %4d %8d\n", minute, kib,
                    kib - startKib, (s.RxTotal - lastBytes) / 1024.0 / 60.0, supervisorTicks,
                    static_cast<long>(elapsed * 5), samplingTicks, static_cast<long>(elapsed * 10),
                    s.CycleMode, Entries("/proc/self/fd"), Entries("/proc/self/task"));
        std::fflush(stdout);
        lastBytes = s.RxTotal;
        if (clock.elapsed() >= seconds * 1000L)
            app.quit();
    });
    everyMinute.start(60000);
    app.exec();

    double elapsed = clock.elapsed() / 1000.0;
    long endKib = ResidentKib();
    double perMinute = minute > 1 ? double(endKib - firstMinuteKib) / (minute - 1) : 0;
    std::printf("soak: %.0f s of flood, %lld bytes received (%.1f KiB/s), port closed %ld times\n",
                elapsed, static_cast<long long>(s.RxTotal), s.RxTotal / 1024.0 / elapsed, closes);
    std::printf(
        "soak: memory %ld KiB at start, %ld after minute 1, %ld at the end: %.1f KiB per "
        "minute after the first\n",
        startKib, firstMinuteKib, endKib, perMinute);
    std::printf(
        "soak: supervisor ticks %ld of %ld (%ld lost), sampling ticks %ld of %ld (%ld "
        "lost); discharge %s, %.0f mAh\n",
        supervisorTicks, static_cast<long>(elapsed * 5),
        static_cast<long>(elapsed * 5) - supervisorTicks, samplingTicks,
        static_cast<long>(elapsed * 10), static_cast<long>(elapsed * 10) - samplingTicks,
        s.CycleMode == 1 ? "still running" : "stopped", double(s.CapacityMah));
    std::printf("soak: the window's events waited at most %lld ms\n",
                static_cast<long long>(longestWaitMs));
    return 0;
}
