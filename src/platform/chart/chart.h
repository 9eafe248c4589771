#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Chart;

namespace chart {

enum class SeriesKind { Bar, HorizontalBar, Line };
enum class MarkStyle { None, Value, Label };

struct Point {
    double value;
    QString label;
    QColor color;
    bool operator==(const Point&) const = default;
};

// The first lowest and first highest point of every aligned block of 8, 16, 32, ...
// points, kept up to date as points are appended, so the extremes of any run of points
// take a few steps however long the series is.
class ExtremaIndex {
  public:
    void Append(double value);
    // Keeps the first `count` values.
    void Truncate(size_t count);
    void Clear() {
        values.clear();
        levels.clear();
    }
    // Indices of the first lowest and the first highest point in [first, last).
    std::pair<size_t, size_t> Extremes(size_t first, size_t last) const;

  private:
    struct Block {
        double low, high;
        uint32_t lowest, highest;
    };
    Block Of(size_t i) const;
    // Takes in `later`, which follows `into`.
    static void Merge(Block& into, const Block& later);
    static constexpr int FirstLevelShift = 3;
    // The values again, packed: the few points at the ends of a run are read from here.
    std::vector<double> values;
    std::vector<std::vector<Block>> levels;  // levels[j]: blocks of 8 << j points
};

// A series is plain data: tests read its points and flags without painting. Every
// change of its points goes through its own methods, which keep `extremes` in step.
class Series {
  public:
    Series(Chart* owner, QString title, SeriesKind kind, QColor color);

    const QString& Title() const { return title; }
    SeriesKind Kind() const { return kind; }
    const std::vector<Point>& Points() const { return points; }

    QColor Color() const { return color; }
    void SetColor(QColor newColor);
    // The colour a line series draws its line with; set apart from the series colour.
    QColor PenColor() const { return penColor; }
    void SetPenColor(QColor newColor);
    // Gives every existing point the same colour.
    void SetPointColors(QColor newColor);
    bool Active() const { return active; }
    void SetActive(bool on);

    // Marks: the value in a display format ("#,##0.##") or the point's label.
    MarkStyle marks = MarkStyle::None;
    QString valueFormat;
    int barWidthPercent = 70;

    void Clear();
    void Add(double value, const QString& label, QColor pointColor);
    // Room for `count` points, so a long series is built without moving its points.
    void Reserve(size_t count) { points.reserve(count); }
    // Keeps the first `count` points.
    void Truncate(size_t count);

    // Indices of the first lowest and first highest point in [first, last).
    std::pair<size_t, size_t> Extremes(size_t first, size_t last) const {
        return extremes.Extremes(first, last);
    }

  private:
    Chart* owner;
    QString title;
    SeriesKind kind;
    QColor color;
    QColor penColor;
    bool active = true;
    std::vector<Point> points;
    ExtremaIndex extremes;
};

struct Axis {
    bool automatic = true;
    double minimum = 0;
    double maximum = 100;
    bool visible = true;
};

// Pure geometry, shared by painting and tests.
struct Range {
    double minimum, maximum;
    bool operator==(const Range&) const = default;
};
// Bounds of a value axis: its fixed range, or what the values need (0 included for bars).
Range AxisRange(const Axis& axis, const std::vector<const Series*>& series);
// Tick values at a round step so that about one tick falls on every `pixelsPerTick`.
std::vector<double> Ticks(Range range, int lengthPixels, int pixelsPerTick);
// Pixel position of a value along an axis of `length` pixels (0 at `range.minimum`).
double Scale(double value, Range range, double length);
// For a line with more points than columns: the indices to draw, the first, last, lowest
// and highest point of each column in order, so a frame costs the same at any length.
std::vector<size_t> DecimatedIndices(const Series& series, int columns);
// The legend is a grid centred in `area`: as many columns as fit (at most `count`), as many
// rows as the entries need; the last row may end in empty cells.
struct LegendGrid {
    int columns, rows;
    QPoint topLeft;
};
LegendGrid LegendLayout(int count, const QRect& area, int cellWidth, int cellHeight);
// One pixel column of a filled area: rows `top` to `bottom`, both included.
struct Span {
    int x, top, bottom;
};
// The 3D ribbon behind a line drawn left to right: the area the line sweeps when moved
// by (`shift`, -`shift`), as the pixel columns whose centres it covers. Its cost follows
// the line's vertices and its width in pixels, never the number of segments it covers.
std::vector<Span> RibbonSpans(const QPolygonF& line, int shift);
// Legend cells, one per active series, left to right and wrapped, inside `area`.
std::vector<QRect> LegendCells(int count, const QRect& area, int cellWidth, int cellHeight);
// Number of the grid cell under `at` (row x columns + column), empty cells included, or -1
// when `at` lies outside the grid.
int LegendCellAt(int count, const QRect& area, int cellWidth, int cellHeight, QPoint at);
// The box of a vertical bar's mark: centred over the bar, above its top, no wider than its
// slot and inside the plot, so marks of neighbouring bars never overlap and a full bar's
// mark covers neither the title nor the axis.
QRectF BarMarkBox(QSizeF text, double slotLeft, double slotWidth, double barTop, const QRect& plot);
// Oblique 3D: how far series `index` of `count` is shifted right and up for `depth`.
QPoint DepthOffset(int index, int count, int depth);

}  // namespace chart

// A chart widget: bar, horizontal-bar and line series, fixed or automatic axes, marks,
// a legend whose cells can be clicked, and a pseudo-3D view. Data changes only mark it
// dirty; it repaints at most 25 times a second, or at the pace it is given. It paints its
// whole rectangle, so nothing under it repaints with it.
class Chart : public QWidget {
  public:
    explicit Chart(QWidget* parent);

    QString title;
    bool legendVisible = false;
    bool view3D = false;
    int rightMargin = 12;
    int leftMargin = 40;          // room for the left axis's labels, when it is shown
    int topMargin = -1;           // -1: room for the title only
    int bottomMarginPercent = 0;  // room left below the axis, in hundredths of the height
    chart::Axis leftAxis;
    chart::Axis bottomAxis;

    chart::Series& AddSeries(const QString& seriesTitle, chart::SeriesKind kind, QColor color);
    chart::Series& SeriesAt(int index) { return *series[index]; }
    const chart::Series& SeriesAt(int index) const { return *series[index]; }
    int SeriesCount() const { return static_cast<int>(series.size()); }

    // Called with the press position when any mouse button is pressed on a cell of the
    // legend grid, an empty cell after the last entry included.
    std::function<void(QPoint)> onLegendClick;

    // Anything may have changed: the next repaint covers the whole chart.
    void MarkDirty();
    // Only points of series changed: the next repaint of horizontal bars covers just the
    // rows whose point differs from the one on screen.
    void MarkPointsDirty();
    // What the data repaint due now covers; the repaint timer asks, and so may tests.
    QRegion TakePendingRegion();
    // The least time between two repaints that data changes cause.
    void SetRepaintInterval(int ms) { repaintTimer.setInterval(ms); }
    // Active series in legend order, and the legend cells where they are drawn.
    std::vector<int> LegendSeries() const;
    std::vector<QRect> LegendRects() const;
    // The legend grid cell under `at`, as `chart::LegendCellAt`.
    int LegendCellAt(QPoint at) const;
    // Where the values are drawn: in 3D, where the front series is drawn.
    QRect PlotRect() const;
    // The white, framed area: the plot, and in 3D the depth the series behind the front
    // one reach back into, so that none of them runs past the frame.
    QRect FrameRect() const;
    // How far the 3D view reaches back: a tenth of the width, shared by the series.
    int Depth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // Texts drawn again and again (ticks, bar labels, mark values) keep their layout and
    // width, per font: shaping a text costs more than drawing it.
    struct TextCache {
        QFont font;
        QHash<QString, QStaticText> layouts;
        QHash<QString, int> widths;
    };
    TextCache& CacheFor(const QFont& font);
    const QStaticText& Prepared(const class QPainter& p, const QString& text);
    int TextWidth(const QFont& font, const QString& text);
    // The part of the chart that data changes repaint: all of it but the title and the
    // fields and boxes placed on its margins.
    QRegion DataRegion() const;
    // The horizontal-bar series shown, if that is what the chart shows.
    const chart::Series* ShownHorizontalBars() const;
    // The band of row `index` of `count` horizontal bars: its bar, its mark and its label,
    // across the whole width.
    QRect RowBand(const QRect& plot, size_t count, size_t index, int textHeight) const;
    // Rows whose point differs from what is on screen; none when a row repaint does not
    // apply (nothing known of the screen, or the plot, the range or the rows changed).
    std::optional<QRegion> ChangedRows() const;
    // Keeps what a repaint of `painted` put on screen.
    void NoteShownRows(const QRegion& painted);
    QFont SmallFont() const;
    static constexpr int TitleHeight = 26;
    void DrawText(class QPainter& p, const QRectF& box, Qt::Alignment align, const QString& text);

    QRect LegendArea() const;
    void PaintAll(const QRegion& region);
    // Rows of horizontal bars outside `region` are left out: they would be clipped away.
    void PaintBars(class QPainter& p, const QRect& plot, bool horizontal, const QRegion& region);
    void PaintLines(class QPainter& p, const QRect& plot);
    void PaintMark(class QPainter& p, int textHeight, QPointF at, const QString& text);
    void PaintMarkIn(class QPainter& p, const QRectF& box, const QString& text);
    // The font for the marks of vertical bars: `font`, made smaller until the widest
    // mark fits its bar's slot.
    QFont BarMarkFont(const QFont& font, const chart::Series& s, double slot);
    // The mark of a vertical bar in the painter's font, cut to its slot if still too wide.
    void PaintBarMark(class QPainter& p, const QRect& plot, double slotLeft, double slot,
                      double barTop, const QString& text);
    static constexpr int BarMarkPadding = 2;
    QString MarkText(const chart::Series& s, const chart::Point& point) const;
    QString MarkText(const chart::Series& s, const std::string& format,
                     const chart::Point& point) const;

    std::vector<std::unique_ptr<chart::Series>> series;
    QTimer repaintTimer;
    bool layoutDirty = true;
    // The horizontal bars as the screen shows them, row by row. A row painted in part with
    // a point other than the one noted is noted as unknown, so it is repainted whole.
    struct ShownRows {
        bool known = false;
        QRect plot;
        chart::Range range{0, 0};
        std::vector<chart::Point> points;
        std::vector<bool> rowKnown;
        // The same rows at the same places: only their points may differ.
        bool Matches(const QRect& newPlot, chart::Range newRange, size_t count) const {
            return known && newPlot == plot && newRange == range && count == points.size();
        }
    } shownRows;
    std::vector<TextCache> textCaches;
};
