#include <gtest/gtest.h>

#include <QTest>

#include "support/sim_bench.h"

// The colour dialog is modal, yet the link and the timers go on under it: the live curve
// keeps growing while it is open and keeps the chosen colour afterwards.
TEST(ColourEndToEnd, RecolouringDuringADischargeKeepsTheColourAsTheCurveGrows) {
    SimBench b;
    ASSERT_TRUE(b.Ready());
    Program& program = b.program;
    program.form.show();
    Chart* live = program.form.Chart3();
    const chart::Series& pair3 = live->SeriesAt(2);
    program.form.Button[2]->click();
    ASSERT_EQ(program.state.CycleMode, 1);
    ASSERT_TRUE(WaitUntil([&] { return pair3.Points().size() >= 1; }, 5000));

    const QColor chosen = ColourGrid::StandardColour(12);
    size_t pointsAtOpen = 0, pointsAtChoice = 0;
    int64_t bytesAtOpen = 0, bytesAtChoice = 0;
    QTimer::singleShot(0, [&] {
        TForm2* dialog = program.form2.get();
        ASSERT_TRUE(dialog->isVisible());
        pointsAtOpen = pair3.Points().size();
        bytesAtOpen = program.state.RxTotal;
        // Left open until the sampling tick has added the next point.
        WaitUntil([&] { return pair3.Points().size() > pointsAtOpen; }, 12000);
        pointsAtChoice = pair3.Points().size();
        bytesAtChoice = program.state.RxTotal;
        ColourGrid* grid = dialog->CColorGrid1;
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->SquareRect(12).center());
    });
    QTest::mousePress(live, Qt::LeftButton, {}, live->LegendRects().at(2).center());
    EXPECT_GT(pointsAtChoice, pointsAtOpen) << "the curve grew under the dialog";
    EXPECT_GT(bytesAtChoice, bytesAtOpen) << "lines kept arriving";
    EXPECT_EQ(program.state.CycleMode, 1);

    EXPECT_EQ(pair3.Color(), chosen);
    EXPECT_EQ(pair3.PenColor(), chosen);
    for (const auto& point : pair3.Points())
        EXPECT_EQ(point.color, chosen);
    size_t recoloured = pair3.Points().size();
    ASSERT_TRUE(WaitUntil([&] { return pair3.Points().size() > recoloured; }, 12000));
    for (const auto& point : pair3.Points())
        EXPECT_EQ(point.color, chosen);
    EXPECT_EQ(live->SeriesAt(1).Points().back().color, DefaultPairColour(2));
    EXPECT_EQ(program.form.ChartN[6]->SeriesAt(2).Color(), DefaultPairColour(3));
    program.form.Button[5]->click();
    program.form.Button[5]->click();
}
