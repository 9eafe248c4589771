#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

// A 4 x 4 grid of the sixteen standard system colours, row by row. A left click on a
// square, or Enter or Space on the square under the keyboard cursor (moved with the
// arrow keys), chooses it. The chosen square is marked and stays chosen until another is;
// it starts as the first square.
class ColourGrid : public QWidget {
  public:
    static constexpr int Columns = 4;
    static constexpr int Rows = 4;
    static constexpr int Count = Columns * Rows;

    explicit ColourGrid(QWidget* parent);

    static QColor StandardColour(int index);

    int ChosenIndex() const { return chosen; }
    QColor ChosenColour() const { return StandardColour(chosen); }
    int CursorIndex() const { return cursor; }
    // Puts the keyboard cursor back on the chosen square.
    void ResetCursor();

    // The square under `at`, or -1 outside the grid.
    int IndexAt(QPoint at) const;
    QRect SquareRect(int index) const;

    // Run after a square has been chosen.
    std::function<void()> onChoose;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Choose(int index);

    int chosen = 0;
    int cursor = 0;
    int pressed = -1;
};
