/*
 * Checks how measurement lines become runtime state and chart bars. Covered are the reversed Prius
 * pair order, values kept when a field is missing, totals and averages, bar colours, temperatures,
 * and the total, capacity and current bars of Chart4. Also covered are idle-current tracking, the
 * fallback to the internal current sensor, enabling of the start buttons, and the rejection of
 * values that do not convert or overflow a float. Lines are built with the Measurement helper or
 * by editing its text, fed through Line, and judged by p->state and the form's charts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/helpers.h"
#include "support/program_fixture.h"

class MeasurementTest : public ProgramTest {
  protected:
    // Returns the colour of the Chart1 bar carrying this label, or an invalid QColor when no bar
    // has it.
    QColor BarColour(const QString& label) {
        for (const auto& point : p->form.Chart1()->SeriesAt(0).Points()) {
            if (point.label == label)
                return point.color;
        }
        return {};
    }
};

TEST_F(MeasurementTest, PriusPairsAreReversed) {
    std::string line = "Prius ";
    for (int i = 1; i <= 14; ++i)
        line += "V" + std::to_string(i) + "=" + Dot(14.0 + i / 10.0) + ",";
    Line(line + "ACC=12.60,I=0.00,");
    EXPECT_FLOAT_EQ(p->state.PairVoltage[14], 14.1f) << "pair 14 holds the device's V1";
    EXPECT_FLOAT_EQ(p->state.PairVoltage[1], 15.4f) << "pair 1 holds the device's V14";
    auto labels = BarLabels(p->form.Chart1());
    ASSERT_EQ(labels.size(), 15u);
    EXPECT_EQ(labels.front(), "14") << "bars go from the highest pair down";
    EXPECT_EQ(labels[13], "1");
    EXPECT_EQ(labels.back(), "сред.");
}

TEST_F(MeasurementTest, MissingFieldKeepsThePreviousValue) {
    Line(Measurement("Camry", 17, 4, 15.0));
    std::string line = Measurement("Camry", 17, 4, 14.0);
    // V7 is removed from the second line, so pair 7 keeps its 15.0 and the total becomes 16 × 14.0
    // + 15.0 = 239 V.
    line.replace(line.find("V7=14.00,"), 9, "");
    Line(line);
    EXPECT_FLOAT_EQ(p->state.PairVoltage[7], 15.0f);
    EXPECT_NEAR(p->state.TotalVoltage, 16 * 14.0 + 15.0, 1e-3);
}

TEST_F(MeasurementTest, HiddenPairStillCountsTowardTheTotal) {
    // Hiding pair 3 removes its bar, leaving nine pairs plus the average. Pair 3 still counts
    // toward the total, so ten 15 V pairs make 150 V.
    p->state.PairShownLive[3] = false;
    Line(Measurement("Akva", 10, 4, 15.0));
    auto labels = BarLabels(p->form.Chart1());
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "3"), 0);
    EXPECT_EQ(labels.size(), 10u) << "nine pairs and the average";
    EXPECT_NEAR(p->state.TotalVoltage, 150.0, 1e-3);
    EXPECT_NEAR(p->state.AveragePairVoltage, 15.0, 1e-5);
}

TEST_F(MeasurementTest, WeakPairIsRedOnlyWhenStrictlyMoreThanTheMarginBelow) {
    Line(Measurement("Akva", 10, 4, 14.5));
    EXPECT_EQ(BarColour("1"), QColor(0, 255, 0)) << "no average yet on the first line";
    std::string line = Measurement("Akva", 10, 4, 14.5);
    // Only pairs 1 and 2 are lowered, by 0.9 V and 0.8 V, and they land on opposite sides of the
    // colour margin.
    line.replace(line.find("V1=14.50"), 8, "V1=13.60");
    line.replace(line.find("V2=14.50"), 8, "V2=13.70");
    Line(line);
    EXPECT_EQ(BarColour("1"), QColor(255, 0, 0));
    EXPECT_EQ(BarColour("2"), QColor(0, 255, 0));
    EXPECT_EQ(BarColour("сред."), QColor(0, 0, 255));
}

TEST_F(MeasurementTest, TemperaturesNanAndMissingSensors) {
    // T3=nan stores 0 but still gets a bar. T2 is absent from the line, so it gets none.
    Line("Voxy V1=15.00,T1=26.5,T3=nan,ACC=12.60,I=0.00,");
    EXPECT_FLOAT_EQ(p->state.SensorTemperature[1], 26.5f);
    EXPECT_EQ(p->state.SensorTemperature[3], 0);
    auto labels = BarLabels(p->form.Chart2());
    EXPECT_EQ(labels, (std::vector<QString>{"1", "3"}))
        << "a sensor missing from the line gets no bar";
}

TEST_F(MeasurementTest, TotalCapacityAndCurrentBars) {
    p->state.CapacityMah = 6500;
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.61,I=-4.84,"));
    const auto& bars = p->form.Chart4()->SeriesAt(0).Points();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].label, LocalQ("Uобщ=150,00В"));
    EXPECT_NEAR(bars[0].value, 7.5, 1e-4);
    EXPECT_EQ(bars[0].color, QColor(255, 255, 0));
    EXPECT_EQ(bars[1].label, "Q=6500мАч");
    EXPECT_NEAR(bars[1].value, 15.01, 0.005);
    // The current bar shows the magnitude with one decimal, so −4.84 becomes 4,8, and PackCurrent
    // stores it as positive.
    EXPECT_EQ(bars[2].label, LocalQ("I=4,8A"));
    EXPECT_FLOAT_EQ(p->state.PackCurrent, 4.84f);
    EXPECT_FLOAT_EQ(p->state.AccVoltage, 12.61f);

    p->state.CapacityMah = 12345;
    // Without ACC= the total bar stays and the others are drawn afresh, however many such
    // lines come: the chart keeps its three bars.
    for (int i = 0; i < 50; ++i)
        Line(Measurement("Akva", 10, 4, 14.0, "I=-2.5,"));
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].label, LocalQ("Uобщ=150,00В")) << "the total of the last line with ACC=";
    EXPECT_EQ(bars[1].label, "Q=12345мАч") << "large capacities stay whole numbers";
    EXPECT_EQ(bars[2].label, LocalQ("I=2,5A"));
    Line(Measurement("Akva", 10, 4, 14.0, ""));
    ASSERT_EQ(bars.size(), 2u) << "neither ACC= nor I=: total and capacity";

    // After PortClose there is no total bar until a line with ACC= arrives again.
    p->link.PortClose();
    Line(Measurement("Akva", 10, 4, 14.0, "I=1.0,"));
    ASSERT_EQ(bars.size(), 2u) << "no total bar since the close: capacity and current";
    EXPECT_EQ(bars[0].label, "Q=12345мАч");
}

TEST_F(MeasurementTest, IdleCurrentIsTrackedToZero) {
    std::vector<float> shown;
    for (int i = 0; i < 8; ++i) {
        // With 0.40 A at rest, the offset is adjusted on each line so the shown current falls:
        // 0.4, then 0.3, then below 0.06 by the eighth line.
        p->state.CycleSeconds = 5;  // the stop check of a first identification resets it
        Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.40,"));
        shown.push_back(p->state.PackCurrent);
    }
    EXPECT_FLOAT_EQ(shown[0], 0.4f);
    EXPECT_NEAR(shown[1], 0.3, 1e-6);
    EXPECT_LT(shown.back(), 0.06);
    // Two seconds into the cycle is within the first three, where the offset is left untouched.
    p->state.CycleSeconds = 2;
    float offset = p->state.CurrentOffset;
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.40,"));
    EXPECT_EQ(p->state.CurrentOffset, offset) << "not within the first 3 seconds";
}

TEST_F(MeasurementTest, ImplausibleCurrentFallsBackToTheInternalSensor) {
    // 45 A is rejected and the internal chip's current is used instead. Before any INA226 line
    // that reading is -1, shown as 1; after one it is 5.12. A plausible 5.0 A clears the notice.
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=45.0,"));
    EXPECT_EQ(p->form.Label[16]->text(), "Используется внутренний датчик тока");
    EXPECT_EQ(p->state.PackCurrent, 1) << "no chip reading yet: -1, shown as 1";
    Line("INA226 U_1=201.00,I_1=5.12,");
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=45.0,"));
    EXPECT_FLOAT_EQ(p->state.PackCurrent, 5.12f);
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=5.0,"));
    EXPECT_EQ(p->form.Label[16]->text(), "");
}

TEST_F(MeasurementTest, StartButtonsFollowTheIdleCurrent) {
    // At rest, 0.25 A disables both start buttons and 0.05 A enables Button 2. With a cycle
    // running and the model unchanged, Button 4 stays enabled even at 0.25 A.
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.25,"));
    EXPECT_FALSE(p->form.Button[2]->isEnabled());
    EXPECT_FALSE(p->form.Button[4]->isEnabled());
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.05,"));
    EXPECT_TRUE(p->form.Button[2]->isEnabled());
    p->state.CycleMode = 1;
    p->state.PreviousEcuModel = p->state.EcuModel = 1;
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.25,"));
    EXPECT_TRUE(p->form.Button[4]->isEnabled()) << "enabled while a cycle runs";
}

TEST_F(MeasurementTest, UnconvertibleValueEndsTheLineThere) {
    Line(Measurement("Akva", 10, 4, 15.0));
    // Conversion stops at V9=abc: V10 is already stored, while V8, T1 and the current are never
    // reached, so they keep their earlier values.
    Line("Akva V10=14.00,V9=abc,V8=14.00,T1=30.0,ACC=12.60,I=3.00,");
    EXPECT_FLOAT_EQ(p->state.PairVoltage[10], 14.0f) << "stored before the bad value";
    EXPECT_FLOAT_EQ(p->state.PairVoltage[8], 15.0f) << "not reached";
    EXPECT_FLOAT_EQ(p->state.SensorTemperature[1], 25.0f);
    EXPECT_EQ(p->state.PackCurrent, 0);
    Line("Akva V1=15.00");
    EXPECT_FLOAT_EQ(p->state.PairVoltage[1], 15.0f) << "a value without its comma does not convert";
}

TEST_F(MeasurementTest, NoPairInTheTotalShowsAZeroAverage) {
    // With no pair counted, the pair count, the average and the total all come out as 0.
    for (int pair = 1; pair <= 20; ++pair)
        p->state.PairInTotal[pair] = false;
    Line(Measurement("Akva", 10, 4, 15.0));
    EXPECT_EQ(p->state.TotalPairCount, 0);
    EXPECT_EQ(p->state.AveragePairVoltage, 0);
    EXPECT_EQ(p->state.TotalVoltage, 0);
}

TEST_F(MeasurementTest, TwentyPairsAndSevenSensorsLandInTheirSlots) {
    Line(Measurement("GS450h", 20, 5, 15.0));
    EXPECT_FLOAT_EQ(p->state.PairVoltage[20], 15.0f);
    // Slots reach pair 20 and sensor 7: an NX300h line with T7 alone raises SensorCount to 7.
    Line("NX300h V1=15.00,T7=33.5,ACC=12.60,I=0.00,");
    EXPECT_FLOAT_EQ(p->state.SensorTemperature[7], 33.5f);
    EXPECT_EQ(p->state.SensorCount, 7);
}

// A value single precision cannot hold ends the line as a malformed one does: nothing of
// it reaches the state, and no infinity is ever stored or shown.
TEST_F(MeasurementTest, ValueBeyondSinglePrecisionEndsTheLine) {
    struct Case {
        const char* what;
        std::string line;
    };
    std::string good = Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=5.00,");
    // Replaces the value of one field in good, up to its comma, so only that field is out of range
    // and the rest of the line stays valid.
    auto with = [&](const std::string& field, const std::string& value) {
        std::string line = good;
        size_t at = line.find(field);
        line.replace(at, line.find(',', at) - at, field + value);
        return line;
    };
    const Case cases[] = {
        {"current far beyond", with("I=", "-1e300")},
        {"current just beyond", with("I=", "-1e39")},
        {"pair voltage", with("V3=", "1e39")},
        {"temperature", with("T2=", "-3.5e38")},
        {"ACC", with("ACC=", "1e300")},
        {"pairs adding up beyond",
         "Akva V1=3e38,V2=3e38,V3=3e38,V4=3e38,V5=3e38,V6=3e38,V7=3e38,V8=3e38,V9=3e38,V10=3e38,"
         "ACC=1.0,I=1.0,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading good first gives every case the same finite state to compare against.
        Line(good);
        const RuntimeState& s = p->state;
        const float current = s.PackCurrent, acc = s.AccVoltage, total = s.TotalVoltage,
                    t2 = s.SensorTemperature[2];
        size_t currentBars = p->form.Chart4()->SeriesAt(0).Points().size();
        Line(c.line);
        EXPECT_EQ(s.PackCurrent, current);
        EXPECT_EQ(s.AccVoltage, acc);
        EXPECT_EQ(s.TotalVoltage, total);
        EXPECT_EQ(s.SensorTemperature[2], t2);
        EXPECT_TRUE(std::isfinite(s.PairVoltage[3]));
        EXPECT_TRUE(std::isfinite(s.AveragePairVoltage));
        // LE rather than EQ: the current bar may go, but the bad line must not add one.
        EXPECT_LE(p->form.Chart4()->SeriesAt(0).Points().size(), currentBars)
            << "no current bar from the line";
    }
}
