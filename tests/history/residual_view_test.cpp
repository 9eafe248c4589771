/*
 * Checks the per-record residual of pair 1 in a history log: the capacity of the last record at
 * which the pair stood above the voltage typed into Edit[29], or 0 before any such record. The
 * tests go through HistoryTest's F() form, S() state and p program. A load computes the residuals,
 * and editing the field recomputes them with a single render. The field also filters what is
 * typed. RadioButton[4] and RadioButton[3] switch ChartN[5] between the residual bars and the
 * other series without rendering again.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "support/history_fixture.h"

class ResidualViewTest : public HistoryTest {
  protected:
    // A 10-pair log in which pair 1 runs through `volts` and the others stay at 14.
    void LoadPair1(const std::vector<double>& volts) {
        // Each voltage becomes one record of ten pairs at 14.0, with column 0 set to it; the
        // residuals read that first pair back at pair index 1.
        std::vector<std::vector<double>> rows;
        for (double v : volts) {
            rows.push_back(std::vector<double>(10, 14.0));
            rows.back()[0] = v;
        }
        Load(Log("Akva", rows));
        F().Timer3.stop();
    }
    // Reads records 1 through `records` inclusive, so record numbering starts at 1 and a load of n
    // voltages gives n values.
    std::vector<float> Residuals(size_t records) {
        std::vector<float> out;
        for (size_t r = 1; r <= records; ++r)
            out.push_back(S().HistoryPairResidual[r][1]);
        return out;
    }
    QLineEdit* U() { return F().Edit[29]; }
    void Type(char c) { QTest::keyClick(U(), c); }
    // Returns the separator the locale does not use, so typing it checks that the field turns it
    // into the local one.
    static char OtherMark() { return numtext::DecimalSeparator() == ',' ? '.' : ','; }
};

// Records are 10 mAh apart from 0; pair 1 runs through the voltages.
TEST_F(ResidualViewTest, ResidualIsTheCapacityWhereThePairWasLastAboveTheVoltage) {
    struct Case {
        const char* u;
        std::vector<double> volts;
        std::vector<float> residuals;
    } cases[] = {
        {"13", {14.0, 13.5, 12.9, 13.2}, {0, 10, 10, 30}},
        {"13", {14.0, 14.0, 13.0, 12.0, 13.5}, {0, 10, 10, 10, 40}},  // equal counts as reached
        {"13", {12.5, 12.9, 13.0}, {0, 0, 0}},  // at or below from the first record on
        {"12,95", {13.0, 13.0, 12.95, 13.1}, {0, 10, 10, 30}},
    };
    // Tracing the first case with the limit 13: 14.0 at 0 mAh is above, so 0; 13.5 at 10 is above,
    // so 10; 12.9 at 20 is not, so the last 10 stays; 13.2 at 30 is above again, so 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        U()->setText(LocalQ(c.u));
        LoadPair1(c.volts);
        EXPECT_EQ(Residuals(c.volts.size()), c.residuals) << "applied while loading";
        // 20 lies above every voltage, so no record is ever above it and all residuals fall to 0,
        // leaving a changed value for the next step to recompute from.
        U()->setText("20");
        EXPECT_EQ(Residuals(c.volts.size()), std::vector<float>(c.volts.size(), 0));
        int renders = p->history.Renders();
        U()->setText(LocalQ(c.u));
        EXPECT_EQ(Residuals(c.volts.size()), c.residuals) << "recomputed over the loaded log";
        EXPECT_EQ(p->history.Renders(), renders + 1);
        // The last point of series 1 must match the first record's residual, which is 0 in every
        // case.
        EXPECT_FLOAT_EQ(float(F().ChartN[5]->SeriesAt(1).Points().back().value), c.residuals[0])
            << "the residual bars of the shown record";
    }
}

TEST_F(ResidualViewTest, TypingIntoTheVoltageFieldRepairsAndRecomputes) {
    F().RadioButton[4]->click();
    LoadPair1({14.0, 13.4, 13.6});
    // Before any typing, the residuals equal those that the limit 13 gives later in this test.
    ASSERT_EQ(Residuals(3), (std::vector<float>{0, 10, 20}));
    // The cursor sits after "13", so the typed separator is appended.
    U()->setCursorPosition(2);
    Type(OtherMark());
    EXPECT_EQ(U()->text(), LocalQ("13,"));
    Type('5');
    EXPECT_EQ(U()->text(), LocalQ("13,5"));
    EXPECT_EQ(Residuals(3), (std::vector<float>{0, 0, 20})) << "13.4 is below 13.5";
    // A letter is refused, leaving both the text and the cursor after the 5 unchanged.
    Type('a');
    EXPECT_EQ(U()->text(), LocalQ("13,5"));
    EXPECT_EQ(U()->cursorPosition(), 4);

    int renders = p->history.Renders();
    // Clearing the field keeps the last residuals and renders nothing, since an empty field gives
    // no limit to compute with.
    U()->clear();
    EXPECT_EQ(p->history.Renders(), renders) << "an empty field recomputes nothing";
    EXPECT_EQ(Residuals(3), (std::vector<float>{0, 0, 20}));
    Type('-');
    EXPECT_EQ(U()->text(), "");
    U()->setText("13");
    EXPECT_EQ(Residuals(3), (std::vector<float>{0, 10, 20}));
    for (char sign : {'-', '+'}) {
        U()->setCursorPosition(0);
        Type(sign);
        EXPECT_EQ(U()->text(), "13") << "no sign stays, not even before a number";
    }
    // Spaces around the value are trimmed, and the limit 13.5 applies again.
    U()->setText(LocalQ(" 13,5 "));
    EXPECT_EQ(U()->text(), LocalQ("13,5"));
    EXPECT_EQ(Residuals(3), (std::vector<float>{0, 0, 20}));
}

TEST_F(ResidualViewTest, SwitchingViewsSwapsSeriesRangesAndFieldsWithoutRedrawing) {
    Chart* chart = F().ChartN[5];
    auto visible = [&](QWidget* w) { return w->isVisibleTo(chart); };
    int renders = p->history.Renders();
    F().RadioButton[4]->click();
    EXPECT_TRUE(chart->SeriesAt(1).Active());
    EXPECT_FALSE(chart->SeriesAt(0).Active());
    EXPECT_EQ(chart->bottomAxis.minimum, 0);
    EXPECT_EQ(chart->bottomAxis.maximum, 3500);
    for (QWidget* w :
         {static_cast<QWidget*>(F().Edit[27]), static_cast<QWidget*>(F().Edit[28]),
          static_cast<QWidget*>(F().Edit[29]), static_cast<QWidget*>(F().Label[45]),
          static_cast<QWidget*>(F().UpDownN[11]), static_cast<QWidget*>(F().UpDownN[12])}) {
        EXPECT_TRUE(visible(w)) << w->objectName().toStdString();
    }
    for (QWidget* w :
         {static_cast<QWidget*>(F().Edit[9]), static_cast<QWidget*>(F().Edit[10]),
          static_cast<QWidget*>(F().UpDownN[1]), static_cast<QWidget*>(F().UpDownN[2])})
        EXPECT_FALSE(visible(w)) << w->objectName().toStdString();
    EXPECT_EQ(F().Label[26]->x(), 336);
    EXPECT_EQ(chart->bottomMarginPercent, 9);

    // The residual range walks back in steps of 100.
    F().Edit[28]->setText("3500");
    // 3500 would meet the maximum of 3500, so the minimum is pulled back one step to 3400.
    EXPECT_EQ(F().Edit[28]->text(), "3400");
    EXPECT_EQ(chart->bottomAxis.minimum, 3400);
    // Stepping the maximum down is refused while the minimum sits one step below it, so it stays
    // 3500; stepping up then gives 3600.
    F().UpDownN[11]->Click(false);
    EXPECT_EQ(F().Edit[27]->text(), "3500");
    EXPECT_EQ(chart->bottomAxis.maximum, 3500);
    F().UpDownN[11]->Click(true);
    EXPECT_EQ(chart->bottomAxis.maximum, 3600);

    F().RadioButton[3]->click();
    EXPECT_FALSE(chart->SeriesAt(1).Active());
    EXPECT_TRUE(chart->SeriesAt(0).Active());
    EXPECT_EQ(chart->bottomAxis.minimum, 0);
    EXPECT_EQ(chart->bottomAxis.maximum, 22);
    EXPECT_FALSE(visible(F().Edit[29]));
    EXPECT_FALSE(visible(F().Label[45]));
    EXPECT_TRUE(visible(F().Edit[9])) << "separate scales are chosen at start";
    EXPECT_EQ(F().Label[26]->x(), 360);
    EXPECT_EQ(chart->bottomMarginPercent, 4);
    EXPECT_EQ(p->history.Renders(), renders) << "the bars of both views are already there";

    F().RadioButton[1]->click();
    F().RadioButton[3]->click();
    EXPECT_FALSE(visible(F().Edit[9])) << "shared scales hide the per-chart fields";
}

TEST_F(ResidualViewTest, VoltageSetBeforeAnyLogRecomputesTheEmptyRecords) {
    int renders = p->history.Renders();
    U()->setText("12");
    EXPECT_EQ(p->history.Renders(), renders + 1);
    // Record 100 lies past any loaded record; with no log loaded, its residual is 0 after the one
    // render.
    EXPECT_EQ(S().HistoryPairResidual[100][1], 0);
}
