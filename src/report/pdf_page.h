#pragma once

#include <QColor>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace report {

// The painter in millimetres of an A4 page, with the few text styles the reports use.
class PdfPage {
  public:
    static inline const QColor Ink{0, 0, 0};
    static inline const QColor Grey{110, 110, 110};

    // `cellPadding`: the room left and right of a table cell's text, mm.
    explicit PdfPage(QPdfWriter& writer, double cellPadding = 1)
        : painter(&writer), unit(writer.resolution() / 25.4), cellPadding(cellPadding) {}

    bool Active() const { return painter.isActive(); }

    QRectF Box(double x, double y, double w, double h) const {
        return QRectF(x * unit, y * unit, w * unit, h * unit);
    }
    // The style of the texts that follow; lines and frames keep their own colours.
    void Font(double points, bool bold = false, const QColor& colour = Ink) {
        QFont font("DejaVu Sans");
        font.setPointSizeF(points);
        font.setBold(bold);
        painter.setFont(font);
        ink = colour;
    }
    // Draws `text` wrapped into the width at (x, y); returns the height it took, mm.
    double Text(double x, double y, double w, const QString& text,
                int flags = Qt::AlignLeft | Qt::TextWordWrap) {
        QRectF room = Box(x, y, w, 200);
        QRectF used;
        painter.setPen(ink);
        painter.drawText(room, flags, text, &used);
        return used.height() / unit;
    }
    void Cell(double x, double y, double w, double h, const QString& text, int align) {
        painter.setPen(ink);
        painter.drawText(Box(x + cellPadding, y, w - 2 * cellPadding, h), align | Qt::AlignVCenter,
                         text);
    }
    void Fill(double x, double y, double w, double h, const QColor& colour) {
        painter.fillRect(Box(x, y, w, h), colour);
    }
    void Frame(double x, double y, double w, double h, const QColor& colour = Grey,
               Qt::PenStyle style = Qt::SolidLine) {
        painter.setPen(QPen(colour, 0.25 * unit, style));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(Box(x, y, w, h));
    }
    void Line(double x1, double y1, double x2, double y2, const QColor& colour,
              Qt::PenStyle style = Qt::SolidLine) {
        painter.setPen(QPen(colour, 0.25 * unit, style));
        painter.drawLine(QPointF(x1 * unit, y1 * unit), QPointF(x2 * unit, y2 * unit));
    }
    double LineHeight() const { return painter.fontMetrics().lineSpacing() / unit; }
    bool End() { return painter.end(); }

  private:
    QPainter painter;
    const double unit;
    const double cellPadding;
    QColor ink = Ink;
};

}  // namespace report
