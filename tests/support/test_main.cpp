#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/fonts.h"

// Every suite runs under a QApplication on the offscreen platform, in the locale the test
// registration chose, so number texts use that locale's decimal separator.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    SubstituteTestFonts();
    return RUN_ALL_TESTS();
}
