/*
 * Tests of the chart's model and of its free geometry helpers: series points, labels and colours,
 * axis ranges, tick steps, decimation of long lines, legend cell layout and hit testing, depth
 * offsets and bar mark placement. Each test either builds a Chart with no parent and fills series,
 * or calls a helper directly with literal rectangles and sizes.
 */
#include "platform/chart/chart.h"

#include <gtest/gtest.h>

#include <set>

using namespace chart;

TEST(ChartModel, SeriesHoldPointsInOrderAndFlags) {
    Chart c(nullptr);
    Series& s = c.AddSeries("1", SeriesKind::HorizontalBar, Qt::green);
    s.Add(15.1, "2", Qt::green);
    s.Add(14.0, "1", Qt::red);
    ASSERT_EQ(s.Points().size(), 2u);
    EXPECT_EQ(s.Points()[1].label, "1");
    EXPECT_EQ(s.Points()[1].color, QColor(Qt::red));
    s.SetActive(false);
    // An inactive series drops out of the legend list; with its only series inactive, the chart's
    // legend is empty.
    EXPECT_TRUE(c.LegendSeries().empty());
    s.Clear();
    EXPECT_TRUE(s.Points().empty());
}

TEST(ChartGeometry, AxisRangeFixedOrFromValues) {
    Chart c(nullptr);
    Series& s = c.AddSeries("a", SeriesKind::Bar, Qt::blue);
    s.Add(12, "", Qt::blue);
    s.Add(30, "", Qt::blue);
    Axis fixed{false, 0, 70, true};
    EXPECT_EQ(AxisRange(fixed, {&s}).maximum, 70);
    Range automatic = AxisRange(Axis{}, {&s});
    // The least value is 12, yet an automatic range for bars still starts at zero.
    EXPECT_EQ(automatic.minimum, 0) << "bars stand on zero";
    EXPECT_EQ(automatic.maximum, 30);
}

TEST(ChartGeometry, TicksAreRoundAndInsideTheRange) {
    // Over 0..22 on 400 pixels one unit is about 18.2 px, so a step of 2 gives about 36 px (under
    // 40) and 5 gives about 91 px; on 800 pixels a step of 1 gives about 36 px and 2 gives about
    // 73 px.
    std::vector<double> ticks = Ticks({0, 22}, 400, 40);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), 0);
    EXPECT_LE(ticks.back(), 22);
    EXPECT_EQ(ticks[1] - ticks[0], 5) << "the smallest round step of at least 40 pixels";
    std::vector<double> finer = Ticks({0, 22}, 800, 40);
    EXPECT_EQ(finer[1] - finer[0], 2);
    // A range of zero width gives no ticks.
    EXPECT_TRUE(Ticks({5, 5}, 400, 40).empty());
}

TEST(ChartGeometry, DecimationKeepsExtremesAndBoundsTheWork) {
    Chart c(nullptr);
    Series& s = c.AddSeries("1", SeriesKind::Line, Qt::red);
    for (int i = 0; i < 100000; ++i)
        s.Add(i == 53210 ? 99.0 : (i == 777 ? -5.0 : 15.0), "", {});
    std::vector<size_t> kept = DecimatedIndices(s, 600);
    // At most four indices per column: the first, the least, the greatest and the last point of
    // the column.
    EXPECT_LE(kept.size(), 600u * 4);
    std::set<size_t> set(kept.begin(), kept.end());
    EXPECT_TRUE(set.count(53210)) << "the peak survives";
    EXPECT_TRUE(set.count(777)) << "the dip survives";
    EXPECT_TRUE(set.count(0) && set.count(99999));
    // The indices must be sorted, as they are drawn as one polyline in order.
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    Series& few = c.AddSeries("2", SeriesKind::Line, Qt::red);
    for (int i = 0; i < 10; ++i)
        few.Add(i, "", {});
    // Ten points are fewer than four per column, so every index is kept.
    EXPECT_EQ(DecimatedIndices(few, 600).size(), 10u);
}

TEST(ChartGeometry, LegendCellsWrapLeftToRightThenDown) {
    // 440 pixels in 44-pixel cells make 10 columns, so the 20 entries fill two rows.
    std::vector<QRect> cells = LegendCells(20, QRect(0, 0, 440, 40), 44, 16);
    ASSERT_EQ(cells.size(), 20u);
    EXPECT_EQ(cells[0].top(), cells[9].top());
    EXPECT_GT(cells[10].top(), cells[9].top());
    EXPECT_LT(cells[0].left(), cells[1].left());
}

TEST(ChartGeometry, DepthPutsTheFirstSeriesInFront) {
    EXPECT_EQ(DepthOffset(0, 3, 30), QPoint(0, 0));
    // 30 pixels of depth over 3 series gives 10 per step, so series 2 stands 20 right and 20 up.
    EXPECT_EQ(DepthOffset(2, 3, 30), QPoint(20, -20));
}

TEST(ChartGeometry, LegendCellUnderAPointCountsRowsTimesColumns) {
    // 440 wide: 10 columns of 44; 13 entries make two rows, the second ending in 7 empty cells.
    QRect area(0, 0, 440, 40);
    std::vector<QRect> cells = LegendCells(13, area, 44, 16);
    EXPECT_EQ(cells[10].left(), cells[0].left()) << "the last row keeps the columns";
    struct Case {
        QPoint at;
        int cell;
    } cases[] = {
        {cells[0].center(), 0},
        {cells[9].center(), 9},
        {cells[12].center(), 12},
        {cells[12].center() + QPoint(44, 0), 13},  // empty cell after the last entry
        {cells[9].center() + QPoint(0, 16), 19},   // last empty cell
        {cells[0].topLeft() - QPoint(1, 0), -1},   // left of the grid
        {cells[0].topLeft() - QPoint(0, 1), -1},   // above it
        {cells[9].bottomRight() + QPoint(0, 17), -1},
    };
    // A point in the grid but past the last entry still gets the number row times columns plus
    // column; a point outside the grid gets -1.
    for (const Case& c : cases)
        EXPECT_EQ(LegendCellAt(13, area, 44, 16, c.at), c.cell) << c.at.x() << "," << c.at.y();
    std::vector<QRect> one = LegendCells(3, area, 44, 16);
    EXPECT_EQ(LegendCellAt(3, area, 44, 16, one[2].center() + QPoint(44, 0)), -1)
        << "a single row has no empty cells";
    EXPECT_EQ(LegendCellAt(0, area, 44, 16, QPoint(220, 20)), -1);
}

TEST(ChartModel, LineColourAndPointColoursChangeApartFromTheSeriesColour) {
    Chart c(nullptr);
    Series& s = c.AddSeries("1", SeriesKind::Line, Qt::red);
    s.Add(15, "0", Qt::red);
    s.Add(14, "10", Qt::green);
    EXPECT_EQ(s.PenColor(), QColor(Qt::red));
    s.SetColor(Qt::blue);
    // SetColor leaves the pen colour and the existing point colours as they were; only
    // SetPointColors and SetPenColor change them.
    EXPECT_EQ(s.PenColor(), QColor(Qt::red)) << "the line keeps its colour until told";
    EXPECT_EQ(s.Points()[0].color, QColor(Qt::red));
    s.SetPointColors(Qt::blue);
    s.SetPenColor(Qt::blue);
    for (const Point& point : s.Points())
        EXPECT_EQ(point.color, QColor(Qt::blue));
    EXPECT_EQ(s.PenColor(), QColor(Qt::blue));
}

TEST(ChartGeometry, BarMarksStayInTheirSlotAndInsideThePlot) {
    const QRect plot(40, 26, 180, 80);
    const double slot = 180.0 / 7;  // seven sensors
    std::vector<QRectF> boxes;
    for (int i = 0; i < 7; ++i) {
        // Odd sensors have full-height bars whose top is the plot's top, so their marks would rise
        // above it unless pushed down.
        double top = i % 2 ? plot.top() : plot.bottom() - 30;  // full bars and lower ones
        boxes.push_back(BarMarkBox(QSizeF(42, 15), plot.left() + i * slot, slot, top, plot));
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].top(), plot.top()) << "a full bar's mark stays below the title";
        EXPECT_GE(boxes[i].left(), plot.left() + i * slot);
        EXPECT_LE(boxes[i].right(), plot.left() + (i + 1) * slot);
        if (i > 0) {
            EXPECT_FALSE(boxes[i].intersects(boxes[i - 1])) << i;
        }
    }
    QRectF low = BarMarkBox(QSizeF(20, 15), 40, 40, 90, plot);
    // A 20-wide box centred in the slot from 40 to 80 starts at 50; its bottom is at 88, 2 pixels
    // above the bar's top at 90.
    EXPECT_EQ(low, QRectF(50, 73, 20, 15)) << "above its bar, centred, as wide as its text";
}
