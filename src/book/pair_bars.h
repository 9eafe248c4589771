#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "book/book_store.h"
#include "report/report_pdf.h"

namespace book {

// One pair's figure in two cycles; none where a cycle does not know it.
struct PairValues {
    int pair = 0;
    std::optional<double> before;
    std::optional<double> after;
};

// The pairs of two cycles side by side, pair 1 up to the larger of their pair counts.
std::vector<PairValues> CapacityValues(const std::vector<PairRow>& before,
                                       const std::vector<PairRow>& after, int pairs);
std::vector<PairValues> ResistanceValues(const std::vector<PairRow>& before,
                                         const std::vector<PairRow>& after, int pairs);

// Where a pair's two bars stand: its slot across the plot, the bar before on the left
// half of the slot and the bar after on the right, each as high as its figure on `axis`
// (an empty rectangle for a figure not known). The bars keep a gap to the next slot so
// the pairs read apart.
struct PairBarRects {
    QRectF slot;
    QRectF before;
    QRectF after;
};
std::vector<PairBarRects> GroupedBarRects(const std::vector<PairValues>& values,
                                          const report::BarAxis& axis, const QRectF& plot);

}  // namespace book

// Grouped bars of a figure per pair, before (grey) and after (in colour), with the axis
// of the before and after report's PDF: the window's copy of the report's chart.
class PairBars : public QWidget {
  public:
    PairBars(const QString& title, QColor afterColour, QWidget* parent);

    void SetTitle(const QString& text);
    void SetValues(std::vector<book::PairValues> values);
    const QString& Title() const { return title; }
    const std::vector<book::PairValues>& Values() const { return values; }
    // Where the pairs' bars are painted at the widget's size.
    QRectF PlotRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static const QColor BeforeColour;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    report::BarAxis Axis() const;

    QString title;
    QColor afterColour;
    std::vector<book::PairValues> values;
};
