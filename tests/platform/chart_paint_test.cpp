// Line painting against the straightforward painting it replaced: the old algorithm is
// kept here (a linear min/max scan per column, a 3D ribbon filled as one quad per
// segment) and both must give the same picture for the same points.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <random>

#include "platform/chart/chart.h"

using namespace chart;

namespace {

std::vector<size_t> LinearDecimation(const std::vector<Point>& points, int columns) {
    std::vector<size_t> out;
    size_t n = points.size();
    if (columns <= 0 || n <= static_cast<size_t>(columns) * 4) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(i);
        return out;
    }
    for (int c = 0; c < columns; ++c) {
        size_t first = n * c / columns, last = n * (c + 1) / columns;
        if (first >= last)
            continue;
        size_t lo = first, hi = first;
        for (size_t i = first; i < last; ++i) {
            if (points[i].value < points[lo].value)
                lo = i;
            if (points[i].value > points[hi].value)
                hi = i;
        }
        size_t picks[4] = {first, std::min(lo, hi), std::max(lo, hi), last - 1};
        for (size_t pick : picks) {
            if (out.empty() || out.back() < pick)
                out.push_back(pick);
        }
    }
    return out;
}

// The lines as they were painted before, over the chart's own background.
void OldLines(QPainter& p, const Chart& c) {
    std::vector<const Series*> shown;
    for (int i = 0; i < c.SeriesCount(); ++i)
        shown.push_back(&c.SeriesAt(i));
    QRect plot = c.PlotRect();
    Range range = AxisRange(c.leftAxis, shown);
    size_t longest = 0;
    for (const Series* s : shown)
        longest = std::max(longest, s->Points().size());
    double columnWidth = longest > 1 ? static_cast<double>(plot.width()) / (longest - 1) : 0;
    int depth = c.Depth();
    p.setClipRect(plot.adjusted(0, -depth, depth, 0));
    for (int k = static_cast<int>(shown.size()) - 1; k >= 0; --k) {
        const auto& pts = shown[k]->Points();
        QPolygonF line;
        for (size_t i : LinearDecimation(pts, plot.width())) {
            line << QPointF(plot.left() + i * columnWidth,
                            plot.bottom() - Scale(pts[i].value, range, plot.height()));
        }
        QPoint offset = DepthOffset(k, static_cast<int>(shown.size()), depth);
        QColor colour = shown[k]->Color();
        if (c.view3D) {
            QPoint back = offset + DepthOffset(1, static_cast<int>(shown.size()), depth);
            QPainterPath ribbon;
            for (int i = 0; i + 1 < line.size(); ++i) {
                QPolygonF quad;
                quad << line[i] + offset << line[i + 1] + offset << line[i + 1] + back
                     << line[i] + back;
                ribbon.addPolygon(quad);
            }
            p.fillPath(ribbon, colour.darker(130));
        }
        p.setPen(QPen(shown[k]->PenColor(), 1));
        p.drawPolyline(line.translated(offset));
    }
    p.setClipping(false);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::NoBrush);
    p.drawRect(c.FrameRect().adjusted(0, 0, -1, -1));
}

QImage Render(Chart& c) {
    c.MarkDirty();
    return c.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Rasterising the same outline in another way may move an edge by a pixel: a pixel that
// differs is accepted when one image has the other's colour right next to it.
int StrayPixels(const QImage& a, const QImage& b) {
    auto near = [](const QImage& img, int x, int y, QRgb colour) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < img.width() && ny < img.height() &&
                    img.pixel(nx, ny) == colour)
                    return true;
            }
        }
        return false;
    };
    int stray = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && !near(b, x, y, a.pixel(x, y)) &&
                !near(a, x, y, b.pixel(x, y)))
                ++stray;
        }
    }
    return stray;
}

int Differing(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    }
    return differing;
}

// Pair voltages falling over a discharge in steps of 10 mV, as the live chart gets
// them; pair 4 is weak and falls faster.
void FillDischarge(Chart& c, int pairs, size_t points) {
    for (int k = 0; k < pairs; ++k) {
        Series& s = c.AddSeries(QString::number(k + 1), SeriesKind::Line,
                                QColor::fromHsv(k * 360 / pairs, 220, 220));
        for (size_t i = 0; i < points; ++i) {
            double t = static_cast<double>(i) / points;
            double v = 16.2 - 1.6 * t - (k == 3 ? 2.5 * t * t : 0) - 0.05 * k;
            s.Add(std::round(v * 100) / 100, QString::number(i * 10), s.Color());
        }
    }
}

}  // namespace

TEST(ChartDecimation, SameIndicesAsAFullScanWhilePointsArrive) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(10, 17);
    Chart c(nullptr);
    Series& s = c.AddSeries("1", SeriesKind::Line, Qt::red);
    for (size_t n = 1; n <= 20000; ++n) {
        // Runs of equal values check that the first of equal extremes is taken, as before.
        s.Add(n % 97 < 30 ? 15.0 : std::round(value(random) * 4) / 4, "", Qt::red);
        if (n % 997 == 0 || n == 20000 || n < 40) {
            for (int columns : {1, 7, 600, 633}) {
                ASSERT_EQ(DecimatedIndices(s, columns), LinearDecimation(s.Points(), columns))
                    << n << " points in " << columns << " columns";
            }
        }
    }
    Range whole = AxisRange(Axis{}, {&s});
    EXPECT_EQ(whole.minimum, 10);
    EXPECT_EQ(whole.maximum, 17);
    // Cut back (a history record chosen earlier), then growing again.
    for (size_t keep : {size_t(12345), size_t(4096), size_t(1000), size_t(9)}) {
        s.Truncate(keep);
        for (int more = 0; more < 300; ++more)
            s.Add(std::round(value(random) * 4) / 4, "", Qt::red);
        ASSERT_EQ(DecimatedIndices(s, 7), LinearDecimation(s.Points(), 7)) << keep;
        ASSERT_EQ(DecimatedIndices(s, 600), LinearDecimation(s.Points(), 600)) << keep;
    }
    s.Clear();
    s.Add(3, "", Qt::red);
    EXPECT_EQ(DecimatedIndices(s, 600), std::vector<size_t>{0});
}

TEST(ChartPainting, LinesLookAsTheyDidAtEveryLength) {
    for (bool view3D : {false, true}) {
        for (size_t points : {size_t(100), size_t(10000), size_t(200000)}) {
            Chart c(nullptr);
            c.resize(633, 401);
            c.view3D = view3D;
            c.rightMargin = 56;
            c.leftAxis = {false, 10, 17, true};
            c.bottomAxis.visible = false;
            FillDischarge(c, 20, points);
            QImage now = Render(c);

            for (int k = 0; k < c.SeriesCount(); ++k)
                c.SeriesAt(k).SetActive(false);
            QImage before = Render(c);
            for (int k = 0; k < c.SeriesCount(); ++k)
                c.SeriesAt(k).SetActive(true);
            {
                QPainter p(&before);
                OldLines(p, c);
            }
            SCOPED_TRACE(testing::Message() << (view3D ? "3D, " : "flat, ") << points << " points");
            ASSERT_EQ(now.size(), before.size());
            if (!view3D) {
                EXPECT_EQ(Differing(now, before), 0) << "flat lines are the same polylines";
            }
            int differing = Differing(now, before);
            EXPECT_EQ(StrayPixels(now, before), 0) << differing << " pixels differ at all";
            EXPECT_LT(differing, now.width() * now.height() / 1000) << "only edge pixels move";
        }
    }
}

// The curve charts keep a column of pair check boxes in their right margin: no ribbon
// (3D) and no label of the bottom axis (flat, where the last point stands at the frame)
// may run past the frame into it.
TEST(ChartPainting, NothingRunsPastTheFrameIntoTheMargin) {
    for (bool view3D : {false, true}) {
        SCOPED_TRACE(view3D ? "3D" : "flat");
        Chart c(nullptr);
        c.resize(633, 401);
        c.view3D = view3D;
        c.rightMargin = 56;
        c.leftAxis = {false, 10, 17, true};
        FillDischarge(c, 20, 1800);
        QImage image = Render(c);
        QRect frame = c.FrameRect();
        ASSERT_LT(frame.right(), c.width() - 50);
        QRgb margin = c.palette().window().color().rgb();
        int foreign = 0;
        for (int x = frame.right() + 1; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y)
                foreign += image.pixel(x, y) != margin;
        }
        EXPECT_EQ(foreign, 0);
    }
}

// Where a line turns back across the direction of depth (a zigzag, the columns of a
// decimated line), one filled quad per segment overlapped its neighbour; the ribbon is
// the whole area the line sweeps, with no holes and nothing beyond it.
TEST(ChartPainting, RibbonIsExactlyTheSweptArea) {
    QPolygonF line;
    for (int i = 0; i < 40; ++i)
        line << QPointF(10.37 + i * 3.13, i % 2 ? 50.21 + i : 80.66 - (i % 5) * 7.3);
    line << QPointF(line.back().x(), 20.43) << QPointF(line.back().x() + 0.2, 95.14);
    const int shift = 9;
    std::vector<QPolygonF> quads;
    for (int i = 0; i + 1 < line.size(); ++i) {
        QPointF d(shift, -shift);
        quads.push_back(QPolygonF() << line[i] << line[i + 1] << line[i + 1] + d << line[i] + d);
    }
    std::vector<Span> spans = RibbonSpans(line, shift);
    ASSERT_FALSE(spans.empty());
    EXPECT_TRUE(std::is_sorted(spans.begin(), spans.end(),
                               [](const Span& a, const Span& b) { return a.x < b.x; }));
    int wrong = 0, covered = 0;
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 120; ++y) {
            QPointF centre(x + 0.5, y + 0.5);
            bool inQuad = std::any_of(quads.begin(), quads.end(), [&](const QPolygonF& q) {
                return q.containsPoint(centre, Qt::OddEvenFill);
            });
            bool inSpan = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
                return s.x == x && y >= s.top && y <= s.bottom;
            });
            wrong += inQuad != inSpan;
            covered += inSpan;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << covered << " pixels covered";
    EXPECT_TRUE(RibbonSpans(line, 0).empty()) << "no depth, no ribbon";
    EXPECT_TRUE(RibbonSpans(QPolygonF() << QPointF(5, 5), shift).empty());
}

namespace {

// The live pair bars: the average and 20 pairs, with value marks. A data repaint covers
// only the rows that changed; whatever the order of changes and repaints, the screen must
// end up as a whole repaint would draw it.
class BarRowRepaint : public ::testing::Test {
  protected:
    void SetUp() override {
        chart.resize(441, 489);
        chart.title = "Напряжения на парах, В";
        Series& bars = chart.AddSeries("pairs", SeriesKind::HorizontalBar, QColor(0, 255, 0));
        bars.marks = MarkStyle::Value;
        bars.valueFormat = "#,##0.##";
        chart.bottomAxis = {false, 0, 22, true};
        values.assign(21, 14.74);
        Show();
        screen = Whole();
        chart.TakePendingRegion();
    }

    void Show() {
        Series& bars = chart.SeriesAt(0);
        bars.Clear();
        for (size_t i = 0; i < values.size(); ++i)
            bars.Add(values[i], i == 0 ? "сред." : QString::number(i),
                     i == 3 ? Qt::red : Qt::green);
    }
    QImage Whole() {
        QImage image(chart.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        chart.render(&image);
        return image;
    }
    // Paints `region` over the screen as the window does: the rest keeps what it showed.
    void Paint(const QRegion& region) {
        chart.render(&screen, region.boundingRect().topLeft(), region);
    }
    QPoint RowCentre(size_t row) const {
        QRect plot = chart.PlotRect();
        double slot = static_cast<double>(plot.height()) / values.size();
        return {plot.left() + 5, static_cast<int>(plot.bottom() - (row + 0.5) * slot)};
    }

    Chart chart{nullptr};
    std::vector<double> values;
    QImage screen;
};

TEST_F(BarRowRepaint, ChangedRowsAloneAreRepaintedAndTheScreenIsWhole) {
    values[2] = 13.5;
    values[7] = 15.1;
    Show();
    QRegion region = chart.TakePendingRegion();
    EXPECT_TRUE(region.contains(RowCentre(2)));
    EXPECT_TRUE(region.contains(RowCentre(7)));
    EXPECT_FALSE(region.contains(RowCentre(12)));
    EXPECT_FALSE(region.contains(RowCentre(0)));
    Paint(region);
    EXPECT_EQ(screen, Whole());
}

TEST_F(BarRowRepaint, AnyOrderOfChangesAndRepaintsEndsOnTheWholePicture) {
    // Few distinct values, so rows often change back to what an earlier repaint noted;
    // an automatic axis, so some changes move the range and repaint everything.
    chart.bottomAxis.automatic = true;
    chart.MarkDirty();
    Show();
    Paint(chart.TakePendingRegion());
    std::mt19937 random(7);
    const double choices[] = {14.74, 14.75, 14.76, 13.2, 23.5};
    QRegion requested;  // asked for by the repaint timer, not painted yet
    for (int step = 0; step < 2000; ++step) {
        switch (random() % 5) {
            case 0:
            case 1:  // a line changes a few pairs
                for (int k = static_cast<int>(random() % 3); k >= 0; --k)
                    values[random() % values.size()] = choices[random() % 5];
                Show();
                break;
            case 2:
                requested += chart.TakePendingRegion();
                break;
            case 3:
                Paint(requested);
                requested = QRegion();
                break;
            case 4:  // a strip exposed by a window that moved away
                Paint(QRect(0, static_cast<int>(random() % 480), 441, 9));
                break;
        }
        if (step % 10 == 9) {
            Paint(requested + chart.TakePendingRegion());
            requested = QRegion();
            ASSERT_EQ(screen, Whole()) << "step " << step;
        }
    }
}

}  // namespace
