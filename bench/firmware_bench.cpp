// A 2 000-line firmware update against the simulator answering at once: lines per second.
// The limit is the exchange's round trip, one line per acknowledgement.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "app/program.h"
#include "support/helpers.h"
#include "support/hex_file.h"
#include "support/sim_process.h"

namespace {

// Writes a 2 000-line Intel HEX file, connects to the simulator, then runs one whole update per
// iteration; an update counts as done once the link mode is back to "work".
void FirmwareUpdate2000Lines(benchmark::State& state) {
    QTemporaryDir folder;
    QString firmware = folder.filePath("firmware.hex");
    std::string hex = IntelHex(2000);
    QFile f(firmware);
    f.open(QIODevice::WriteOnly);
    f.write(hex.data(), static_cast<qint64>(hex.size()));
    f.close();
    SimProcess sim;
    Program p({QString::fromStdString(sim.Port())}, Program::Options{true, folder.path()});
    // Waits up to 12 s for an open port and a known ECU model before any update is timed.
    if (!WaitUntil([&] { return p.state.PortHandle > 0 && p.state.EcuModel != 0; }, 12000)) {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    for (auto _ : state) {
        p.firmware.StartUpdate(firmware);
        if (!WaitUntil([&] { return p.state.LinkMode == "work"; }, 120000)) {
            state.SkipWithError("the update did not finish");
            return;
        }
    }
    // 2 000 lines per iteration over real elapsed time: three updates give 6 000 lines divided by
    // their total seconds.
    state.counters["lines/s"] =
        benchmark::Counter(2000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(FirmwareUpdate2000Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
