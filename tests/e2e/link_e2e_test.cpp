/*
 * Drives a full Program against a simulated analyzer process over its port and checks what the
 * link does over wall-clock time: when the port opens, when silence closes it, and how a port
 * change, a missing port, back-to-back sends, an overlong send and bursts of data are handled.
 * Each test polls RuntimeState and the status bar through WaitUntil with a millisecond timeout,
 * because the program's timers and receive thread advance on their own. A fixed pause is written
 * as a WaitUntil whose predicate never holds.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>

#include "app/program.h"
#include "support/helpers.h"
#include "support/sim_process.h"

namespace {

// Only a handle above zero counts as connected; the close checks rely on the closed handle not
// being above zero.
bool Connected(const Program& p) {
    return p.state.PortHandle > 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system CPU time of the whole process, all threads included, in seconds: 1 s and 0
    // s with 500000 µs and 250000 µs give 1.75.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

TEST(LinkEndToEnd, ConnectsAfterTheStartWatchdogAndCountsBytes) {
    SimProcess sim;
    QElapsedTimer clock;
    clock.start();
    Program p({QString::fromStdString(sim.Port())});
    ASSERT_TRUE(WaitUntil([&] { return Connected(p); }, 10000));
    // Measured from just before the Program is built, so the window covers start-up as well as the
    // watchdog's first close.
    double openedAfter = clock.elapsed() / 1000.0;
    // The null handle counts as open until the watchdog closes it on the 26th tick.
    EXPECT_GT(openedAfter, 4.9);
    EXPECT_LT(openedAfter, 7.5);
    // Two waits: the first proves bytes arrive at all, the second that the count keeps rising
    // rather than stopping after one batch.
    ASSERT_TRUE(WaitUntil([&] { return p.state.RxTotal > 0; }, 3000));
    int64_t first = p.state.RxTotal;
    ASSERT_TRUE(WaitUntil([&] { return p.state.RxTotal > first; }, 3000));
    // The count is shown at the live bars' pace, so it catches up within 100 ms.
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Panel 2 must show exactly the current total; the streamed text prints both sides if
            // it never catches up.
            return p.form.StatusBar1->PanelText(2) ==
                   QString("Всего принято %1 байт").arg(p.state.RxTotal);
        },
        1000))
        << p.form.StatusBar1->PanelText(2).toStdString() << " for " << p.state.RxTotal;
}

TEST(LinkEndToEnd, SilentDeviceIsClosedAfterAboutFiveSecondsAndReopened) {
    SimProcess sim;
    Program p({QString::fromStdString(sim.Port())});
    ASSERT_TRUE(WaitUntil([&] { return Connected(p) && p.state.RxTotal > 0; }, 10000));
    // Starts the clock right after a fresh line, so the close time measures only the silence asked
    // for and not quiet left over from before.
    ASSERT_TRUE(WaitUntil([&] { return p.state.SilenceTicks <= 1; }, 2000));
    sim.Control("silent 8");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return !Connected(p); }, 9000));
    double closedAfter = clock.elapsed() / 1000.0;
    EXPECT_GT(closedAfter, 4.5);
    EXPECT_LT(closedAfter, 6.5);
    EXPECT_EQ(p.form.StatusBar1->PanelText(0), "Нет подключения");
    // The reopen comes from the next tick after the close, not from the simulator speaking again.
    ASSERT_TRUE(WaitUntil([&] { return Connected(p); }, 2000)) << "the next tick reopens it";
    int64_t before = p.state.RxTotal;
    ASSERT_TRUE(WaitUntil([&] { return p.state.RxTotal > before; }, 8000)) << "lines flow again";
}

TEST(LinkEndToEnd, ChoosingAnotherPortClosesAtOnce) {
    SimProcess sim;
    Program p({QString::fromStdString(sim.Port())});
    ASSERT_TRUE(WaitUntil([&] { return Connected(p); }, 10000));
    p.form.ComboBox[1]->addItem("/nonexistent/ttyVANDREL");
    p.form.ComboBox[1]->setCurrentIndex(p.form.ComboBox[1]->count() - 1);
    // The change handler is called directly and the checks follow without waiting, so the close
    // has to happen inside that call.
    p.link.ComboBox1Change();
    EXPECT_EQ(p.state.PortHandle, ClosedPortHandle);
    EXPECT_EQ(p.form.StatusBar1->PanelText(0), "Нет подключения");
}

TEST(LinkEndToEnd, MissingPortKeepsRetryingWithoutBusyWaiting) {
    Program p({"/nonexistent/ttyVANDREL"});
    // With no simulator the port never opens; an existing read thread shows the retrying has
    // started before anything is measured.
    ASSERT_TRUE(WaitUntil([&] { return p.state.CurrentReadThread != nullptr; }, 8000));
    double cpuBefore = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    QTimer probe;
    // Counts 100 ms probe ticks; about 30 fall due in 3 s, and at least 20 shows the event loop
    // was not blocked by the retries.
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(100);
    WaitUntil([] { return false; }, 3000);
    double cpu = CpuSeconds() - cpuBefore;
    EXPECT_EQ(p.form.StatusBar1->PanelText(0), "Нет подключения");
    EXPECT_EQ(p.state.PortHandle, ClosedPortHandle);
    EXPECT_GE(ticks, 20) << "the window kept handling its events";
    // A retry loop without a pause would use a whole core here.
    EXPECT_LT(cpu, 0.5 * clock.elapsed() / 1000.0);
}

TEST(LinkEndToEnd, BackToBackSendsArriveWholeAndInOrder) {
    SimProcess sim;
    Program p({QString::fromStdString(sim.Port())});
    ASSERT_TRUE(WaitUntil([&] { return Connected(p); }, 10000));
    // The simulator records received text with CR and LF written as escapes, hence the doubled
    // backslashes in the expected strings.
    EXPECT_TRUE(p.link.SendCommand("CM_ECU_GS450h\r\n"));
    EXPECT_TRUE(p.link.SendCommand("CM_ECU_Sai\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return sim.ReceivedStartingWith("CM_").size() >= 2; }, 3000));
    auto got = sim.ReceivedStartingWith("CM_");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, "CM_ECU_GS450h\\r\\n");
    EXPECT_EQ(got[1].second, "CM_ECU_Sai\\r\\n");
}

TEST(LinkEndToEnd, OverlongSendIsRefusedWhole) {
    Program p({"/nonexistent/ttyVANDREL"}, Program::Options{false, {}});
    // 255 characters are refused as a whole; 254 are accepted and copied into TxBuffer, which is
    // read back up to its terminating NUL.
    EXPECT_FALSE(p.link.SendCommand(std::string(255, 'x')));
    EXPECT_TRUE(p.link.SendCommand(std::string(254, 'x')));
    EXPECT_EQ(std::string(p.state.TxBuffer.data()), std::string(254, 'x'));
}

// 300 bytes span two batches; 5000 bytes span several reads of several batches each.
TEST(LinkEndToEnd, BurstsArriveWithoutLossOrDoubling) {
    SimProcess sim;
    Program p({QString::fromStdString(sim.Port())});
    ASSERT_TRUE(WaitUntil([&] { return Connected(p); }, 10000));
    // Quiets the simulator's own lines and pauses 400 ms, so the totals before and after a burst
    // count only the payload.
    sim.Control("silent 3");
    WaitUntil([] { return false; }, 400);
    for (int size : {300, 5000}) {
        std::string payload;
        for (int i = 0; i < size; ++i)
            payload += static_cast<char>('a' + i % 26);
        int64_t before = p.state.RxTotal;
        sim.Control("send " + payload);
        ASSERT_TRUE(WaitUntil([&] { return p.state.RxTotal >= before + size + 2; }, 2000));
        // A further 200 ms gives any doubled batch time to land, so the exact equality below
        // catches it.
        WaitUntil([] { return false; }, 200);
        EXPECT_EQ(p.state.RxTotal, before + size + 2) << size << " bytes and CR LF";
        // RxCount must stay within 255 even after a burst far longer than that.
        EXPECT_LE(p.state.RxCount, 255u);
    }
}
