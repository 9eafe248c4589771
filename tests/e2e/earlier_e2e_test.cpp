/*
 * Tests of the earlier edition against the simulator set to the Akva model. The first starts the
 * built executable as its own process and judges it only by the commands the simulator receives.
 * The second runs the edition in-process through SimBench, discharges, stops, and loads the
 * written log back through the loader, comparing the history state and charts with the file's
 * lines.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "app/program.h"
#include "support/helpers.h"
#include "support/sim_bench.h"

TEST(EarlierEndToEnd, ExecutableConnectsToTheSimulatorAndCommandsIt) {
    SimProcess sim({"--model", "Akva"});
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator's port path is the only argument the executable gets.
    program.start(VANDREL_EARLIER_PATH, {QString::fromStdString(sim.Port())});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Connected: the mode command, "sb" while nothing runs, comes every 200 ms.
    bool commanded = WaitUntil([&] { return sim.ReceivedStartingWith("sb").size() >= 5; }, 15000);
    // Checked before terminate, so a crash during the wait shows up as a process that is no longer
    // running.
    EXPECT_EQ(program.state(), QProcess::Running) << "it keeps running";
    program.terminate();
    program.waitForFinished(5000);
    // Asserted only after terminate, so the child is ended even when the wait failed.
    EXPECT_TRUE(commanded) << "vandrel-earlier opened the port and sent its mode commands";
}

// The earlier edition against the simulator: it names the Aqua "Akva", discharges, writes
// the log, and loads it back on its history page, which has no residual bars.
TEST(EarlierEndToEnd, DischargeLogLoadsBackOnTheHistoryPage) {
    SimBench b({"--model", "Akva"}, Edition::Earlier);
    ASSERT_TRUE(b.Ready());
    EXPECT_EQ(b.program.form.StatusBar1->PanelText(0), "Подключен ECU Akva");
    b.program.form.Button[2]->click();
    ASSERT_EQ(b.program.state.CycleMode, 1);
    ASSERT_TRUE(WaitUntil([&] { return b.LogLines().size() >= 3; }, 30000))
        << "two data lines, 10 mAh apart";
    b.program.form.Button[5]->click();
    b.program.form.Button[5]->click();
    ASSERT_EQ(b.Caption(2), "Разряд");
    EXPECT_EQ(b.program.state.LogFileHandle, 0) << "Стоп closes the log";
    QString path = QString::fromStdString(b.program.state.LogFileName);
    std::vector<std::string> lines = FileLines(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Discharging Akva ", 0), 0u) << lines[0];
    // Every line but the header is a record; 3 lines give 2 records, HistoryCount 4 and a scroll
    // bar maximum of 2.
    const int records = static_cast<int>(lines.size()) - 1;

    const RuntimeState& s = b.program.state;
    TForm1& f = b.program.form;
    b.program.loader.LoadFile(path);
    EXPECT_EQ(s.HistoryCount, records + 2);
    EXPECT_EQ(f.ScrollBar[2]->maximum(), records);
    EXPECT_EQ(f.StatusBar2->PanelText(0), QString::fromStdString(lines[0])) << "Akva kept";
    EXPECT_EQ(s.HistoryPairCount, 10);
    const std::string last = lines.back();
    for (int k = 1; k <= 10; ++k) {
        std::string key = " V" + std::to_string(k) + "=";
        // The value runs from just after " V<k>=" up to the next space; the trailing '=' keeps "
        // V1=" from matching " V10=".
        size_t at = last.find(key) + key.size();
        auto written = numtext::ParseNumber(last.substr(at, last.find(' ', at) - at));
        ASSERT_TRUE(written) << last;
        // Both sides are the same text turned into float, so the loader must store each pair
        // voltage exactly as written, at the last record's row.
        EXPECT_EQ(s.HistoryPairVoltage[records][k], static_cast<float>(*written)) << k;
    }
    // Playback runs on Timer3 and is over once that timer stops.
    ASSERT_TRUE(WaitUntil([&] { return !f.Timer3.isActive(); }, 5000))
        << "played back to the last record";
    EXPECT_EQ(f.ScrollBar[2]->value(), records);
    EXPECT_EQ(f.ChartN[5]->SeriesAt(0).Points().size(), 11u) << "ten pairs and the average";
    EXPECT_TRUE(f.ChartN[5]->SeriesAt(1).Points().empty()) << "no residual bars";
    EXPECT_EQ(f.ChartN[6]->SeriesAt(0).Points().size(), static_cast<size_t>(records));
}
