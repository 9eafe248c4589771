/*
 * A discharge of a simulated GS450h pack with pair 3 made weak is stopped and its log loaded on
 * the history page. The last line's fields, split by Fields and parsed by Number, are compared
 * with the history arrays. After playback, RadioButton 4 shows the residual bars, and pair 3 must
 * have the strictly smallest one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "support/sim_bench.h"

namespace {

// "Q=250 I=4,8 ... s=188 " as its keys and values.
std::map<std::string, std::string> Fields(const std::string& line) {
    // Each whitespace token is split at its first '=', and the key keeps the '=': "Q=250" gives
    // key "Q=" and value "250". A token with no '=' has eq equal to npos, so npos + 1 is 0: the
    // key is "" and the value is the whole token. A repeated key keeps its last value.
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        size_t eq = field.find('=');
        fields[field.substr(0, eq + 1)] = field.substr(eq + 1);
    }
    return fields;
}

float Number(const std::string& text) {
    // Text that does not parse gives -1e9, so a missing field fails the comparison instead of
    // throwing.
    return static_cast<float>(numtext::ParseNumber(text).value_or(-1e9));
}

}  // namespace

// A discharge against the simulator writes a log; loaded on the history page it gives its
// records back, and the residual capacity down to 13 V finds the weak pair.
TEST(HistoryEndToEnd, DischargeLogLoadsBackAndTheWeakPairHasTheLeastResidual) {
    SimBench b({"--model", "GS450h", "--soc", "0.2", "--weak-pair", "3"});
    ASSERT_TRUE(b.Ready());
    b.program.form.Button[2]->click();
    ASSERT_EQ(b.program.state.CycleMode, 1);
    ASSERT_TRUE(WaitUntil([&] { return b.LogLines().size() >= 4; }, 40000))
        << "three data lines, 10 mAh apart";
    b.program.form.Button[5]->click();
    b.program.form.Button[5]->click();
    ASSERT_EQ(b.Caption(2), "Разряд");
    QString path = QString::fromStdString(b.program.state.LogFileName);
    std::vector<std::string> lines = FileLines(path);
    // The header line is not a record.
    int records = static_cast<int>(lines.size()) - 1;

    const RuntimeState& s = b.program.state;
    b.program.loader.LoadFile(path);
    EXPECT_EQ(s.HistoryCount, records + 2);
    EXPECT_EQ(b.program.form.ScrollBar[2]->maximum(), records);
    EXPECT_EQ(b.program.form.StatusBar2->PanelText(0), QString::fromStdString(lines[0]));

    auto last = Fields(lines.back());
    EXPECT_EQ(s.HistoryCapacity[records], Number(last["Q="]));
    EXPECT_EQ(s.HistoryCurrent[records], Number(last["I="]));
    // This model logs 20 pair voltages and 5 temperatures per line.
    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(s.HistoryPairVoltage[records][k], Number(last["V" + std::to_string(k) + "="]));
    for (int t = 1; t <= 5; ++t)
        EXPECT_EQ(s.HistoryTemperature[records][t], Number(last["T" + std::to_string(t) + "="]));

    ASSERT_TRUE(WaitUntil([&] { return !b.program.form.Timer3.isActive(); }, 5000))
        << "played back to the last record";
    b.program.form.RadioButton[4]->click();
    const auto& bars = b.program.form.ChartN[5]->SeriesAt(1).Points();
    ASSERT_EQ(bars.size(), 20u);
    // min_element returns the first of any equal minimums, so the strict check below also rules
    // out a tie with another pair.
    auto lowest = std::min_element(bars.begin(), bars.end(),
                                   [](auto& a, auto& c) { return a.value < c.value; });
    EXPECT_EQ(lowest->label, "3");
    for (const auto& bar : bars) {
        if (bar.label != "3") {
            EXPECT_GT(bar.value, lowest->value) << bar.label.toStdString();
        }
    }
}
