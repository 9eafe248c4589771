/*
 * End-to-end tests of the discharge cycle against the simulator through SimBench: each clicks form
 * buttons, waits on the runtime state, and reads back the commands the simulator received with
 * their times. The first checks the discharge command format and its 200 ms cadence through pause,
 * resume and stop. The other two check that a device fault leaves the cycle paused, while a device
 * that goes silent leaves it interrupted instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <QTemporaryDir>

#include "app/program.h"
#include "support/helpers.h"
#include "support/sim_bench.h"

using Bench = SimBench;

TEST(CycleEndToEnd, DischargeIsCommandedEvery200msAndCanBePausedResumedAndStopped) {
    Bench b;
    ASSERT_TRUE(b.Ready());
    // Taken before the click, so Commands("db", start) sees only commands sent from this point on.
    long start = b.LastTime();
    b.program.form.Button[2]->click();
    ASSERT_EQ(b.program.state.CycleMode, 1);
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.PackCurrent > 4; }, 4000))
        << "the simulator discharges";
    ASSERT_TRUE(WaitUntil([&] { return b.Commands("db", start).size() >= 8; }, 4000));
    auto discharge = b.Commands("db", start);
    // Each discharge command must match as a whole: "db", one digit, then "t9".
    std::regex mode("db[0-9]t9");
    for (auto& [ms, text] : discharge)
        EXPECT_TRUE(std::regex_match(text, mode)) << text;
    std::vector<long> gaps;
    for (size_t i = 1; i < discharge.size(); ++i)
        gaps.push_back(discharge[i].first - discharge[i - 1].first);
    // nth_element places only the middle gap, so the median shrugs off a single late send; with 8
    // commands there are 7 gaps and index 7/2 = 3 is the fourth smallest. The wait for at least 8
    // commands keeps gaps from being empty.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    long median = gaps[gaps.size() / 2];
    // The 150 to 260 ms window brackets the 200 ms period with room for timer jitter.
    EXPECT_GT(median, 150);
    EXPECT_LT(median, 260);

    b.program.form.Button[5]->click();
    EXPECT_EQ(b.Caption(2), "Продолжить разряд");
    long paused = b.LastTime();
    // The +1 keeps a command logged in the same millisecond as the pause out of the count.
    ASSERT_TRUE(WaitUntil([&] { return b.Commands("sb", paused + 1).size() >= 3; }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.PackCurrent < 0.5; }, 3000))
        << "the load stops";

    b.program.form.Button[2]->click();
    EXPECT_EQ(b.program.state.CycleMode, 1);
    long resumed = b.LastTime();
    ASSERT_TRUE(WaitUntil([&] { return b.Commands("db", resumed + 1).size() >= 3; }, 3000));

    // The first click pauses the resumed discharge and the second stops it; Button 5 reads "Стоп"
    // while paused, as the fault test checks.
    b.program.form.Button[5]->click();
    b.program.form.Button[5]->click();
    EXPECT_EQ(b.Caption(2), "Разряд");
    EXPECT_EQ(b.Caption(5), "Стоп");
    long stopped = b.LastTime();
    ASSERT_TRUE(WaitUntil([&] { return b.Commands("sb", stopped + 1).size() >= 3; }, 3000));
    // Discharge commands within 250 ms of the stop are tolerated; any later one fails the test.
    EXPECT_TRUE(b.Commands("db", stopped + 250).empty());
}

TEST(CycleEndToEnd, DeviceFaultPausesTheCycleWithItsMessage) {
    Bench b;
    ASSERT_TRUE(b.Ready());
    b.program.form.Button[2]->click();
    ASSERT_EQ(b.program.state.CycleMode, 1);
    b.sim.Control("fault mosfet");
    ASSERT_TRUE(
        WaitUntil([&] { return b.program.form.Label[16]->text() == "Пробит MOSFET"; }, 3000));
    // A fault leaves the cycle paused: Button 2 offers to resume and Button 5 to stop.
    EXPECT_EQ(b.program.state.CycleMode, 0);
    EXPECT_EQ(b.Caption(2), "Продолжить разряд");
    EXPECT_EQ(b.Caption(5), "Стоп");
    long halted = b.LastTime();
    ASSERT_TRUE(WaitUntil([&] { return b.Commands("sb", halted + 1).size() >= 2; }, 3000));
}

TEST(CycleEndToEnd, SilentDeviceDuringADischargeLeavesItInterrupted) {
    Bench b;
    ASSERT_TRUE(b.Ready());
    b.program.form.Button[2]->click();
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.PackCurrent > 4; }, 4000));
    b.sim.Control("silent 6");
    // The program closes the port on its own once lines stop arriving, and then reopens it.
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.PortHandle == ClosedPortHandle; }, 8000));
    EXPECT_EQ(b.program.form.StatusBar1->PanelText(0), "Нет подключения");
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.PortHandle > 0; }, 2000));
    EXPECT_EQ(b.program.state.CycleMode, 0);
    // Unlike the fault case, Button 2 reads "Разряд" again and Button 5 stays "Пауза".
    EXPECT_EQ(b.Caption(5), "Пауза") << "interrupted, not paused";
    EXPECT_EQ(b.Caption(2), "Разряд");
    long reopened = b.LastTime();
    ASSERT_TRUE(WaitUntil([&] { return b.Commands("sb", reopened + 1).size() >= 3; }, 4000))
        << "the stop command follows the reconnection";
    EXPECT_TRUE(b.Commands("db", reopened + 1).empty());
}
