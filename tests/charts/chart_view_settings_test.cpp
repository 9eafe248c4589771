/*
 * Tests how the main form's chart range and view settings behave, driving its widgets as a user
 * would and reading back up-down positions, field text, visibility and axis bounds. The range
 * pairs are changed through helpers that paste or type into a from field or click a to up-down.
 * The rangePairs table maps each pair to its widget indices, and AxesOf uses it to choose which of
 * the four voltage axes returned by Axes a pair must move. Several tests run ordered steps, where
 * each expectation depends on the state the previous step left.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "support/program_fixture.h"

namespace {

struct Bounds {
    double from, to;
    // The defaulted equality lets EXPECT_EQ compare two bounds field by field, and the operator
    // below prints them when a check fails.
    bool operator==(const Bounds&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << "[" << b.from << ", " << b.to << "]";
}

// valueOnBottom picks the bottom axis, as Axes does for Chart1 and Chart5, or else the left axis.
// The check fails the test if the axis is automatic, so the returned bounds are a fixed range.
Bounds AxisOf(const Chart* chart, bool valueOnBottom) {
    const chart::Axis& axis = valueOnBottom ? chart->bottomAxis : chart->leftAxis;
    EXPECT_FALSE(axis.automatic);
    return {axis.minimum, axis.maximum};
}

// A range pair: its from field and up-down, its to field and up-down, and whether it is
// the shared pair of "Масштаб графиков".
struct RangePair {
    const char* name;
    int fromEdit, fromUpDown, toEdit, toUpDown;
    bool shared;
};

// The first four rows follow the order of Axes(), and AxesOf relies on that order when it matches
// on fromEdit.
const RangePair rangePairs[] = {
    {"live bars", 13, 5, 14, 6, false},   {"live lines", 16, 8, 15, 7, false},
    {"history bars", 9, 2, 10, 1, false}, {"history lines", 11, 3, 12, 4, false},
    {"shared", 17, 9, 18, 10, true},
};

}  // namespace

class ChartViewTest : public ProgramTest {
  protected:
    TForm1& F() { return p->form; }
    // The four voltage axes: Chart1, Chart3, Chart5, Chart6.
    std::array<Bounds, 4> Axes() {
        // Chart1 and Chart5 take the range on their bottom axis, while Chart3 and Chart6 take it
        // on their left axis.
        return {AxisOf(F().Chart1(), true), AxisOf(F().Chart3(), false),
                AxisOf(F().ChartN[5], true), AxisOf(F().ChartN[6], false)};
    }
    // The axes a range pair sets.
    std::vector<Bounds> AxesOf(const RangePair& r) {
        auto all = Axes();
        if (r.shared)
            return {all.begin(), all.end()};
        // history lines has fromEdit 11, which matches none of 13, 16 or 9, so it falls through to
        // index 3, Chart6.
        int index = r.fromEdit == 13 ? 0 : r.fromEdit == 16 ? 1 : r.fromEdit == 9 ? 2 : 3;
        return {all[index]};
    }
    // Replaces the whole text at once, as a paste does.
    void Paste(int edit, const QString& text) { F().Edit[edit]->setText(text); }
    // Types key by key into a from field.
    void Type(int edit, const QString& text) {
        // Selecting first makes the typed keys replace the old text. Each key is a separate edit,
        // so "40" passes through "4" on its way.
        F().Edit[edit]->selectAll();
        QTest::keyClicks(F().Edit[edit], text);
    }
    // Moves a pair to [from, to] the way a user can: from typed, to by its arrows.
    void SetPair(const RangePair& r, int from, int to) {
        // from drops to 0 first so the to arrows never run into it. The loop then clicks up while
        // to is below the target and down while above, so 22 to 15 takes seven down clicks. from
        // is written last and must be below the new to.
        Paste(r.fromEdit, "0");
        while (F().UpDownN[r.toUpDown]->Position() != to)
            F().UpDownN[r.toUpDown]->Click(F().UpDownN[r.toUpDown]->Position() < to);
        Paste(r.fromEdit, QString::number(from));
    }
};

// RadioButton[2] is the separate mode and RadioButton[1] the shared mode. The shared fields start
// disabled, not hidden.
TEST_F(ChartViewTest, StartsInSeparateModeWithEveryAxisAt0To22) {
    TForm1& f = F();
    EXPECT_TRUE(f.RadioButton[2]->isChecked());
    EXPECT_FALSE(f.RadioButton[1]->isChecked());
    for (int e : {17, 18})
        EXPECT_FALSE(f.Edit[e]->isEnabled()) << e;
    EXPECT_FALSE(f.UpDownN[9]->isEnabled());
    for (int e : {13, 14, 15, 16, 9, 10, 11, 12})
        EXPECT_FALSE(f.Edit[e]->isHidden()) << "Edit" << e;
    for (const RangePair& r : rangePairs) {
        EXPECT_EQ(f.Edit[r.fromEdit]->text(), "0") << r.name;
        EXPECT_EQ(f.Edit[r.toEdit]->text(), "22") << r.name;
        EXPECT_TRUE(f.Edit[r.toEdit]->isReadOnly()) << r.name;
        EXPECT_FALSE(f.Edit[r.fromEdit]->isReadOnly()) << r.name;
    }
    for (Bounds b : Axes())
        EXPECT_EQ(b, (Bounds{0, 22}));
    EXPECT_EQ(f.CheckBox[24]->x(), 88);
    EXPECT_EQ(f.CheckBox[45]->x(), 88);
    EXPECT_TRUE(f.CheckBox[24]->isChecked());
    EXPECT_TRUE(f.Chart3()->view3D);
    // Every live box starts checked, yet only the first ten Chart3 series are expected to be
    // active.
    for (int pair = 1; pair <= 20; ++pair) {
        EXPECT_TRUE(f.CheckBox[TForm1::LiveBoxOfPair(pair)]->isChecked()) << pair;
        EXPECT_EQ(f.Chart3()->SeriesAt(pair - 1).Active(), pair <= 10) << pair;
        EXPECT_TRUE(p->state.PairShownLive[pair]) << pair;
    }
}

// Every range pair keeps from below to, whatever is typed or clicked.
TEST_F(ChartViewTest, FromStaysBelowToOnEveryRangePair) {
    enum Action { TypeFrom, PasteFrom, FromUp, FromDown, ToUp, ToDown };
    struct Step {
        Action action;
        const char* text;
        int from, to;
    };
    // Each step's expected range builds on the one before. After "40" leaves from at 21, FromDown
    // gives 20, ToUp lifts to to 23, and pasting 23 leaves from at 22.
    const Step steps[] = {
        {TypeFrom, "40", 21, 22},    // walks down to one below to
        {FromUp, "", 21, 22},        // would meet to: undone
        {ToDown, "", 21, 22},        // would meet from: undone
        {PasteFrom, "abc", 21, 22},  // not a number: the value in force stays
        {PasteFrom, "101", 21, 22},  // above 100
        {PasteFrom, "-1", 21, 22},   // below 0
        {PasteFrom, "2,5", 21, 22},  // not whole
        {PasteFrom, "", 21, 22},
        {FromDown, "", 20, 22},  // the arrows go on from the value in
                                 // force
        {ToUp, "", 20, 23},
        {TypeFrom, "5", 5, 23},
        {PasteFrom, "23", 22, 23},
    };
    for (const RangePair& r : rangePairs) {
        // SetUp runs again for each pair, so every pair starts at 0 to 22, as the first step
        // expects.
        SetUp();
        (r.shared ? F().RadioButton[1] : F().RadioButton[2])->click();
        UpDown* from = F().UpDownN[r.fromUpDown];
        UpDown* to = F().UpDownN[r.toUpDown];
        for (const Step& s : steps) {
            switch (s.action) {
                case TypeFrom:
                    Type(r.fromEdit, s.text);
                    break;
                case PasteFrom:
                    Paste(r.fromEdit, s.text);
                    break;
                case FromUp:
                case FromDown:
                    from->Click(s.action == FromUp);
                    break;
                case ToUp:
                case ToDown:
                    to->Click(s.action == ToUp);
                    break;
            }
            // The message names the pair, the expected range and the text used, so a failure
            // points to one step.
            std::string where = std::string(r.name) + ", step to " + std::to_string(s.from) + ".." +
                                std::to_string(s.to) + " '" + s.text + "'";
            EXPECT_EQ(from->Position(), s.from) << where;
            EXPECT_EQ(to->Position(), s.to) << where;
            // For the shared pair all four axes must follow. For the others only their own chart
            // must follow.
            for (Bounds b : AxesOf(r))
                EXPECT_EQ(b, (Bounds{double(s.from), double(s.to)})) << where;
        }
    }
}

TEST_F(ChartViewTest, ArrowsStopAt0And100) {
    const RangePair& r = rangePairs[0];
    // to is already at 100, so the extra up click must leave both the position and the field
    // unchanged.
    SetPair(r, 99, 100);
    F().UpDownN[r.toUpDown]->Click(true);
    EXPECT_EQ(F().UpDownN[r.toUpDown]->Position(), 100);
    EXPECT_EQ(F().Edit[r.toEdit]->text(), "100");
    SetPair(r, 0, 1);
    F().UpDownN[r.fromUpDown]->Click(false);
    EXPECT_EQ(F().UpDownN[r.fromUpDown]->Position(), 0);
    EXPECT_EQ(AxisOf(F().Chart1(), true), (Bounds{0, 1}));
}

TEST_F(ChartViewTest, SwitchingModesShowsHidesAndMovesTheRightControls) {
    TForm1& f = F();
    std::vector<QWidget*> shared = {f.Edit[17],  f.Edit[18],   f.Label[24],
                                    f.Label[25], f.UpDownN[9], f.UpDownN[10]};
    std::vector<QWidget*> perChart;
    for (int e : {13, 14, 15, 16, 9, 10, 11, 12})
        perChart.push_back(f.Edit[e]);
    for (int l : {30, 31, 32, 33, 26, 27, 28, 29})
        perChart.push_back(f.Label[l]);
    for (int u = 1; u <= 8; ++u)
        perChart.push_back(f.UpDownN[u]);
    // The true, false, true order checks both switches and a second switch to the shared mode.
    for (bool toShared : {true, false, true}) {
        (toShared ? f.RadioButton[1] : f.RadioButton[2])->click();
        for (QWidget* w : shared)
            EXPECT_EQ(w->isEnabled(), toShared) << w->objectName().toStdString();
        for (QWidget* w : perChart) {
            // The per-chart widgets are hidden in the shared mode but stay enabled, while the
            // shared widgets are only disabled.
            EXPECT_EQ(w->isHidden(), toShared) << w->objectName().toStdString();
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        }
        // Both 3D boxes move together between x 15 and x 88 and keep y 6.
        EXPECT_EQ(f.CheckBox[24]->pos(), QPoint(toShared ? 15 : 88, 6));
        EXPECT_EQ(f.CheckBox[45]->pos(), QPoint(toShared ? 15 : 88, 6));
    }
}

TEST_F(ChartViewTest, SharedThenSeparateRestoresEachChartsOwnRange) {
    // Four different ranges make any mix-up between charts show.
    const std::array<Bounds, 4> own = {{{10, 20}, {5, 15}, {12, 18}, {3, 9}}};
    for (int chart = 0; chart < 4; ++chart)
        SetPair(rangePairs[chart], int(own[chart].from), int(own[chart].to));
    ASSERT_EQ(Axes(), own);
    struct Case {
        const char* name;
        Bounds shared;
    } cases[] = {{"wholly above", {50, 60}}, {"wholly below", {0, 2}}, {"across", {8, 30}}};
    for (const Case& c : cases) {
        F().RadioButton[1]->click();
        SetPair(rangePairs[4], int(c.shared.from), int(c.shared.to));
        for (Bounds b : Axes())
            EXPECT_EQ(b, c.shared) << c.name;
        F().RadioButton[2]->click();
        EXPECT_EQ(Axes(), own) << c.name;
        // The return to the shared mode must restore the shared range, not the last per-chart one.
        F().RadioButton[1]->click();
        for (Bounds b : Axes())
            EXPECT_EQ(b, c.shared) << c.name << ": the shared values are kept too";
        F().RadioButton[2]->click();
    }
}

TEST_F(ChartViewTest, UncheckingAPairHidesItsLineAtOnceAndItsBarWithTheNextLine) {
    // A measurement line is fed first so that Chart1 has bars to look for.
    Line(Measurement("GS450h", 20, 5, 15.0));
    auto hasBar = [&](const QString& pair) {
        auto labels = BarLabels(F().Chart1());
        return std::find(labels.begin(), labels.end(), pair) != labels.end();
    };
    ASSERT_TRUE(hasBar("3"));
    // The text check confirms that CheckBox[6] belongs to pair 3.
    QCheckBox* box3 = F().CheckBox[6];
    ASSERT_EQ(box3->text(), "3");
    // A real mouse click is used here rather than click().
    QTest::mouseClick(box3, Qt::LeftButton, {}, QPoint(5, box3->height() / 2));
    EXPECT_FALSE(box3->isChecked());
    EXPECT_FALSE(F().Chart3()->SeriesAt(2).Active());
    EXPECT_FALSE(p->state.PairShownLive[3]);
    EXPECT_TRUE(hasBar("3")) << "the bar stays until the next measurement line";
    for (int pair : {1, 2, 4})
        EXPECT_TRUE(F().Chart3()->SeriesAt(pair - 1).Active() && p->state.PairShownLive[pair]);
    Line(Measurement("GS450h", 20, 5, 15.0));
    EXPECT_FALSE(hasBar("3"));
    EXPECT_TRUE(hasBar("4"));

    QTest::mouseClick(box3, Qt::LeftButton, {}, QPoint(5, box3->height() / 2));
    EXPECT_TRUE(F().Chart3()->SeriesAt(2).Active());
    EXPECT_TRUE(p->state.PairShownLive[3]);
    Line(Measurement("GS450h", 20, 5, 15.0));
    EXPECT_TRUE(hasBar("3"));
}

TEST_F(ChartViewTest, BoxesOfPairs5To8ActOnTheirOwnPairs) {
    for (int pair : {5, 6, 7, 8}) {
        // The first click unchecks the pair and the second restores it, so each iteration starts
        // with all ten series active.
        F().CheckBox[TForm1::LiveBoxOfPair(pair)]->click();
        for (int other = 1; other <= 10; ++other)
            EXPECT_EQ(F().Chart3()->SeriesAt(other - 1).Active(), other != pair) << pair;
        F().CheckBox[TForm1::LiveBoxOfPair(pair)]->click();
    }
}

TEST_F(ChartViewTest, The3DBoxSwitchesTheLiveLineChart) {
    F().CheckBox[24]->click();
    EXPECT_FALSE(F().Chart3()->view3D);
    // Only Chart3 may lose its 3D view, not ChartN[6].
    EXPECT_TRUE(F().ChartN[6]->view3D) << "the history chart has a box of its own";
    F().CheckBox[24]->click();
    EXPECT_TRUE(F().Chart3()->view3D);
}

// While Chart5 shows residual capacity its axis is in mAh: the voltage settings leave it
// alone and give it the voltage range of the mode in force when the voltage view returns.
TEST_F(ChartViewTest, VoltageRangesLeaveChart5AloneInItsResidualView) {
    TForm1& f = F();
    const Bounds own{4, 19};
    SetPair(rangePairs[2], int(own.from), int(own.to));
    // RadioButton[4] switches Chart5 to the residual view, and RadioButton[3] returns it to the
    // voltage view.
    f.RadioButton[4]->click();
    const Bounds mah = AxisOf(f.ChartN[5], true);
    // The mAh range must differ from own, or the later checks could not tell which range Chart5
    // holds.
    ASSERT_NE(mah, own);
    EXPECT_TRUE(f.Edit[9]->isHidden() && f.UpDownN[1]->isHidden()) << "capacity fields sit there";
    EXPECT_FALSE(f.Edit[28]->isHidden());

    // A change to the live bars pair in the separate mode must leave Chart5's mAh axis untouched.
    SetPair(rangePairs[0], 5, 30);
    EXPECT_EQ(AxisOf(f.ChartN[5], true), mah);
    f.RadioButton[1]->click();
    SetPair(rangePairs[4], 50, 60);
    EXPECT_EQ(Axes()[0], (Bounds{50, 60}));
    EXPECT_EQ(Axes()[3], (Bounds{50, 60}));
    EXPECT_EQ(AxisOf(f.ChartN[5], true), mah);
    f.RadioButton[2]->click();
    EXPECT_EQ(AxisOf(f.ChartN[5], true), mah);
    // With Chart5 still in the residual view, its voltage fields stay hidden even in the separate
    // mode.
    EXPECT_TRUE(f.Edit[9]->isHidden() && f.Edit[10]->isHidden() && f.UpDownN[2]->isHidden());
    EXPECT_FALSE(f.Edit[11]->isHidden()) << "Chart6's own fields are back";

    struct Case {
        bool shared;
        Bounds voltage;
    } cases[] = {{true, {50, 60}}, {false, own}};
    // On return to the voltage view, Chart5 takes 50 to 60 in the shared mode or its own 4 to 19
    // in the separate mode. Its own fields show only in the separate mode.
    for (const Case& c : cases) {
        (c.shared ? f.RadioButton[1] : f.RadioButton[2])->click();
        f.RadioButton[4]->click();
        EXPECT_EQ(AxisOf(f.ChartN[5], true), mah);
        f.RadioButton[3]->click();
        EXPECT_EQ(AxisOf(f.ChartN[5], true), c.voltage) << (c.shared ? "shared" : "separate");
        EXPECT_EQ(f.Edit[9]->isHidden(), c.shared);
        EXPECT_EQ(f.UpDownN[2]->isHidden(), c.shared);
    }
}
