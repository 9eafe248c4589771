#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "support/fonts.h"

// Every suite runs under a QApplication on the offscreen platform, in the locale the test
// registration chose, so number texts use that locale's decimal separator.
// Each run starts with an empty settings folder and an empty data folder (where the pack
// book lives) of its own, which the programs it starts inherit, so no choice or book kept
// by an earlier run or by the user's own program leaks in.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settings;
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    QTemporaryDir data;
    setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    SubstituteTestFonts();
    return RUN_ALL_TESTS();
}
