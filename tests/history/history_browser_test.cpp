/*
 * Tests the history page's browsing. They cover the pair and residual bars of the shown record,
 * the summary bars, the per-pair curves drawn from record 1 up to the scroll bar's position,
 * playback driven by Timer3, and the charts' range and 3D controls. Each test loads a log through
 * the HistoryTest fixture and then reads the drawn series back from F().ChartN, comparing them
 * with the arrays in S(). Show stops playback before moving the bar, so the charts hold the chosen
 * record and not the one the timer steps to next.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "support/history_fixture.h"

namespace {

// Expected colours of the bars: red for a pair far enough below the average and lime for the other
// pairs. Blue is the average bar and orange the residual bars and the capacity summary bar.
const QColor Red(255, 0, 0), Lime(0, 255, 0), Blue(0, 0, 255), Orange(255, 128, 0);

}  // namespace

// Names the series the tests read: ChartN[5] holds the pair bars in series 0 and the residual bars
// in series 1, ChartN[7] the summary and ChartN[8] the temperatures.
class HistoryBrowserTest : public HistoryTest {
  protected:
    const chart::Series& PairBars() { return F().ChartN[5]->SeriesAt(0); }
    const chart::Series& ResidualBars() { return F().ChartN[5]->SeriesAt(1); }
    const chart::Series& Summary() { return F().ChartN[7]->SeriesAt(0); }
    const chart::Series& Temperatures() { return F().ChartN[8]->SeriesAt(0); }
    // Gathers the labels in drawing order, so that a whole series' order can be checked with one
    // comparison.
    std::vector<QString> Labels(const chart::Series& s) {
        std::vector<QString> labels;
        for (const auto& point : s.Points())
            labels.push_back(point.label);
        return labels;
    }
    // Timer3 is stopped first, because a running playback would move the bar on past the record on
    // its next tick.
    void Show(int record) {
        F().Timer3.stop();
        Bar()->setValue(record);
    }
};

// A load leaves the bar at record 1, so the temperature bars show row 1 of HistoryTemperature.
// Their fourth point is sensor 4.
TEST_F(HistoryBrowserTest, BarsRunFromTheLastPairUpToTheAverage) {
    Load(GenerateLog({"Akva", 3, 2, ','}));
    EXPECT_EQ(Labels(PairBars()),
              (std::vector<QString>{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "сред."}));
    EXPECT_EQ(Labels(ResidualBars()),
              (std::vector<QString>{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
    EXPECT_EQ(PairBars().Points().back().color, Blue);
    for (const auto& bar : ResidualBars().Points())
        EXPECT_EQ(bar.color, Orange);
    EXPECT_EQ(Labels(Temperatures()), (std::vector<QString>{"1", "2", "3", "4"}));
    EXPECT_FLOAT_EQ(Temperatures().Points()[3].value, S().HistoryTemperature[1][4]);
}

TEST_F(HistoryBrowserTest, PairsFarEnoughBelowTheAverageAreRed) {
    // Eight pairs at 15, pair 3 at 13.9 and pair 4 at 14.1: the average is 14.8.
    std::vector<double> volts(10, 15.0);
    volts[2] = 13.9;
    volts[3] = 14.1;
    Load(Log("Akva", {volts}));
    const auto& bars = PairBars().Points();
    ASSERT_EQ(bars.size(), 11u);
    EXPECT_NEAR(bars.back().value, 14.8, 1e-5);
    // The bars run backwards: pair k sits at index 10 - k, so pair 10 is at 0, pair 1 at 9 and the
    // average at 10.
    for (int k = 1; k <= 10; ++k) {
        QColor expected = k == 3 ? Red : Lime;  // 0.9 below is red, 0.7 below is not
        EXPECT_EQ(bars[10 - k].color, expected) << k;
        EXPECT_FLOAT_EQ(bars[10 - k].value, float(volts[k - 1]));
    }

    // Exactly the margin below the average is red too.
    S().BelowAverageMargin = 0.5f;
    // Unchecking pairs 3 to 10 leaves pairs 1 and 2. The two-value log gives them 16 and 15, so
    // the average is 15.5 and pair 2 lies exactly 0.5 below it.
    for (int k = 3; k <= 10; ++k)
        Click(k);
    Load(Log("Akva", {{16.0, 15.0}}));
    ASSERT_EQ(Labels(PairBars()), (std::vector<QString>{"2", "1", "сред."}));
    EXPECT_EQ(PairBars().Points()[0].color, Red);
    EXPECT_EQ(PairBars().Points()[1].color, Lime);
    EXPECT_DOUBLE_EQ(PairBars().Points()[2].value, 15.5);
}

TEST_F(HistoryBrowserTest, UncheckingPairsRecomputesTheAverageAndTotal) {
    // Nine pairs at 15 and pair 1 at 13 give a total of 148, and pair 1 is red at index 9.
    std::vector<double> volts(10, 15.0);
    volts[0] = 13.0;
    Load(Log("Akva", {volts}));
    ASSERT_EQ(PairBars().Points()[9].color, Red);
    EXPECT_EQ(Summary().Points()[0].label, LocalQ("Uобщ=148,00В"));
    // Unchecking pair 2 drops its 15: the total becomes 133 and the average 133 / 9, about 14.78.
    // Ten labels remain, nine pairs and the average, so pair 1 moves to index 8. The new total is
    // also stored for record 1.
    Click(2);
    EXPECT_FALSE(Curve(2).Active());
    std::vector<QString> labels = Labels(PairBars());
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "2"), 0);
    EXPECT_EQ(labels.size(), 10u);
    EXPECT_EQ(Summary().Points()[0].label, LocalQ("Uобщ=133,00В"));
    EXPECT_NEAR(PairBars().Points().back().value, 133.0 / 9, 1e-5);
    EXPECT_EQ(PairBars().Points()[8].color, Red);
    EXPECT_FLOAT_EQ(S().HistoryTotalVoltage[1], 133.0f);

    // With every pair unchecked only the average bar is left, and it holds 0.
    for (int k : {1, 3, 4, 5, 6, 7, 8, 9, 10})
        Click(k);
    EXPECT_EQ(Labels(PairBars()), std::vector<QString>{"сред."});
    EXPECT_EQ(PairBars().Points()[0].value, 0) << "nothing to average, no division by zero";
    EXPECT_EQ(Summary().Points()[0].label, LocalQ("Uобщ=0,00В"));
    Click(2);
    EXPECT_TRUE(Curve(2).Active());
    EXPECT_EQ(Labels(PairBars()), (std::vector<QString>{"2", "сред."}));
}

TEST_F(HistoryBrowserTest, SummaryShowsTotalCapacityAndCurrentWithTheirFactors) {
    // Two records of ten pairs at 15 V. Each summary bar is drawn at its value times a factor: 150
    // V gives 7.5, and 10 mAh gives 10 / 433. The current of 4.8 is drawn as it is.
    Load(Log("Akva", Flat(2, 10, 15.0)));
    Show(2);
    const auto& bars = Summary().Points();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].label, LocalQ("Uобщ=150,00В"));
    EXPECT_DOUBLE_EQ(bars[0].value, 150 * 0.05);
    EXPECT_EQ(bars[0].color, QColor(255, 255, 0));
    EXPECT_EQ(bars[1].label, "Q=10мАч");
    EXPECT_DOUBLE_EQ(bars[1].value, 10 / 433.0);
    EXPECT_EQ(bars[1].color, Orange);
    EXPECT_EQ(bars[2].label, LocalQ("I=4,8A"));
    EXPECT_FLOAT_EQ(float(bars[2].value), 4.8f);
    EXPECT_EQ(bars[2].color, Blue);

    // The capacity takes the log's fixed format: four significant digits, then the
    // exponent form.
    const std::pair<const char*, const char*> capacities[] = {
        {"9999", "Q=9999мАч"}, {"28950", "Q=2,895E4мАч"}, {"12345", "Q=1,235E4мАч"}};
    // Each log has one record holding only Q and I, and Show(1) draws it. For example, 12345
    // rounds to four digits as 1,235E4.
    for (auto [q, label] : capacities) {
        Load("Discharging Akva 2026.12.15 064419\r\nQ=" + std::string(q) + " I=4,8 \r\n");
        Show(1);
        EXPECT_EQ(Summary().Points()[1].label, LocalQ(label));
    }
}

TEST_F(HistoryBrowserTest, CurvesRunFromTheFirstRecordToTheShownOne) {
    Load(GenerateLog({"Prius", 40, 3, ','}));
    Show(1);
    // Record 1 shown: each curve of this log's 14 pairs has the one point of record 1.
    for (int k = 1; k <= 14; ++k)
        ASSERT_EQ(Curve(k).Points().size(), 1u) << k;
    // Pair 6 is unchecked, yet it still gets all 40 points. Each point's label is the record's
    // capacity, 0, 10, 20 and so on.
    Click(6);
    Show(40);
    for (int k = 1; k <= 14; ++k) {
        const auto& points = Curve(k).Points();
        ASSERT_EQ(points.size(), 40u) << "hidden pairs get their points too";
        for (int r = 1; r <= 40; ++r) {
            ASSERT_FLOAT_EQ(float(points[r - 1].value), S().HistoryPairVoltage[r][k]);
            ASSERT_EQ(points[r - 1].label, QString::number((r - 1) * 10));
            ASSERT_EQ(points[r - 1].color, Curve(k).Color());
        }
    }
    // Pair 15 lies beyond this log's 14 pairs, so it is never filled.
    EXPECT_TRUE(Curve(15).Points().empty());
    Show(7);
    EXPECT_EQ(Curve(1).Points().size(), 7u);
    EXPECT_FLOAT_EQ(float(Curve(1).Points().back().value), S().HistoryPairVoltage[7][1]);

    // A capacity of 123.9 mAh is labelled with 120.
    S().HistoryCapacity[8] = 123.9f;
    p->history.ArraysChanged();
    Show(8);
    EXPECT_EQ(Curve(3).Points()[7].label, "120");
}

TEST_F(HistoryBrowserTest, NewLogRebuildsTheCurvesAndLineColoursFollow) {
    Load(GenerateLog({"GS450h", 30, 3, ','}));
    Show(30);
    ASSERT_EQ(Curve(20).Points().size(), 30u);
    // The second log has five records of ten pairs. Curve 1 is redrawn from it, while curve 20
    // keeps its 30 points from the first log.
    Load(GenerateLog({"Akva", 5, 3, ','}));
    Show(5);
    EXPECT_EQ(Curve(1).Points().size(), 5u);
    EXPECT_FLOAT_EQ(float(Curve(1).Points()[4].value), S().HistoryPairVoltage[5][1]);
    EXPECT_EQ(Curve(20).Points().size(), 30u) << "series beyond the model are left as they were";
    // Recolouring curve 1's series changes the colour of the points drawn after it.
    F().ChartN[6]->SeriesAt(0).SetColor(QColor(1, 2, 3));
    Show(4);
    EXPECT_EQ(Curve(1).Points()[0].color, QColor(1, 2, 3));
}

TEST_F(HistoryBrowserTest, PlayBackRunsToTheEndAndResumesFromADragBack) {
    Load(GenerateLog({"Akva", 60, 3, ','}));
    ASSERT_TRUE(F().Timer3.isActive());
    ASSERT_TRUE(WaitUntil([&] { return Bar()->value() >= 30; }, 5000));
    // Dragging back to 5 while playing: the bar then steps 6, 7 and on, one record at a time, up
    // to its maximum of 60, where Timer3 stops.
    Bar()->setValue(5);
    std::vector<int> seen;
    QObject::connect(Bar(), &QScrollBar::valueChanged, [&](int v) { seen.push_back(v); });
    ASSERT_TRUE(WaitUntil([&] { return !F().Timer3.isActive(); }, 5000));
    EXPECT_EQ(Bar()->value(), 60);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 6) << "continues from the dragged-to record";
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 1] + 1);
    EXPECT_EQ(Curve(1).Points().size(), 60u);
    EXPECT_FLOAT_EQ(float(Curve(10).Points().back().value), S().HistoryPairVoltage[60][10]);
}

TEST_F(HistoryBrowserTest, BeforeAnyLoadTheBarRunsTo100) {
    // With no log loaded the bar spans 1 to 100, and moving it to 100 draws 100 points on curve 1.
    EXPECT_EQ(Bar()->minimum(), 1);
    EXPECT_EQ(Bar()->value(), 1);
    EXPECT_EQ(Bar()->maximum(), 100);
    EXPECT_FALSE(F().Timer3.isActive());
    Bar()->setValue(100);
    EXPECT_EQ(Curve(1).Points().size(), 100u);
}

TEST_F(HistoryBrowserTest, LeavingTheMarginFieldRedrawsTheRecord) {
    // Nine pairs at 15 and pair 1 at 14.6 give an average of 14.96. Pair 1 lies 0.36 below it and
    // is lime, until the margin is set to 0,3.
    std::vector<double> volts(10, 15.0);
    volts[0] = 14.6;
    Load(Log("Akva", {volts}));
    ASSERT_EQ(PairBars().Points()[9].color, Lime);
    F().Edit[26]->setText(LocalQ("0,3"));
    int renders = p->history.Renders();
    // Leaving field 26 redraws the record once, whether its text parses or not.
    p->stopSettings.EditExit(26);
    EXPECT_EQ(p->history.Renders(), renders + 1);
    EXPECT_EQ(PairBars().Points()[9].color, Red);
    F().Edit[26]->setText("x");
    p->stopSettings.EditExit(26);
    EXPECT_EQ(p->history.Renders(), renders + 2) << "redrawn after a failure too";
}

TEST_F(HistoryBrowserTest, ThreeDimensionsAndRangeFieldsOfTheHistoryCharts) {
    // Each click on CheckBox[45] flips the 3D view of ChartN[6].
    F().CheckBox[45]->click();
    EXPECT_FALSE(F().ChartN[6]->view3D);
    F().CheckBox[45]->click();
    EXPECT_TRUE(F().ChartN[6]->view3D);

    // A from value at or above its to value walks down to one below it.
    F().Edit[9]->setText("22");
    EXPECT_EQ(F().Edit[9]->text(), "21");
    EXPECT_EQ(F().ChartN[5]->bottomAxis.minimum, 21);
    EXPECT_EQ(F().ChartN[5]->bottomAxis.maximum, 22);
    // The to value here is 22, so a from value of 40 walks down to 21.
    F().Edit[11]->setText("40");
    EXPECT_EQ(F().Edit[11]->text(), "21");
    EXPECT_EQ(F().ChartN[6]->leftAxis.minimum, 21);
    // One step up takes the left axis maximum from 22 to 23.
    F().UpDownN[4]->Click(true);
    EXPECT_EQ(F().ChartN[6]->leftAxis.maximum, 23);
    F().Edit[11]->setText("abc");
    EXPECT_EQ(F().ChartN[6]->leftAxis.minimum, 21) << "text that is no number changes nothing";
}
