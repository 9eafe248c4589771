/*
 * Draws a chart widget with either line series or one bar series (vertical or horizontal),
 * together with axes, legend, value marks and an optional 3D depth. Series changes mark the chart
 * dirty, and a 40 ms single-shot timer turns them into one update of the data region. For
 * horizontal bars, that region is narrowed to the rows whose values differ from what the last
 * paint showed, which NoteShownRows records after each paint in shownRows. Each series keeps an
 * ExtremaIndex of lows and highs over power-of-two blocks, so axis ranges and line decimation find
 * the extremes of any index range in logarithmic steps. Text layouts and widths are cached per
 * font, up to a fixed count.
 */
#include "platform/chart/chart.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>

#include "platform/numtext/numtext.h"

namespace chart {

Series::Series(Chart* owner, QString title, SeriesKind kind, QColor color)
    : owner(owner), title(std::move(title)), kind(kind), color(color), penColor(color) {}

// A change of looks marks the layout dirty, which makes the next repaint cover the whole data
// region.
void Series::SetColor(QColor newColor) {
    color = newColor;
    owner->MarkDirty();
}

void Series::SetPenColor(QColor newColor) {
    penColor = newColor;
    owner->MarkDirty();
}

void Series::SetPointColors(QColor newColor) {
    for (Point& point : points)
        point.color = newColor;
    owner->MarkDirty();
}

void Series::SetActive(bool on) {
    if (active == on)
        return;
    active = on;
    owner->MarkDirty();
}

void Series::Clear() {
    points.clear();
    extremes.Clear();
    owner->MarkPointsDirty();
}

// Points and the extrema index shrink together; a count at or above the size leaves both
// unchanged.
void Series::Truncate(size_t count) {
    if (count >= points.size())
        return;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(count), points.end());
    extremes.Truncate(count);
    owner->MarkPointsDirty();
}

// Appending marks only points dirty, so a horizontal-bar chart may repaint just the rows that
// changed.
void Series::Add(double value, const QString& label, QColor pointColor) {
    points.push_back({value, label, pointColor});
    extremes.Append(value);
    owner->MarkPointsDirty();
}

// A block covering the single point i: its value is both low and high, and i is both extreme
// positions.
ExtremaIndex::Block ExtremaIndex::Of(size_t i) const {
    double v = values[i];
    return {v, v, static_cast<uint32_t>(i), static_cast<uint32_t>(i)};
}

void ExtremaIndex::Merge(Block& into, const Block& later) {
    // A later point only wins when it is strictly lower or higher, so the first of equal
    // extremes is kept.
    if (later.low < into.low) {
        into.low = later.low;
        into.lowest = later.lowest;
    }
    if (later.high > into.high) {
        into.high = later.high;
        into.highest = later.highest;
    }
}

// Level j holds blocks of 1 << (FirstLevelShift + j) values, block k covering [k·size,
// (k+1)·size). Each append starts a new block when `last` is aligned on the size, or merges into
// the current one. A level appears when its first block completes: level 0 is built from the
// values, a higher level from blocks 0 and 1 of the level below, which already include the new
// point, so the loop continues without merging it again.
void ExtremaIndex::Append(double value) {
    values.push_back(value);
    size_t last = values.size() - 1;
    Block point = Of(last);
    for (size_t j = 0;; ++j) {
        int shift = FirstLevelShift + static_cast<int>(j);
        size_t size = size_t(1) << shift;
        if (j == levels.size()) {
            if (last + 1 < size)
                return;  // no block of this size is complete yet, nor of any larger one
            // The first block of a level is made when it is complete, from the level below.
            Block first = j == 0 ? Of(0) : levels[j - 1][0];
            if (j == 0) {
                for (size_t i = 1; i < size; ++i)
                    Merge(first, Of(i));
            } else {
                Merge(first, levels[j - 1][1]);
            }
            levels.push_back({first});
            continue;
        }
        std::vector<Block>& level = levels[j];
        if (last % size == 0)
            level.push_back(point);
        else
            Merge(level[last >> shift], point);
    }
}

// Levels whose block size exceeds `count` are dropped. Each kept level is cut to ceil(count/size)
// blocks, and its last block, if partly filled, is rebuilt bottom-up, so the level below is
// already correct. Example with s = 1 << FirstLevelShift and count = s + 3: level 0 keeps two
// blocks, and the second is rebuilt from values s to s + 2.
void ExtremaIndex::Truncate(size_t count) {
    if (count >= values.size())
        return;
    values.resize(count);
    for (size_t j = 0; j < levels.size(); ++j) {
        int shift = FirstLevelShift + static_cast<int>(j);
        size_t size = size_t(1) << shift;
        if (count < size) {
            levels.resize(j);  // no block of this size, nor of any larger one, is complete
            break;
        }
        std::vector<Block>& level = levels[j];
        level.resize((count + size - 1) >> shift);
        if (count % size == 0)
            continue;
        // The block left partly filled, again from the values or from the level below,
        // which is already cut.
        size_t from = (level.size() - 1) << shift;
        Block block = j == 0 ? Of(from) : levels[j - 1][2 * (level.size() - 1)];
        if (j == 0) {
            for (size_t i = from + 1; i < count; ++i)
                Merge(block, Of(i));
        } else if (2 * level.size() - 1 < levels[j - 1].size()) {
            Merge(block, levels[j - 1][2 * level.size() - 1]);
        }
        level.back() = block;
    }
}

// Covers [first, last) and needs first < last. Starting after `first`, each step takes the largest
// stored block aligned at i that ends by `last`, or a single value below the first level. Since i
// is at least 1, countr_zero stays bounded. Example with s = 1 << FirstLevelShift over [1, 4s):
// single values up to s − 1, then the level-0 block [s, 2s), then the level-1 block [2s, 4s) if
// that level exists. Blocks are merged left to right, so the first of equal extremes wins.
std::pair<size_t, size_t> ExtremaIndex::Extremes(size_t first, size_t last) const {
    Block best = Of(first);
    size_t i = first + 1;
    while (i < last) {
        // The largest block that starts at i and ends by `last`.
        int aligned = std::countr_zero(i);
        int fits = std::bit_width(last - i) - 1;
        int level =
            std::min({aligned, fits, static_cast<int>(levels.size()) + FirstLevelShift - 1}) -
            FirstLevelShift;
        if (level < 0) {
            Merge(best, Of(i));
            ++i;
            continue;
        }
        Merge(best, levels[level][i >> (FirstLevelShift + level)]);
        i += size_t(1) << (FirstLevelShift + level);
    }
    return {best.lowest, best.highest};
}

// A manual axis returns its fixed bounds. Otherwise the bounds come from all points of the given
// series, any bar series pulls zero in, and a flat range is widened by 1 each way. Examples: a
// line that is 5 everywhere gives {4, 6}; bars from 3 to 7 give {0, 7}; no points at all give {0,
// 1}.
Range AxisRange(const Axis& axis, const std::vector<const Series*>& series) {
    if (!axis.automatic)
        return {axis.minimum, axis.maximum};
    bool any = false;
    double lo = 0, hi = 0;
    bool bars = false;
    for (const Series* s : series) {
        bars = bars || s->Kind() != SeriesKind::Line;
        size_t n = s->Points().size();
        if (n == 0)
            continue;
        auto [low, high] = s->Extremes(0, n);
        lo = any ? std::min(lo, s->Points()[low].value) : s->Points()[low].value;
        hi = any ? std::max(hi, s->Points()[high].value) : s->Points()[high].value;
        any = true;
    }
    if (!any)
        return {0, 1};
    if (bars) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    return {lo, hi};
}

std::vector<double> Ticks(Range range, int lengthPixels, int pixelsPerTick) {
    std::vector<double> ticks;
    double span = range.maximum - range.minimum;
    if (!(span > 0) || lengthPixels <= 0)
        return ticks;
    // The step is the smallest of 1, 2, 5 or 10 times a power of ten that is not below the span
    // divided by the ticks that fit. Example: range 0..73, 300 px and 30 px per tick give 10
    // ticks, so wanted is 7.3 with magnitude 1; factors 1, 2 and 5 fall short, so the step is 10
    // and the ticks are 0, 10, …, 70.
    double wanted = span / std::max(1, lengthPixels / std::max(1, pixelsPerTick));
    double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= wanted)
            break;
    }
    // The small tolerance keeps a tick at the maximum despite rounding, and a near-zero tick is
    // snapped to exactly 0 so its label shows no leftover residue.
    for (double v = std::ceil(range.minimum / step) * step; v <= range.maximum + step * 1e-9;
         v += step) {
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

double Scale(double value, Range range, double length) {
    double span = range.maximum - range.minimum;
    // Maps range.minimum to 0 and range.maximum to `length`; values outside the range map outside
    // that span, and a range with no span maps everything to 0.
    return span > 0 ? (value - range.minimum) / span * length : 0;
}

std::vector<size_t> DecimatedIndices(const Series& series, int columns) {
    std::vector<size_t> out;
    size_t n = series.Points().size();
    // A short series is returned whole. Otherwise each column's slice contributes its first point,
    // its extremes and its last point, in rising order and without repeats, so the polyline keeps
    // each column's vertical extent with at most four points per column. Example: 1000 points over
    // 100 columns give slices of 10, and column 0 yields 0, its low and high, and 9.
    if (columns <= 0 || n <= static_cast<size_t>(columns) * 4) {
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = i;
        return out;
    }
    for (int c = 0; c < columns; ++c) {
        size_t first = n * c / columns, last = n * (c + 1) / columns;
        if (first >= last)
            continue;
        auto [lo, hi] = series.Extremes(first, last);
        size_t picks[4] = {first, std::min(lo, hi), std::max(lo, hi), last - 1};
        for (size_t pick : picks) {
            if (out.empty() || out.back() < pick)
                out.push_back(pick);
        }
    }
    return out;
}

namespace {

// Sliding lowest or highest value over a window of indices that only moves forward.
class WindowExtreme {
  public:
    WindowExtreme(const std::vector<double>& values, bool lowest)
        : values(values), lowest(lowest) {}
    // Pops trailing indices that are not strictly better than the new one, so the front always
    // holds the best value, and the newest of equal values is kept. Pushes must come in rising
    // index order and drops must never move backwards; each index is pushed and popped at most
    // once.
    void Push(size_t i) {
        while (!window.empty() && !Better(window.back(), i))
            window.pop_back();
        window.push_back(i);
    }
    void DropBefore(size_t i) {
        while (!window.empty() && window.front() < i)
            window.pop_front();
    }
    // The best value in the window, or `fallback` when it is empty or better.
    double Best(double fallback) const {
        if (window.empty())
            return fallback;
        double v = values[window.front()];
        return lowest ? std::min(v, fallback) : std::max(v, fallback);
    }

  private:
    bool Better(size_t a, size_t b) const {
        return lowest ? values[a] < values[b] : values[a] > values[b];
    }
    const std::vector<double>& values;
    bool lowest;
    std::deque<size_t> window;
};

}  // namespace

std::vector<Span> RibbonSpans(const QPolygonF& line, int shift) {
    std::vector<Span> spans;
    size_t m = static_cast<size_t>(line.size());
    if (shift <= 0 || m < 2)
        return spans;
    // A point of the ribbon at column centre x is a line point at x' in [x - shift, x]
    // moved up by x - x': its row is h(x') - x with h = y + x. h is linear between the
    // vertices, so its extremes over the window lie at a vertex or at the window's ends.
    std::vector<double> h(m);
    for (size_t i = 0; i < m; ++i)
        h[i] = line[i].y() + line[i].x();
    auto hAt = [&](size_t right, double x) {  // on the segment ending at vertex `right`
        const QPointF &a = line[right - 1], &b = line[right];
        double t = (x - a.x()) / (b.x() - a.x());
        return h[right - 1] + t * (h[right] - h[right - 1]);
    };
    double xFirst = line[0].x(), xLast = line[m - 1].x();
    WindowExtreme top(h, true), bottom(h, false);
    size_t entered = 0, left = 0;
    // From the first column whose centre is at or after the first vertex, to the last column whose
    // centre lies within xLast + shift.
    int from = static_cast<int>(std::ceil(xFirst - 0.5));
    int to = static_cast<int>(std::floor(xLast + shift - 0.5));
    spans.reserve(static_cast<size_t>(std::max(0, to - from + 1)));
    for (int column = from; column <= to; ++column) {
        double x = column + 0.5, start = x - shift;
        while (entered < m && line[entered].x() <= x) {
            top.Push(entered);
            bottom.Push(entered);
            ++entered;
        }
        while (left < m && line[left].x() < start)
            ++left;
        top.DropBefore(left);
        bottom.DropBefore(left);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        // `entered` is at least 1 here, because the first column's centre is never left of vertex
        // 0.
        if (entered < m) {  // the window ends inside a segment
            low = high = hAt(entered, x);
        }
        if (left > 0 && left < m) {  // and starts inside one
            double v = hAt(left, start);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        low = top.Best(low);
        high = bottom.Best(high);
        // Rows whose centres lie in [low − x, high − x]. Example: 10.2 and 14.7 give rows
        // ceil(9.7) = 10 through floor(14.2) = 14.
        int first = static_cast<int>(std::ceil(low - x - 0.5));
        int last = static_cast<int>(std::floor(high - x - 0.5));
        if (first <= last)
            spans.push_back({column, first, last});
    }
    return spans;
}

LegendGrid LegendLayout(int count, const QRect& area, int cellWidth, int cellHeight) {
    // As many columns as fit (at least 1) but no more than `count`, rows enough for all entries,
    // and the grid centred in the area. Example: 5 entries in a 100 px area with 44 px cells give
    // 2 columns and 3 rows, starting 6 px from the left.
    int perRow = std::max(1, area.width() / std::max(1, cellWidth));
    int columns = std::clamp(count, 1, perRow);
    int rows = (std::max(count, 0) + columns - 1) / columns;
    QPoint topLeft(area.left() + (area.width() - columns * cellWidth) / 2,
                   area.top() + (area.height() - rows * cellHeight) / 2);
    return {columns, rows, topLeft};
}

std::vector<QRect> LegendCells(int count, const QRect& area, int cellWidth, int cellHeight) {
    LegendGrid grid = LegendLayout(count, area, cellWidth, cellHeight);
    std::vector<QRect> cells;
    for (int i = 0; i < count; ++i) {
        // Cells run row-major in the grid laid out by LegendLayout.
        cells.emplace_back(grid.topLeft.x() + i % grid.columns * cellWidth,
                           grid.topLeft.y() + i / grid.columns * cellHeight, cellWidth, cellHeight);
    }
    return cells;
}

int LegendCellAt(int count, const QRect& area, int cellWidth, int cellHeight, QPoint at) {
    if (count <= 0 || cellWidth <= 0 || cellHeight <= 0)
        return -1;
    LegendGrid grid = LegendLayout(count, area, cellWidth, cellHeight);
    // Reverses the LegendCells arithmetic for a point; a point outside the grid's rectangle gives
    // -1.
    QPoint offset = at - grid.topLeft;
    if (offset.x() < 0 || offset.y() < 0 || offset.x() >= grid.columns * cellWidth ||
        offset.y() >= grid.rows * cellHeight) {
        return -1;
    }
    return offset.y() / cellHeight * grid.columns + offset.x() / cellWidth;
}

QRectF BarMarkBox(QSizeF text, double slotLeft, double slotWidth, double barTop,
                  const QRect& plot) {
    // The box is at most slot − 1 wide, centred in its slot and 2 px above the bar top, and is
    // pushed down to stay 1 px inside the plot's top.
    double width = std::min(text.width(), slotWidth - 1);
    QRectF box(slotLeft + (slotWidth - width) / 2, barTop - 2 - text.height(), width,
               text.height());
    if (box.top() < plot.top() + 1)
        box.moveTop(plot.top() + 1);
    return box;
}

QPoint DepthOffset(int index, int count, int depth) {
    if (count <= 0)
        return {0, 0};
    // Example: depth 60 and 3 series give a step of 20, so series 2 is drawn at (40, −40); what
    // the integer division leaves over stays unused.
    int step = depth / count;  // the first series stands in front, the others behind it
    return {index * step, -index * step};
}

}  // namespace chart

using namespace chart;

Chart::Chart(QWidget* parent) : QWidget(parent) {
    repaintTimer.setSingleShot(true);
    repaintTimer.setInterval(40);
    // Changes within the 40 ms share one update; an empty pending region, as when no row changed,
    // issues no update at all.
    QObject::connect(&repaintTimer, &QTimer::timeout, this, [this] {
        QRegion region = TakePendingRegion();
        if (!region.isEmpty())
            update(region);
    });
    setAutoFillBackground(false);
    // PaintAll fills every pixel itself, so Qt does not need to erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

chart::Series& Chart::AddSeries(const QString& seriesTitle, SeriesKind kind, QColor color) {
    series.push_back(std::make_unique<chart::Series>(this, seriesTitle, kind, color));
    MarkDirty();
    return *series.back();
}

QRegion Chart::DataRegion() const {
    // Data change neither the title nor the looks of the margins under the children (the
    // fields and boxes): repainting those would repaint each child too. What is left is
    // mostly one rectangle, which keeps the clipping of the repaint cheap.
    int top = title.isEmpty() ? 0 : std::min(TitleHeight, PlotRect().top() - Depth());
    QRegion region(rect().adjusted(0, top, 0, 0));
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isVisible())
            region -= widget->geometry();
    }
    return region;
}

void Chart::MarkDirty() {
    layoutDirty = true;
    MarkPointsDirty();
}

void Chart::MarkPointsDirty() {
    if (!repaintTimer.isActive())
        repaintTimer.start();
}

QRegion Chart::TakePendingRegion() {
    QRegion region = DataRegion();
    // layoutDirty is consumed here. A points-only change is narrowed to the changed rows when
    // ChangedRows can name them; otherwise the whole data region is repainted.
    bool whole = layoutDirty;
    layoutDirty = false;
    if (whole)
        return region;
    std::optional<QRegion> rows = ChangedRows();
    return rows ? region.intersected(*rows) : region;
}

QFont Chart::SmallFont() const {
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(false);
    return small;
}

const chart::Series* Chart::ShownHorizontalBars() const {
    const chart::Series* shown = nullptr;
    for (const auto& s : series) {
        // Any line series makes PaintAll draw lines, so no rows are tracked; otherwise the first
        // active series counts, and only when it is a horizontal bar series.
        if (s->Kind() == SeriesKind::Line)
            return nullptr;
        if (!shown && s->Active())
            shown = s.get();
    }
    return shown && shown->Kind() == SeriesKind::HorizontalBar ? shown : nullptr;
}

QRect Chart::RowBand(const QRect& plot, size_t count, size_t index, int textHeight) const {
    // Index 0 is the bottom row. The band spans the full width, with half its height the larger of
    // half a slot or half the text plus 1, plus 2, rounded outward. Example: a 200 px plot, 10
    // points, index 0 and 13 px text give slot 20 and half 12, so the band runs from bottom − 22
    // to bottom + 2.
    double slot = static_cast<double>(plot.height()) / count;
    double centre = plot.bottom() - (index + 0.5) * slot;
    // The mark box and the label may be taller than a narrow row.
    double half = std::max(slot / 2, textHeight / 2.0 + 1) + 2;
    int top = static_cast<int>(std::floor(centre - half));
    int bottom = static_cast<int>(std::ceil(centre + half));
    return QRect(0, top, width(), bottom - top + 1);
}

std::optional<QRegion> Chart::ChangedRows() const {
    const chart::Series* shown = ShownHorizontalBars();
    if (!shown || !shownRows.known)
        return std::nullopt;
    const auto& points = shown->Points();
    QRect plot = PlotRect();
    // A change of plot rect, axis range or point count moves every bar, so nullopt makes the whole
    // region repaint; otherwise only rows that are unknown or hold a changed point are added.
    if (points.empty() || !shownRows.Matches(plot, AxisRange(bottomAxis, {shown}), points.size()))
        return std::nullopt;
    QRegion rows;
    int textHeight = QFontMetrics(SmallFont()).height();
    for (size_t i = 0; i < points.size(); ++i) {
        if (!shownRows.rowKnown[i] || points[i] != shownRows.points[i])
            rows += RowBand(plot, points.size(), i, textHeight);
    }
    return rows;
}

void Chart::NoteShownRows(const QRegion& painted) {
    const chart::Series* shown = ShownHorizontalBars();
    if (!shown || shown->Points().empty()) {
        shownRows.known = false;
        return;
    }
    const auto& points = shown->Points();
    QRect plot = PlotRect();
    Range range = AxisRange(bottomAxis, {shown});
    // A paint covering the whole data region records every row as known. Otherwise, rows repainted
    // wholly take their current points, and rows repainted only in part with a differing value
    // become unknown, since they now show a mix of the two.
    bool whole = DataRegion().subtracted(painted).isEmpty();
    if (whole || !shownRows.Matches(plot, range, points.size())) {
        // A partial repaint over other rows leaves a screen that is known nowhere.
        shownRows = {whole, plot, range, points, std::vector<bool>(points.size(), whole)};
        return;
    }
    int textHeight = QFontMetrics(SmallFont()).height();
    for (size_t i = 0; i < points.size(); ++i) {
        QRect band = RowBand(plot, points.size(), i, textHeight);
        if (QRegion(band).subtracted(painted).isEmpty()) {
            shownRows.points[i] = points[i];
            shownRows.rowKnown[i] = true;
        } else if (painted.intersects(band) && points[i] != shownRows.points[i]) {
            shownRows.rowKnown[i] = false;
        }
    }
}

std::vector<int> Chart::LegendSeries() const {
    // Indices of the active series, in order; the legend cells follow this order.
    std::vector<int> shown;
    for (int i = 0; i < SeriesCount(); ++i) {
        if (series[i]->Active())
            shown.push_back(i);
    }
    return shown;
}

QRect Chart::LegendArea() const {
    if (!legendVisible)
        return {};
    // The height comes from the legend grid of 44×16 cells across the width less 20 px; even with
    // no entries, one row is kept. The legend sits 2 px above the widget's bottom.
    int rows =
        LegendLayout(static_cast<int>(LegendSeries().size()), QRect(0, 0, width() - 20, 0), 44, 16)
            .rows;
    int h = std::max(1, rows) * 16 + 6;
    return QRect(10, height() - h - 2, width() - 20, h);
}

std::vector<QRect> Chart::LegendRects() const {
    if (!legendVisible)
        return {};
    return LegendCells(static_cast<int>(LegendSeries().size()), LegendArea(), 44, 16);
}

int Chart::LegendCellAt(QPoint at) const {
    if (!legendVisible)
        return -1;
    return chart::LegendCellAt(static_cast<int>(LegendSeries().size()), LegendArea(), 44, 16, at);
}

int Chart::Depth() const {
    // Only in 3D: a tenth of the width, but at most 60 px.
    return view3D ? std::min(60, width() / 10) : 0;
}

QRect Chart::PlotRect() const {
    // A negative topMargin means automatic: 8 px, or the title height when there is a title. The
    // bottom leaves room for the legend, the axis band (22 px or 6 px) and bottomMarginPercent of
    // the height. In 3D the plot loses the depth at the top and right, and FrameRect adds it back
    // for the back face.
    int top = topMargin >= 0 ? topMargin : title.isEmpty() ? 8 : TitleHeight;
    int bottom = height() - (legendVisible ? LegendArea().height() + 6 : 0) -
                 (bottomAxis.visible ? 22 : 6) - height() * bottomMarginPercent / 100;
    int left = leftAxis.visible ? leftMargin : 8;
    QRect plot(left, top, width() - left - rightMargin, bottom - top);
    if (view3D)
        plot.adjust(0, Depth(), -Depth(), 0);
    return plot;
}

QRect Chart::FrameRect() const {
    int depth = Depth();
    return PlotRect().adjusted(0, -depth, depth, 0);
}

QString Chart::MarkText(const chart::Series& s, const Point& point) const {
    return MarkText(s, s.valueFormat.toStdString(), point);
}

QString Chart::MarkText(const chart::Series& s, const std::string& format,
                        const Point& point) const {
    // The Label style shows the point's label; any other style formats the value with `format`.
    if (s.marks == MarkStyle::Label)
        return point.label;
    return QString::fromStdString(numtext::FormatDisplay(point.value, format));
}

void Chart::PaintMark(QPainter& p, int textHeight, QPointF at, const QString& text) {
    // The box is 6 px wider and 2 px taller than the text and centred at `at`. It is then kept 2
    // px inside the widget: right edge first, left edge last, so a box wider than the widget
    // starts at 2.
    QRectF box(0, 0, TextWidth(p.font(), text) + 6, textHeight + 2);
    box.moveCenter(at);
    box.moveLeft(std::min(box.left(), width() - box.width() - 2));
    box.moveLeft(std::max(box.left(), 2.0));
    PaintMarkIn(p, box, text);
}

void Chart::PaintMarkIn(QPainter& p, const QRectF& box, const QString& text) {
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(255, 255, 225));
    // Whole pixels: a rectangle with fractions is filled as a path, many times slower.
    p.drawRect(box.toRect());
    DrawText(p, box, Qt::AlignCenter, text);
}

Chart::TextCache& Chart::CacheFor(const QFont& font) {
    // Linear search over the fonts used so far; a font's cache is never removed, only its entries
    // are bounded.
    for (TextCache& cache : textCaches) {
        if (cache.font == font)
            return cache;
    }
    textCaches.push_back({font, {}, {}});
    return textCaches.back();
}

// The labels and values of the moment are kept, not every one ever seen.
static constexpr qsizetype TextCacheLimit = 512;

const QStaticText& Chart::Prepared(const QPainter& p, const QString& text) {
    QHash<QString, QStaticText>& layouts = CacheFor(p.font()).layouts;
    auto it = layouts.find(text);
    if (it == layouts.end()) {
        // When the hash is full, it is cleared rather than trimmed by one. The returned reference
        // is to a hash entry and stays valid only until that hash changes again; DrawText uses it
        // at once.
        if (layouts.size() >= TextCacheLimit)
            layouts.clear();
        QStaticText prepared(text);
        prepared.setTextFormat(Qt::PlainText);
        prepared.prepare(QTransform(), p.font());
        it = layouts.insert(text, prepared);
    }
    return *it;
}

int Chart::TextWidth(const QFont& font, const QString& text) {
    QHash<QString, int>& widths = CacheFor(font).widths;
    auto it = widths.find(text);
    if (it == widths.end()) {
        // The same bound and clearing as for the layouts.
        if (widths.size() >= TextCacheLimit)
            widths.clear();
        it = widths.insert(text, QFontMetrics(font).horizontalAdvance(text));
    }
    return *it;
}

void Chart::DrawText(QPainter& p, const QRectF& box, Qt::Alignment align, const QString& text) {
    const QStaticText& prepared = Prepared(p, text);
    QSizeF size = prepared.size();
    // Positioned from the prepared text size, with no clipping or wrapping, and rounded to whole
    // pixels; vertical alignment is either centred or top, so a bottom alignment draws at the top.
    double x = align & Qt::AlignRight     ? box.right() - size.width()
               : align & Qt::AlignHCenter ? box.center().x() - size.width() / 2
                                          : box.left();
    double y = align & Qt::AlignVCenter ? box.center().y() - size.height() / 2 : box.top();
    p.drawStaticText(QPointF(std::round(x), std::round(y)), prepared);
}

QFont Chart::BarMarkFont(const QFont& font, const chart::Series& s, double slot) {
    constexpr int SmallestPixels = 7;
    int widest = 0;
    QFont fitted = font;
    // Lowers the pixel size one step at a time until the widest mark plus padding fits within slot
    // − 1, or until the size reaches 7 px. A font set in points has pixelSize −1, so it is
    // returned unchanged. Widths come from the cache, so repeated tries measure each text once per
    // size.
    do {
        widest = 0;
        for (const Point& point : s.Points())
            widest = std::max(widest, TextWidth(fitted, MarkText(s, point)));
        if (widest + BarMarkPadding <= slot - 1 || fitted.pixelSize() <= SmallestPixels)
            break;
        fitted.setPixelSize(fitted.pixelSize() - 1);
    } while (true);
    return fitted;
}

void Chart::PaintBarMark(QPainter& p, const QRect& plot, double slotLeft, double slot,
                         double barTop, const QString& text) {
    // Text wider than the room is elided at the right, and the box is sized from what is actually
    // shown.
    int room = static_cast<int>(slot) - 1 - BarMarkPadding;
    QFontMetrics fm = p.fontMetrics();
    QString shown =
        TextWidth(p.font(), text) <= room ? text : fm.elidedText(text, Qt::ElideRight, room);
    QSizeF size(TextWidth(p.font(), shown) + BarMarkPadding, fm.height() + 2);
    PaintMarkIn(p, chart::BarMarkBox(size, slotLeft, slot, barTop, plot), shown);
}

void Chart::paintEvent(QPaintEvent* event) {
    // Rows are noted for exactly the region just painted, so shownRows matches the screen.
    PaintAll(event->region());
    NoteShownRows(event->region());
}

void Chart::PaintAll(const QRegion& region) {
    QPainter p(this);
    QRect plot = PlotRect();
    QRect frame = FrameRect();
    // When the plot is 4 px or less either way, only the margins and title are drawn, and the
    // frame area is filled as margin.
    bool plotted = plot.width() > 4 && plot.height() > 4;
    // Each pixel is filled once: the margins in the window colour, the frame in white.
    for (const QRect& margin : QRegion(rect()).subtracted(plotted ? frame : QRect()))
        p.fillRect(margin, palette().window());
    QFont small = SmallFont();
    p.setFont(small);
    if (!title.isEmpty()) {
        QFont bold = small;
        bold.setPixelSize(12);
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(QColor(0, 0, 128));
        DrawText(p, QRect(0, 4, width(), 18), Qt::AlignHCenter | Qt::AlignTop, title);
        p.setFont(small);
    }
    if (!plotted)
        return;
    p.fillRect(frame, Qt::white);
    bool horizontal = false, lines = false;
    for (const auto& s : series) {
        horizontal = horizontal || s->Kind() == SeriesKind::HorizontalBar;
        lines = lines || s->Kind() == SeriesKind::Line;
    }
    // Any line series at all selects the line view; bars are drawn only when no series is a line.
    if (lines) {
        PaintLines(p, plot);
    } else {
        PaintBars(p, plot, horizontal, region);
    }
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    // The legend is drawn last, over the plot and its frame.
    if (legendVisible) {
        std::vector<int> shown = LegendSeries();
        std::vector<QRect> cells = LegendRects();
        for (size_t i = 0; i < shown.size(); ++i) {
            const QRect& cell = cells[i];
            p.fillRect(QRect(cell.left() + 2, cell.center().y() - 4, 12, 8),
                       series[shown[i]]->Color());
            p.setPen(Qt::black);
            DrawText(p, cell.adjusted(17, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     series[shown[i]]->Title());
        }
    }
}

void Chart::PaintBars(QPainter& p, const QRect& plot, bool horizontal, const QRegion& region) {
    // Only the first active series is drawn. In horizontal mode, values run along x and row 0 is
    // at the bottom.
    const chart::Series* shown = nullptr;
    for (const auto& s : series) {
        if (s->Active()) {
            shown = s.get();
            break;
        }
    }
    const Axis& valueAxis = horizontal ? bottomAxis : leftAxis;
    const Axis& labelAxis = horizontal ? leftAxis : bottomAxis;
    std::vector<const chart::Series*> list;
    if (shown)
        list.push_back(shown);
    Range range = AxisRange(valueAxis, list);
    int valueLength = horizontal ? plot.width() : plot.height();
    if (valueAxis.visible) {
        p.setPen(QColor(64, 64, 64));
        for (double t : Ticks(range, valueLength, horizontal ? 60 : 30)) {
            double at = Scale(t, range, valueLength);
            QString text = QString::fromStdString(numtext::FormatGeneral(t, 6));
            if (horizontal) {
                int x = plot.left() + static_cast<int>(at);
                p.drawLine(x, plot.bottom(), x, plot.bottom() + 3);
                DrawText(p, QRect(x - 30, plot.bottom() + 4, 60, 14), Qt::AlignHCenter, text);
            } else {
                int y = plot.bottom() - static_cast<int>(at);
                p.drawLine(plot.left() - 3, y, plot.left(), y);
                DrawText(p, QRect(0, y - 7, plot.left() - 5, 14), Qt::AlignRight | Qt::AlignVCenter,
                         text);
            }
        }
    }
    if (!shown || shown->Points().empty())
        return;
    const auto& points = shown->Points();
    std::string format = shown->valueFormat.toStdString();
    double slot = static_cast<double>(horizontal ? plot.height() : plot.width()) / points.size();
    double thickness = slot * shown->barWidthPercent / 100.0;
    // The pixel of value 0, clamped into the range, so bars grow from the range's edge when 0 lies
    // outside it. Example: a range of 10..20 makes bars start at the plot's low edge.
    double zero = Scale(std::clamp(0.0, range.minimum, range.maximum), range, valueLength);
    p.save();
    p.setClipRect(plot);
    int textHeight = p.fontMetrics().height();
    // For horizontal bars, rows whose band misses the repaint region are skipped, both the bars
    // and their labels and marks, to match the narrowed updates.
    auto outside = [&](size_t i) {
        return horizontal && !region.intersects(RowBand(plot, points.size(), i, textHeight));
    };
    for (size_t i = 0; i < points.size(); ++i) {
        if (outside(i))
            continue;
        double v =
            Scale(std::clamp(points[i].value, range.minimum, range.maximum), range, valueLength);
        double centre = (i + 0.5) * slot;
        QRectF bar;
        if (horizontal) {
            double y = plot.bottom() - centre;
            bar = QRectF(plot.left() + std::min(zero, v), y - thickness / 2, std::fabs(v - zero),
                         thickness);
        } else {
            double x = plot.left() + centre;
            bar = QRectF(x - thickness / 2, plot.bottom() - std::max(zero, v), thickness,
                         std::fabs(v - zero));
        }
        p.setPen(QColor(0, 0, 0));
        p.setBrush(points[i].color);
        p.drawRect(bar.toRect());
    }
    p.restore();
    QFont labelFont = p.font();
    int labelHeight = p.fontMetrics().height();
    // Marks over vertical bars share one font small enough for each to fit its slot.
    QFont markFont = horizontal ? labelFont : BarMarkFont(labelFont, *shown, slot);
    for (size_t i = 0; i < points.size(); ++i) {
        if (outside(i))
            continue;
        double centre = (i + 0.5) * slot;
        p.setFont(labelFont);
        if (labelAxis.visible) {
            p.setPen(QColor(64, 64, 64));
            if (horizontal) {
                DrawText(
                    p, QRect(0, plot.bottom() - static_cast<int>(centre) - 7, plot.left() - 4, 14),
                    Qt::AlignRight | Qt::AlignVCenter, points[i].label);
            } else {
                DrawText(
                    p,
                    QRect(plot.left() + static_cast<int>(centre) - 20, plot.bottom() + 3, 40, 14),
                    Qt::AlignHCenter, points[i].label);
            }
        }
        if (shown->marks == MarkStyle::None)
            continue;
        double v =
            Scale(std::clamp(points[i].value, range.minimum, range.maximum), range, valueLength);
        QString text = MarkText(*shown, format, points[i]);
        if (horizontal) {
            // A horizontal bar's mark is centred half its text width plus 8 px right of the bar's
            // end, or right of zero for a negative bar.
            double x = plot.left() + std::max(v, zero) + TextWidth(p.font(), text) / 2.0 + 8;
            PaintMark(p, labelHeight, QPointF(x, plot.bottom() - centre), text);
        } else {
            p.setFont(markFont);
            PaintBarMark(p, plot, plot.left() + i * slot, slot, plot.bottom() - std::max(v, zero),
                         text);
        }
    }
}

void Chart::PaintLines(QPainter& p, const QRect& plot) {
    // All active line series share the left axis range. Point i of every series sits at the same
    // x, spaced for the longest series, which also gives the bottom labels. Series are drawn from
    // last to first, so series 0 ends in front, each moved by its depth offset.
    std::vector<const chart::Series*> shown;
    for (const auto& s : series) {
        if (s->Active() && s->Kind() == SeriesKind::Line)
            shown.push_back(s.get());
    }
    Range range = AxisRange(leftAxis, shown);
    size_t longest = 0;
    const chart::Series* labelled = nullptr;
    for (const chart::Series* s : shown) {
        if (s->Points().size() > longest) {
            longest = s->Points().size();
            labelled = s;
        }
    }
    p.setPen(QColor(64, 64, 64));
    for (double t : Ticks(range, plot.height(), 30)) {
        int y = plot.bottom() - static_cast<int>(Scale(t, range, plot.height()));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(QColor(64, 64, 64));
        DrawText(p, QRect(0, y - 7, plot.left() - 5, 14), Qt::AlignRight | Qt::AlignVCenter,
                 QString::fromStdString(numtext::FormatGeneral(t, 6)));
    }
    if (longest == 0)
        return;
    // A single point gives a column width of 0, which puts it at the plot's left edge.
    double columnWidth = longest > 1 ? static_cast<double>(plot.width()) / (longest - 1) : 0;
    auto xOf = [&](size_t i) { return plot.left() + i * columnWidth; };
    QRect frame = FrameRect();
    if (bottomAxis.visible && labelled) {
        // Labels are placed about every 50 px. Example: a 500 px plot with 101 points gives
        // columns of 5 px, so every 10th point is labelled.
        int every =
            std::max<size_t>(1, static_cast<size_t>(std::ceil(50.0 / std::max(columnWidth, 1e-9))));
        for (size_t i = 0; i < longest; i += every) {
            // The last labels end at the frame, where the chart's margin may hold controls.
            const QString& label = labelled->Points()[i].label;
            int half = (TextWidth(p.font(), label) + 1) / 2;
            int centre = std::min(static_cast<int>(xOf(i)), frame.right() - half);
            DrawText(p, QRect(centre - 25, plot.bottom() + 3, 50, 14), Qt::AlignHCenter, label);
        }
    }
    int depth = Depth();
    p.save();
    p.setClipRect(frame);
    // Without antialiasing, one-pixel lines and the one-pixel span fills land on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = static_cast<int>(shown.size()) - 1; k >= 0; --k) {
        const auto& pts = shown[k]->Points();
        std::vector<size_t> idx = DecimatedIndices(*shown[k], plot.width());
        QPoint offset = DepthOffset(k, static_cast<int>(shown.size()), depth);
        QPolygonF line;
        line.reserve(static_cast<int>(idx.size()));
        for (size_t i : idx) {
            // A wild value is held just beyond the plot, where the clip hides it, so the
            // painter never gets coordinates it cannot hold.
            double y = std::clamp(plot.bottom() - Scale(pts[i].value, range, plot.height()),
                                  -1.0 * plot.height(), 2.0 * plot.bottom());
            line << QPointF(xOf(i), y) + offset;
        }
        QColor colour = shown[k]->Color();
        if (view3D) {
            // One depth step, so each ribbon reaches across the gap to the series drawn behind it.
            int shift = DepthOffset(1, static_cast<int>(shown.size()), depth).x();
            QColor shade = colour.darker(130);
            for (const Span& span : RibbonSpans(line, shift))
                p.fillRect(span.x, span.top, 1, span.bottom - span.top + 1, shade);
        }
        p.setPen(QPen(shown[k]->PenColor(), 1));
        p.drawPolyline(line);
    }
    p.restore();
}

void Chart::mousePressEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    // Clicks outside the legend cells are ignored; the callback gets the click position, not the
    // cell index.
    if (onLegendClick && LegendCellAt(at) >= 0)
        onLegendClick(at);
}
