/*
 * Tests the colour dialog that opens when a chart legend entry is pressed. Each test shows some
 * series, presses a point on the live or history chart and answers the modal dialog from a
 * zero-delay timer. It then compares series, line and point colours before and after. Press queues
 * the answer before it sends the press, so the answer runs on the next turn of the event loop:
 * either inside the dialog's own loop or at the processEvents that follows. Looks takes a snapshot
 * of every series so a test can check that only the chosen pair changed colour.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "support/helpers.h"
#include "support/history_fixture.h"

namespace {

// A sentinel that is not a square index; when Press gets it, it closes the dialog instead of
// clicking a square.
constexpr int Cancel = -1;

// LegendSeries yields series indices in legend order, so hidden series are absent; with pair 2
// hidden and pairs 1–4 shown the result is "1", "3", "4".
std::vector<QString> LegendTitles(const Chart* chart) {
    std::vector<QString> titles;
    for (int i : chart->LegendSeries())
        titles.push_back(chart->SeriesAt(i).Title());
    return titles;
}

}  // namespace

class ColourChooserTest : public HistoryTest {
  protected:
    // The form is shown so the charts get real geometry and legend rectangles; the dialog and its
    // grid are cached once and reused by every helper.
    void SetUp() override {
        HistoryTest::SetUp();
        p->form.show();
        dialog = p->form2.get();
        grid = dialog->CColorGrid1;
    }
    Chart* Live() { return p->form.Chart3(); }
    Chart* History() { return p->form.ChartN[6]; }

    // Presses `button` on `chart` at `at`; if the colour dialog opens, answers it with a
    // left click on square `answer`, or with its close button for Cancel. True when the
    // dialog opened.
    bool Press(Chart* chart, QPoint at, int answer, Qt::MouseButton button = Qt::LeftButton) {
        bool opened = false;
        // If no dialog opens, the timer still fires at the processEvents below, finds the dialog
        // hidden and leaves opened false; the lambda captures by reference, which is valid because
        // Press does not return before that point.
        QTimer::singleShot(0, [&] {
            if (!dialog->isVisible())
                return;
            opened = true;
            EXPECT_TRUE(dialog->isModal());
            if (answer == Cancel)
                dialog->close();
            else
                QTest::mouseClick(grid, Qt::LeftButton, {}, grid->SquareRect(answer).center());
        });
        // Both press and release are sent, so the test passes whichever of the two opens the
        // dialog.
        QTest::mousePress(chart, button, {}, at);
        QTest::mouseRelease(chart, button, {}, at);
        QCoreApplication::processEvents();
        // Every press must leave the dialog closed, whether it was answered, cancelled or never
        // opened.
        EXPECT_FALSE(dialog->isVisible());
        return opened;
    }
    // The centre of legend entry `entry` (counting shown series only).
    QPoint Entry(Chart* chart, int entry) { return chart->LegendRects().at(entry).center(); }
    bool PressEntry(Chart* chart, int entry, int answer) {
        return Press(chart, Entry(chart, entry), answer);
    }
    // Pairs count from 1, so count 4 activates series 0–3 and deactivates all the others.
    void ShowPairs(Chart* chart, int count) {
        for (int i = 0; i < chart->SeriesCount(); ++i)
            chart->SeriesAt(i).SetActive(i < count);
    }
    // Pair is 1-based; n = 3 adds values 15.0, 14.9 and 14.8 labelled "0", "10" and "20", each in
    // the series' current colour, so a recolour must also change points that already exist.
    void AddPoints(Chart* chart, int pair, int n) {
        chart::Series& s = chart->SeriesAt(pair - 1);
        for (int i = 0; i < n; ++i)
            s.Add(15.0 - i * 0.1, QString::number(i * 10), s.Color());
    }
    // Colours of every series of a chart: series, line and each point.
    struct Look {
        QColor series, pen;
        std::vector<QColor> points;
        bool operator==(const Look&) const = default;
    };
    std::vector<Look> Looks(const Chart* chart) {
        std::vector<Look> looks;
        for (int i = 0; i < chart->SeriesCount(); ++i) {
            const chart::Series& s = chart->SeriesAt(i);
            Look look{s.Color(), s.PenColor(), {}};
            for (const auto& point : s.Points())
                look.points.push_back(point.color);
            looks.push_back(look);
        }
        return looks;
    }
    // One pair counts as recoloured only when its series colour, its pen and every one of its
    // points all equal colour.
    void ExpectColoured(const Chart* chart, int pair, QColor colour) {
        const chart::Series& s = chart->SeriesAt(pair - 1);
        EXPECT_EQ(s.Color(), colour) << "pair " << pair;
        EXPECT_EQ(s.PenColor(), colour) << "pair " << pair;
        for (const auto& point : s.Points())
            EXPECT_EQ(point.color, colour) << "pair " << pair;
    }

    TForm2* dialog = nullptr;
    ColourGrid* grid = nullptr;
};

TEST_F(ColourChooserTest, DialogIsTheDesignedFixedWindowCreatedOnce) {
    EXPECT_EQ(dialog->windowTitle(), "Цвет линии");
    EXPECT_EQ(dialog->size(), QSize(116, 112));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed frame";
    Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog->pos(), QPoint(760, 488));
    EXPECT_EQ(grid->geometry(), QRect(8, 8, 100, 100));
    EXPECT_EQ(grid->ChosenColour(), QColor(0, 0, 0)) << "black is chosen at start";
    // The 16 standard colours in grid order; for example, square 9 is (255, 0, 0).
    const int standard[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                 {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                 {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ColourGrid::StandardColour(i),
                  QColor(standard[i][0], standard[i][1], standard[i][2]))
            << i;
        EXPECT_EQ(grid->IndexAt(grid->SquareRect(i).center()), i);
        // Squares are 25 pixels and laid out four to a row; square 9 sits at column 9 % 4 = 1 and
        // row 9 / 4 = 2, so its top-left is (25, 50).
        EXPECT_EQ(grid->SquareRect(i).topLeft(), QPoint(i % 4 * 25, i / 4 * 25)) << "row by row";
    }
    // Opening the dialog from both charts must reuse one dialog object and must not move it.
    ASSERT_TRUE(PressEntry(Live(), 0, 9));
    ASSERT_TRUE(PressEntry(History(), 0, 10));
    EXPECT_EQ(p->form2.get(), dialog) << "the same dialog every time";
    EXPECT_EQ(dialog->pos(), QPoint(760, 488));
}

TEST_F(ColourChooserTest, LegendEntryRecoloursItsPairCountingShownSeriesOnly) {
    ShowPairs(Live(), 4);
    p->form.CheckBox[5]->click();  // pair 2
    ASSERT_EQ(LegendTitles(Live()), (std::vector<QString>{"1", "3", "4"}));
    struct Case {
        int entry, pair, square;
    } cases[] = {{1, 3, 9}, {0, 1, 12}, {2, 4, 5}};
    for (const Case& c : cases) {
        // SetUp runs again for each case, and the shown pairs, the hidden pair 2 and the points
        // are set again after it, so every case starts from the same layout.
        SetUp();
        ShowPairs(Live(), 4);
        p->form.CheckBox[5]->click();
        for (int pair = 1; pair <= 4; ++pair)
            AddPoints(Live(), pair, 3);
        auto before = Looks(Live());
        ASSERT_TRUE(PressEntry(Live(), c.entry, c.square));
        QColor chosen = ColourGrid::StandardColour(c.square);
        ExpectColoured(Live(), c.pair, chosen);
        auto after = Looks(Live());
        // Index i is pair i + 1; every series except the recoloured pair must keep its series, pen
        // and point colours.
        for (int i = 0; i < 20; ++i) {
            if (i != c.pair - 1) {
                EXPECT_EQ(after[i], before[i]) << "entry " << c.entry << ", series " << i + 1;
            }
        }
    }
}

TEST_F(ColourChooserTest, CancelEmptyCellAndClicksBesideTheLegendChangeNothing) {
    ShowPairs(Live(), 20);
    AddPoints(Live(), 20, 2);
    std::vector<QRect> cells = Live()->LegendRects();
    ASSERT_EQ(cells.size(), 20u);
    QRect last = cells.back();
    // The legend wraps, so the last row has a free cell to the right of the last entry.
    ASSERT_GT(last.top(), cells.front().top()) << "the legend wraps, so its last row has room";
    // One cell width to the right of the last entry; LegendCellAt gives 20 there, one past the
    // last real entry, and the dialog still opens but the choice changes nothing.
    QPoint emptyCell = last.translated(last.width(), 0).center();
    ASSERT_EQ(Live()->LegendCellAt(emptyCell), 20);
    auto before = Looks(Live());
    auto history = Looks(History());
    struct Case {
        const char* name;
        QPoint at;
        int answer;
        bool opens;
        Qt::MouseButton button;
    } cases[] = {
        {"close button", Entry(Live(), 2), Cancel, true, Qt::LeftButton},
        {"empty cell", emptyCell, 9, true, Qt::LeftButton},
        {"empty cell, right button", emptyCell, 10, true, Qt::RightButton},
        {"left of the cells", QPoint(cells.front().left() - 3, cells.front().center().y()), 9,
         false, Qt::LeftButton},
        {"below the cells", QPoint(last.center().x(), last.bottom() + 3), 9, false, Qt::LeftButton},
        {"on the plot", QPoint(200, 150), 9, false, Qt::LeftButton},
    };
    for (const Case& c : cases) {
        // Presses beside the cells or on the plot must not open the dialog at all; any press must
        // leave every colour unchanged.
        EXPECT_EQ(Press(Live(), c.at, c.answer, c.button), c.opens) << c.name;
        EXPECT_EQ(Looks(Live()), before) << c.name;
    }
    // Presses on the live chart never touch the history chart.
    EXPECT_EQ(Looks(History()), history);
    // The keyboard's way out cancels too.
    QTimer::singleShot(0, [&] { QTest::keyClick(dialog, Qt::Key_Escape); });
    QTest::mousePress(Live(), Qt::LeftButton, {}, Entry(Live(), 0));
    EXPECT_EQ(Looks(Live()), before);
}

TEST_F(ColourChooserTest, Pair16IsRecolouredOnOneChartOnly) {
    ShowPairs(Live(), 20);
    ShowPairs(History(), 20);
    AddPoints(Live(), 16, 4);
    AddPoints(History(), 16, 4);
    ExpectColoured(History(), 16, QColor(0, 0, 0));
    // With all 20 pairs shown, entry 15 is pair 16; square 9 is red, and the history chart's pair
    // 16 must stay black.
    ASSERT_TRUE(PressEntry(Live(), 15, 9));
    ExpectColoured(Live(), 16, QColor(255, 0, 0));
    ExpectColoured(History(), 16, QColor(0, 0, 0));

    ASSERT_TRUE(PressEntry(History(), 15, 12));
    ExpectColoured(History(), 16, QColor(0, 0, 255));
    ExpectColoured(Live(), 16, QColor(255, 0, 0));
}

TEST_F(ColourChooserTest, PointsAddedLaterTakeTheNewColour) {
    PretendPortOpen();
    Line(Measurement("Akva", 10, 4, 15.0));
    Line(Measurement("Akva", 10, 4, 15.0));
    // The start guard holds after the two identification lines, so this click starts a discharge,
    // and each Timer2Timer below samples the 5 A current.
    p->form.Button[2]->click();
    p->state.PackCurrent = 5;
    p->log.Timer2Timer();
    ASSERT_EQ(Live()->SeriesAt(6).Points().size(), 1u);
    // Entry 6 is pair 7 (series index 6); square 13 is (255, 0, 255).
    ASSERT_TRUE(PressEntry(Live(), 6, 13));
    // Capacity is moved 10 past the last charted value, so the next tick adds a point, as the size
    // check below confirms.
    p->state.LastChartedCapacity = p->state.CapacityMah - 10;
    p->log.Timer2Timer();
    ASSERT_EQ(Live()->SeriesAt(6).Points().size(), 2u);
    ExpectColoured(Live(), 7, QColor(255, 0, 255));
    // The neighbouring pair 6 keeps its default colour on its newest point.
    EXPECT_EQ(Live()->SeriesAt(5).Points().back().color, DefaultPairColour(6));
}

TEST_F(ColourChooserTest, ReopeningMarksThePreviousChoiceAndTakesItAgain) {
    ShowPairs(Live(), 10);
    ASSERT_TRUE(PressEntry(Live(), 0, 5));
    ExpectColoured(Live(), 1, QColor(128, 0, 128));

    bool marked = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(dialog->isVisible());
        // The grid remembers square 5 from the first choice, even though the press comes from a
        // different entry.
        EXPECT_EQ(grid->ChosenIndex(), 5);
        // The mark is a black frame on the chosen square, which unmarked squares lack.
        QImage shot = grid->grab().toImage();
        // The pixel just inside a square's top-left corner falls on the mark's frame; square 6,
        // which is not chosen, must lack it there.
        marked = shot.pixelColor(grid->SquareRect(5).topLeft() + QPoint(1, 1)) == Qt::black &&
                 shot.pixelColor(grid->SquareRect(6).topLeft() + QPoint(1, 1)) != Qt::black;
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->SquareRect(5).center());
    });
    // Entry 3 is pair 4; picking the marked square again gives pair 4 the same colour.
    QTest::mousePress(Live(), Qt::LeftButton, {}, Entry(Live(), 3));
    EXPECT_TRUE(marked);
    EXPECT_FALSE(dialog->isVisible());
    ExpectColoured(Live(), 4, QColor(128, 0, 128));
}

TEST_F(ColourChooserTest, ArrowsAndEnterChooseASquare) {
    ShowPairs(Live(), 10);
    ASSERT_TRUE(PressEntry(Live(), 0, 1));
    struct Case {
        std::vector<Qt::Key> keys;
        int chosen;
    } cases[] = {
        {{Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, 6},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Enter},
         15},  // the cursor stops at the edges
        {{Qt::Key_Up, Qt::Key_Left, Qt::Key_Space}, 10},
    };
    // Each case presses the next entry, so case k recolours pair k + 1 and the cases do not
    // overwrite each other.
    int entry = 1;
    // The cursor starts on the previous choice: from 1, Right gives 2 and Down gives 6; from 6,
    // four Downs stop at 14 on the bottom row and Right gives 15; from 15, Up gives 11 and Left
    // gives 10.
    for (const Case& c : cases) {
        QTimer::singleShot(0, [&] {
            // Keys go to whatever has the focus: the grid takes it when the dialog opens.
            // On a real display the dialog becomes active a little after it shows.
            WaitUntil([&] { return QApplication::focusWidget() == grid; }, 2000);
            QWidget* focus = QApplication::focusWidget();
            EXPECT_EQ(focus, grid);
            // Rejecting the dialog lets the press return even when no widget took the focus.
            if (!focus)
                return dialog->reject();
            for (Qt::Key key : c.keys)
                QTest::keyClick(focus, key);
        });
        QTest::mousePress(Live(), Qt::LeftButton, {}, Entry(Live(), entry));
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(grid->ChosenIndex(), c.chosen);
        ExpectColoured(Live(), entry + 1, ColourGrid::StandardColour(c.chosen));
        ++entry;
    }
}

TEST_F(ColourChooserTest, HistoryCurveKeepsItsNewColourAsTheShownRecordMoves) {
    Load(Log("GS450h", Flat(8, 20, 15.0), 5));
    F().Timer3.stop();
    Bar()->setValue(3);
    // The history curve holds one point per record up to the shown one, so record 3 gives 3
    // points.
    ASSERT_EQ(Curve(16).Points().size(), 3u);
    ASSERT_EQ(LegendTitles(History()).size(), 20u);
    ASSERT_TRUE(PressEntry(History(), 15, 12));
    const QColor blue(0, 0, 255);
    ExpectColoured(History(), 16, blue);
    ExpectColoured(Live(), 16, QColor(0, 0, 0));
    // Moving the shown record rebuilds curve 16 with that many points, which must still be blue
    // while pair 15 keeps its default colour.
    for (int record : {8, 2, 6}) {
        Bar()->setValue(record);
        ASSERT_EQ(Curve(16).Points().size(), size_t(record));
        ExpectColoured(History(), 16, blue);
        ExpectColoured(History(), 15, DefaultPairColour(15));
    }
}
