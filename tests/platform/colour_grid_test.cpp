/*
 * Checks ColourGrid's hit-testing and choosing: the expected indices for a 100 by 100 widget imply
 * 16 squares of 25 pixels, four a row, counted row by row from the top left, with -1 outside. A
 * left click pressed and released on the same square sets ChosenIndex and calls onChoose.
 */
#include "platform/widgets/colour_grid.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(ColourGrid, ALeftClickOnOneSquareChoosesIt) {
    ColourGrid grid(nullptr);
    grid.resize(100, 100);
    int chosen = 0;
    grid.onChoose = [&] { ++chosen; };
    EXPECT_EQ(grid.ChosenIndex(), 0);
    QPoint square9 = grid.SquareRect(9).center();
    QTest::mouseClick(&grid, Qt::RightButton, {}, square9);
    EXPECT_EQ(chosen, 0) << "only the left button chooses";
    QTest::mousePress(&grid, Qt::LeftButton, {}, square9);
    // Pressed on square 9 but released over square 10, so neither square is chosen.
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, grid.SquareRect(10).center());
    EXPECT_EQ(chosen, 0) << "pressed on one square, released on another";
    QTest::mouseClick(&grid, Qt::LeftButton, {}, square9);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(grid.ChosenIndex(), 9);
    EXPECT_EQ(grid.ChosenColour(), QColor(255, 0, 0));
    QTest::mouseClick(&grid, Qt::LeftButton, {}, square9);
    EXPECT_EQ(chosen, 2) << "the chosen square again still counts";
}

TEST(ColourGrid, SquaresTileTheWholeGrid) {
    ColourGrid grid(nullptr);
    grid.resize(100, 100);
    // (50, 74) lies in column 50/25 = 2 and row 74/25 = 2, giving 2*4+2 = 10; x = 100 is one past
    // the right edge, so -1.
    const std::pair<QPoint, int> cases[] = {{{0, 0}, 0},    {{24, 24}, 0},   {{25, 0}, 1},
                                            {{99, 0}, 3},   {{0, 25}, 4},    {{99, 99}, 15},
                                            {{50, 74}, 10}, {{100, 50}, -1}, {{-1, 0}, -1}};
    for (auto [at, index] : cases)
        EXPECT_EQ(grid.IndexAt(at), index) << at.x() << "," << at.y();
}
