/*
 * A widget that lays the Count standard colours out as a grid of Columns by Rows squares and lets
 * them be picked by mouse or keyboard. chosen is the picked square, marked in black and white;
 * cursor is the keyboard's square, drawn dotted only while the widget has focus and it differs
 * from chosen. Choose sets both and calls onChoose; ResetCursor brings the cursor back to chosen.
 */
#include "platform/widgets/colour_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

ColourGrid::ColourGrid(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

QColor ColourGrid::StandardColour(int index) {
    static constexpr int rgb[Count][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // An index out of range takes the nearest end, so -1 gives the first colour and Count the
    // last.
    int i = std::clamp(index, 0, Count - 1);
    return QColor(rgb[i][0], rgb[i][1], rgb[i][2]);
}

void ColourGrid::ResetCursor() {
    cursor = chosen;
    update();
}

QRect ColourGrid::SquareRect(int index) const {
    int column = index % Columns, row = index / Columns;
    // Each edge is scaled from the whole size, so neighbours meet with no gap and differ by at
    // most a pixel: with a width of 100 and 4 columns, column 1 runs from 25 to 50.
    int left = width() * column / Columns, right = width() * (column + 1) / Columns;
    int top = height() * row / Rows, bottom = height() * (row + 1) / Rows;
    return QRect(left, top, right - left, bottom - top);
}

int ColourGrid::IndexAt(QPoint at) const {
    if (!rect().contains(at))
        return -1;
    int column = std::min(Columns - 1, at.x() * Columns / std::max(1, width()));
    int row = std::min(Rows - 1, at.y() * Rows / std::max(1, height()));
    return row * Columns + column;
}

void ColourGrid::Choose(int index) {
    chosen = index;
    cursor = index;
    update();
    if (onChoose)
        onChoose();
}

void ColourGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    for (int i = 0; i < Count; ++i) {
        QRect square = SquareRect(i).adjusted(2, 2, -2, -2);
        p.fillRect(square, StandardColour(i));
        p.setPen(QColor(128, 128, 128));
        p.setBrush(Qt::NoBrush);
        p.drawRect(square.adjusted(0, 0, -1, -1));
    }
    // The chosen square in black and white, so the mark shows on every colour.
    QRect mark = SquareRect(chosen);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(mark.adjusted(1, 1, -1, -1));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(mark.adjusted(3, 3, -4, -4));
    if (hasFocus() && cursor != chosen) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(SquareRect(cursor).adjusted(0, 0, -1, -1));
    }
}

void ColourGrid::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton ? IndexAt(event->position().toPoint()) : -1;
}

void ColourGrid::mouseReleaseEvent(QMouseEvent* event) {
    int released = IndexAt(event->position().toPoint());
    // A press that was not the left button left pressed at -1, so only a left press and release on
    // the same square choose it.
    bool click = event->button() == Qt::LeftButton && released >= 0 && released == pressed;
    pressed = -1;
    if (click)
        Choose(released);
}

void ColourGrid::keyPressEvent(QKeyEvent* event) {
    int column = cursor % Columns, row = cursor / Columns;
    // Arrows stop at the grid's edges without wrapping, and move only the cursor; the colour
    // changes and onChoose runs only on Return, Enter or Space.
    switch (event->key()) {
        case Qt::Key_Left:
            column = std::max(0, column - 1);
            break;
        case Qt::Key_Right:
            column = std::min(Columns - 1, column + 1);
            break;
        case Qt::Key_Up:
            row = std::max(0, row - 1);
            break;
        case Qt::Key_Down:
            row = std::min(Rows - 1, row + 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Choose(cursor);
            return;
        default:
            // Other keys go on to QWidget, which passes them to the parent.
            QWidget::keyPressEvent(event);
            return;
    }
    cursor = row * Columns + column;
    update();
}
