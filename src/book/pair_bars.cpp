/*
 * Lays out and paints grouped bar charts of one figure per pair from two cycles. CapacityValues
 * and ResistanceValues line up the two cycles' rows by pair number from 1 to pairs, leaving a side
 * empty where a cycle has no row for that pair. GroupedBarRects turns these values into one slot
 * and two bar rectangles per pair on a given axis and plot. PairBars keeps the title and values,
 * takes its axis from the highest value, and paints over a white fill the title, legend, grid,
 * bars and pair numbers.
 */
#include "book/pair_bars.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "report/report_table.h"

namespace book {
namespace {

// Each pair gets a linear search of both row lists. Rows numbered above pairs are dropped. For
// example, with pairs 3 and before holding pairs 1 and 2, pair 3 has no before value.
template <typename Figure>
std::vector<PairValues> Values(const std::vector<PairRow>& before,
                               const std::vector<PairRow>& after, int pairs, Figure figure) {
    auto find = [&](const std::vector<PairRow>& rows, int pair) -> std::optional<double> {
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const PairRow& p) { return p.pair == pair; });
        return it == rows.end() ? std::nullopt : figure(*it);
    };
    std::vector<PairValues> values;
    for (int k = 1; k <= pairs; ++k)
        values.push_back({k, find(before, k), find(after, k)});
    return values;
}

}  // namespace

std::vector<PairValues> CapacityValues(const std::vector<PairRow>& before,
                                       const std::vector<PairRow>& after, int pairs) {
    return Values(before, after, pairs, [](const PairRow& p) { return p.capacity; });
}

std::vector<PairValues> ResistanceValues(const std::vector<PairRow>& before,
                                         const std::vector<PairRow>& after, int pairs) {
    return Values(before, after, pairs, [](const PairRow& p) { return p.resistance; });
}

std::vector<PairBarRects> GroupedBarRects(const std::vector<PairValues>& values,
                                          const report::BarAxis& axis, const QRectF& plot) {
    std::vector<PairBarRects> rects;
    // max(1, size) keeps an empty list from dividing by zero. For example, a plot 600 wide with 20
    // pairs gives slot 30 and bar 10.5. The first bar spans 4.5 to 15 and the second 15 to 25.5,
    // which leaves a gap of 9 before the next slot's first bar.
    const double slot = plot.width() / std::max<size_t>(1, values.size());
    const double bar = slot * 0.35;
    auto column = [&](double left, const std::optional<double>& v) {
        // A missing, zero, negative or NaN figure gives an empty rectangle; the negated comparison
        // catches NaN.
        if (!v || !(*v > 0))
            return QRectF();
        // Figures above axis.top are drawn at full height. For example, with top 50 and a plot 200
        // high, a figure of 30 stands 120 high.
        double height = std::min(*v, axis.top) / axis.top * plot.height();
        return QRectF(left, plot.bottom() - height, bar, height);
    };
    for (size_t i = 0; i < values.size(); ++i) {
        double left = plot.left() + i * slot;
        rects.push_back({QRectF(left, plot.top(), slot, plot.height()),
                         column(left + slot * 0.15, values[i].before),
                         column(left + slot * 0.15 + bar, values[i].after)});
    }
    return rects;
}

}  // namespace book

const QColor PairBars::BeforeColour(170, 170, 170);

PairBars::PairBars(const QString& title, QColor afterColour, QWidget* parent)
    : QWidget(parent), title(title), afterColour(afterColour) {
    // paintEvent fills the whole widget white, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PairBars::SetTitle(const QString& text) {
    title = text;
    update();
}

void PairBars::SetValues(std::vector<book::PairValues> newValues) {
    values = std::move(newValues);
    update();
}

report::BarAxis PairBars::Axis() const {
    double highest = 0;
    // A missing side counts as 0, so with no figures at all the axis is chosen for 0.
    for (const book::PairValues& v : values)
        highest = std::max({highest, v.before.value_or(0), v.after.value_or(0)});
    return report::BarAxisFor(highest);
}

QRectF PairBars::PlotRect() const {
    const int line = fontMetrics().height();
    // The left margin holds five digits of tick labels plus 8 pixels.
    const int left = fontMetrics().horizontalAdvance("00000") + 8;
    // The title's line above, the pairs' numbers below.
    return QRectF(left, line * 2, width() - left - 8, height() - line * 3.5);
}

QSize PairBars::sizeHint() const {
    return {600, fontMetrics().height() * 14};
}

QSize PairBars::minimumSizeHint() const {
    return {300, fontMetrics().height() * 9};
}

void PairBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int line = fontMetrics().height();
    const QRectF plot = PlotRect();
    p.setPen(Qt::black);
    // The title gets the left 65% of the width, leaving the right side for the legend.
    p.drawText(QRectF(4, 0, width() * 0.65, line * 1.5), Qt::AlignLeft | Qt::AlignVCenter, title);
    // The legend on the title's line, to its right.
    const QString before = "до", after = "после";
    const int swatch = line * 2 / 3;
    // The legend's start is counted back from the right edge by the width of both swatches, both
    // texts and the gaps between them.
    double x = width() - 8 - fontMetrics().horizontalAdvance(after) - swatch - 16 -
               fontMetrics().horizontalAdvance(before) - swatch - 4;
    for (const auto& [text, colour] : {std::pair{before, BeforeColour}, {after, afterColour}}) {
        p.fillRect(QRectF(x, (line * 1.5 - swatch) / 2, swatch, swatch), colour);
        x += swatch + 4;
        p.drawText(QRectF(x, 0, width(), line * 1.5), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += fontMetrics().horizontalAdvance(text) + 16;
    }
    const report::BarAxis axis = Axis();
    p.setPen(QColor(64, 64, 64));
    // The half-step tolerance keeps the top tick drawn despite rounding in the repeated additions.
    for (double tick = 0; tick <= axis.top + axis.step / 2; tick += axis.step) {
        double y = plot.bottom() - tick / axis.top * plot.height();
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(QColor(64, 64, 64));
        p.drawText(QRectF(0, y - line / 2.0, plot.left() - 4, line),
                   Qt::AlignRight | Qt::AlignVCenter, report::Number(tick, axis.step < 1 ? 1 : 0));
    }
    // The bars use the same axis and plot as the grid, so their heights meet the tick lines.
    std::vector<book::PairBarRects> rects = book::GroupedBarRects(values, axis, plot);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!rects[i].before.isEmpty())
            p.fillRect(rects[i].before, BeforeColour);
        if (!rects[i].after.isEmpty())
            p.fillRect(rects[i].after, afterColour);
        p.setPen(QColor(64, 64, 64));
        // The pair number is centred under its slot.
        p.drawText(QRectF(rects[i].slot.left(), plot.bottom() + 2, rects[i].slot.width(), line),
                   Qt::AlignHCenter | Qt::AlignTop, QString::number(values[i].pair));
    }
    p.setPen(QColor(128, 128, 128));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
}
