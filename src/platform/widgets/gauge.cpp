/*
 * Draws a progress bar whose fill and centred percentage both come from Percent(); each setter
 * stores its value and schedules a repaint.
 */
#include "platform/widgets/gauge.h"

#include <QPainter>

int Gauge::Percent() const {
    if (maximum <= 0)
        return 0;
    // Widened to 64 bits so that position × 100 cannot overflow an int; 7 of 9 gives 700 / 9 = 77.
    return static_cast<int>(static_cast<long long>(position) * 100 / maximum);
}

void Gauge::SetMaximum(int value) {
    maximum = value;
    update();
}

void Gauge::SetPosition(int value) {
    position = value;
    update();
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(frame, Qt::white);
    // Clamped so that a position past the maximum or below zero never fills outside the frame.
    int filled = std::clamp(Percent(), 0, 100) * frame.width() / 100;
    p.fillRect(QRect(frame.left(), frame.top(), filled, frame.height()), Qt::black);
    QString text = QString::number(Percent()) + "%";
    // The text is drawn twice, clipped, so it reads on both the bar and the background.
    p.setPen(Qt::black);
    p.setClipRect(QRect(filled, 0, width(), height()));
    p.drawText(frame, Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.setClipRect(QRect(0, 0, filled, height()));
    p.drawText(frame, Qt::AlignCenter, text);
    p.setClipping(false);
    p.setPen(Qt::gray);
    p.drawRect(frame);
}
