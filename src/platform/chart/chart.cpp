#include "platform/chart/chart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/numtext/numtext.h"

namespace chart {

Series::Series(Chart* owner, QString title, SeriesKind kind, QColor color)
    : owner(owner), title(std::move(title)), kind(kind), color(color), penColor(color) {}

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
    owner->MarkDirty();
}

void Series::Truncate(size_t count) {
    if (count >= points.size())
        return;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(count), points.end());
    owner->MarkDirty();
}

void Series::Add(double value, const QString& label, QColor pointColor) {
    points.push_back({value, label, pointColor});
    owner->MarkDirty();
}

Range AxisRange(const Axis& axis, const std::vector<const Series*>& series) {
    if (!axis.automatic)
        return {axis.minimum, axis.maximum};
    bool any = false;
    double lo = 0, hi = 0;
    bool bars = false;
    for (const Series* s : series) {
        bars = bars || s->Kind() != SeriesKind::Line;
        for (const Point& p : s->Points()) {
            lo = any ? std::min(lo, p.value) : p.value;
            hi = any ? std::max(hi, p.value) : p.value;
            any = true;
        }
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
    double wanted = span / std::max(1, lengthPixels / std::max(1, pixelsPerTick));
    double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= wanted)
            break;
    }
    for (double v = std::ceil(range.minimum / step) * step; v <= range.maximum + step * 1e-9;
         v += step) {
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

double Scale(double value, Range range, double length) {
    double span = range.maximum - range.minimum;
    return span > 0 ? (value - range.minimum) / span * length : 0;
}

std::vector<size_t> DecimatedIndices(const std::vector<Point>& points, int columns) {
    std::vector<size_t> out;
    size_t n = points.size();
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

LegendGrid LegendLayout(int count, const QRect& area, int cellWidth, int cellHeight) {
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
        cells.emplace_back(grid.topLeft.x() + i % grid.columns * cellWidth,
                           grid.topLeft.y() + i / grid.columns * cellHeight, cellWidth, cellHeight);
    }
    return cells;
}

int LegendCellAt(int count, const QRect& area, int cellWidth, int cellHeight, QPoint at) {
    if (count <= 0 || cellWidth <= 0 || cellHeight <= 0)
        return -1;
    LegendGrid grid = LegendLayout(count, area, cellWidth, cellHeight);
    QPoint offset = at - grid.topLeft;
    if (offset.x() < 0 || offset.y() < 0 || offset.x() >= grid.columns * cellWidth ||
        offset.y() >= grid.rows * cellHeight) {
        return -1;
    }
    return offset.y() / cellHeight * grid.columns + offset.x() / cellWidth;
}

QRectF BarMarkBox(QSizeF text, double slotLeft, double slotWidth, double barTop,
                  const QRect& plot) {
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
    int step = depth / count;  // the first series stands in front, the others behind it
    return {index * step, -index * step};
}

}  // namespace chart

using namespace chart;

Chart::Chart(QWidget* parent) : QWidget(parent) {
    repaintTimer.setSingleShot(true);
    repaintTimer.setInterval(40);
    QObject::connect(&repaintTimer, &QTimer::timeout, this, [this] { update(); });
    setAutoFillBackground(false);
}

chart::Series& Chart::AddSeries(const QString& seriesTitle, SeriesKind kind, QColor color) {
    series.push_back(std::make_unique<chart::Series>(this, seriesTitle, kind, color));
    MarkDirty();
    return *series.back();
}

void Chart::MarkDirty() {
    if (!repaintTimer.isActive())
        repaintTimer.start();
}

std::vector<int> Chart::LegendSeries() const {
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
    return view3D ? std::min(60, width() / 10) : 0;
}

QRect Chart::PlotRect() const {
    int top = topMargin >= 0 ? topMargin : title.isEmpty() ? 8 : 26;
    int bottom = height() - (legendVisible ? LegendArea().height() + 6 : 0) -
                 (bottomAxis.visible ? 22 : 6) - height() * bottomMarginPercent / 100;
    int left = leftAxis.visible ? leftMargin : 8;
    QRect plot(left, top, width() - left - rightMargin, bottom - top);
    if (view3D)
        plot.adjust(0, Depth(), -Depth(), 0);
    return plot;
}

QString Chart::MarkText(const chart::Series& s, const Point& point) const {
    if (s.marks == MarkStyle::Label)
        return point.label;
    return QString::fromStdString(numtext::FormatDisplay(point.value, s.valueFormat.toStdString()));
}

void Chart::PaintMark(QPainter& p, QPointF at, const QString& text) {
    QFontMetrics fm(p.font());
    QRectF box(0, 0, fm.horizontalAdvance(text) + 6, fm.height() + 2);
    box.moveCenter(at);
    box.moveLeft(std::min(box.left(), width() - box.width() - 2));
    box.moveLeft(std::max(box.left(), 2.0));
    PaintMarkIn(p, box, text);
}

void Chart::PaintMarkIn(QPainter& p, const QRectF& box, const QString& text) {
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(255, 255, 225));
    p.drawRect(box);
    p.drawText(box, Qt::AlignCenter, text);
}

QFont Chart::BarMarkFont(const QFont& font, const chart::Series& s, double slot) const {
    constexpr int SmallestPixels = 7;
    int widest = 0;
    QFont fitted = font;
    do {
        QFontMetrics fm(fitted);
        widest = 0;
        for (const Point& point : s.Points())
            widest = std::max(widest, fm.horizontalAdvance(MarkText(s, point)));
        if (widest + BarMarkPadding <= slot - 1 || fitted.pixelSize() <= SmallestPixels)
            break;
        fitted.setPixelSize(fitted.pixelSize() - 1);
    } while (true);
    return fitted;
}

void Chart::PaintBarMark(QPainter& p, const QRect& plot, double slotLeft, double slot,
                         double barTop, const QString& text) {
    QFontMetrics fm(p.font());
    QString shown =
        fm.elidedText(text, Qt::ElideRight, static_cast<int>(slot) - 1 - BarMarkPadding);
    QSizeF size(fm.horizontalAdvance(shown) + BarMarkPadding, fm.height() + 2);
    PaintMarkIn(p, chart::BarMarkBox(size, slotLeft, slot, barTop, plot), shown);
}

void Chart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(false);
    p.setFont(small);
    if (!title.isEmpty()) {
        QFont bold = small;
        bold.setPixelSize(12);
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(QColor(0, 0, 128));
        p.drawText(QRect(0, 4, width(), 18), Qt::AlignHCenter | Qt::AlignTop, title);
        p.setFont(small);
    }
    QRect plot = PlotRect();
    if (plot.width() <= 4 || plot.height() <= 4)
        return;
    p.fillRect(plot, Qt::white);
    bool horizontal = false, lines = false;
    for (const auto& s : series) {
        horizontal = horizontal || s->Kind() == SeriesKind::HorizontalBar;
        lines = lines || s->Kind() == SeriesKind::Line;
    }
    if (lines) {
        PaintLines(p, plot);
    } else {
        PaintBars(p, plot, horizontal);
    }
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    if (legendVisible) {
        std::vector<int> shown = LegendSeries();
        std::vector<QRect> cells = LegendRects();
        for (size_t i = 0; i < shown.size(); ++i) {
            const QRect& cell = cells[i];
            p.fillRect(QRect(cell.left() + 2, cell.center().y() - 4, 12, 8),
                       series[shown[i]]->Color());
            p.setPen(Qt::black);
            p.drawText(cell.adjusted(17, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       series[shown[i]]->Title());
        }
    }
}

void Chart::PaintBars(QPainter& p, const QRect& plot, bool horizontal) {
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
                p.drawText(QRect(x - 30, plot.bottom() + 4, 60, 14), Qt::AlignHCenter, text);
            } else {
                int y = plot.bottom() - static_cast<int>(at);
                p.drawLine(plot.left() - 3, y, plot.left(), y);
                p.drawText(QRect(0, y - 7, plot.left() - 5, 14), Qt::AlignRight | Qt::AlignVCenter,
                           text);
            }
        }
    }
    if (!shown || shown->Points().empty())
        return;
    const auto& points = shown->Points();
    double slot = static_cast<double>(horizontal ? plot.height() : plot.width()) / points.size();
    double thickness = slot * shown->barWidthPercent / 100.0;
    double zero = Scale(std::clamp(0.0, range.minimum, range.maximum), range, valueLength);
    p.save();
    p.setClipRect(plot);
    for (size_t i = 0; i < points.size(); ++i) {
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
        p.drawRect(bar);
    }
    p.restore();
    QFont labelFont = p.font();
    // Marks over vertical bars share one font small enough for each to fit its slot.
    QFont markFont = horizontal ? labelFont : BarMarkFont(labelFont, *shown, slot);
    for (size_t i = 0; i < points.size(); ++i) {
        double centre = (i + 0.5) * slot;
        p.setFont(labelFont);
        if (labelAxis.visible) {
            p.setPen(QColor(64, 64, 64));
            if (horizontal) {
                p.drawText(
                    QRect(0, plot.bottom() - static_cast<int>(centre) - 7, plot.left() - 4, 14),
                    Qt::AlignRight | Qt::AlignVCenter, points[i].label);
            } else {
                p.drawText(
                    QRect(plot.left() + static_cast<int>(centre) - 20, plot.bottom() + 3, 40, 14),
                    Qt::AlignHCenter, points[i].label);
            }
        }
        if (shown->marks == MarkStyle::None)
            continue;
        double v =
            Scale(std::clamp(points[i].value, range.minimum, range.maximum), range, valueLength);
        QString text = MarkText(*shown, points[i]);
        if (horizontal) {
            QFontMetrics fm(p.font());
            double x = plot.left() + std::max(v, zero) + fm.horizontalAdvance(text) / 2.0 + 8;
            PaintMark(p, QPointF(x, plot.bottom() - centre), text);
        } else {
            p.setFont(markFont);
            PaintBarMark(p, plot, plot.left() + i * slot, slot, plot.bottom() - std::max(v, zero),
                         text);
        }
    }
}

void Chart::PaintLines(QPainter& p, const QRect& plot) {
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
        p.drawText(QRect(0, y - 7, plot.left() - 5, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(numtext::FormatGeneral(t, 6)));
    }
    if (longest == 0)
        return;
    double columnWidth = longest > 1 ? static_cast<double>(plot.width()) / (longest - 1) : 0;
    auto xOf = [&](size_t i) { return plot.left() + i * columnWidth; };
    if (bottomAxis.visible && labelled) {
        int every =
            std::max<size_t>(1, static_cast<size_t>(std::ceil(50.0 / std::max(columnWidth, 1e-9))));
        for (size_t i = 0; i < longest; i += every) {
            p.drawText(QRect(static_cast<int>(xOf(i)) - 25, plot.bottom() + 3, 50, 14),
                       Qt::AlignHCenter, labelled->Points()[i].label);
        }
    }
    int depth = Depth();
    p.save();
    p.setClipRect(plot.adjusted(0, -depth, depth, 0));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = static_cast<int>(shown.size()) - 1; k >= 0; --k) {
        const auto& pts = shown[k]->Points();
        std::vector<size_t> idx = DecimatedIndices(pts, plot.width());
        QPolygonF line;
        line.reserve(static_cast<int>(idx.size()));
        for (size_t i : idx) {
            // A wild value is held just beyond the plot, where the clip hides it, so the
            // painter never gets coordinates it cannot hold.
            double y = std::clamp(plot.bottom() - Scale(pts[i].value, range, plot.height()),
                                  -1.0 * plot.height(), 2.0 * plot.bottom());
            line << QPointF(xOf(i), y);
        }
        QPoint offset = DepthOffset(k, static_cast<int>(shown.size()), depth);
        QColor colour = shown[k]->Color();
        if (view3D) {
            QPoint back = offset + DepthOffset(1, static_cast<int>(shown.size()), depth);

            QPainterPath ribbon;
            for (int i = 0; i + 1 < line.size(); ++i) {
                QPolygonF quad;
                quad << line[i] + offset << line[i + 1] + offset << line[i + 1] + back
                     << line[i] + back;
                ribbon.addPolygon(quad);
            }
            p.fillPath(ribbon, colour.darker(130));
            p.setPen(QPen(shown[k]->PenColor(), 1));
            p.drawPolyline(line.translated(offset));
        } else {
            p.setPen(QPen(shown[k]->PenColor(), 1));
            p.drawPolyline(line);
        }
    }
    p.restore();
}

void Chart::mousePressEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    if (onLegendClick && LegendCellAt(at) >= 0)
        onLegendClick(at);
}
