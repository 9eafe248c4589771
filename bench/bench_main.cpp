/*
 * Runs every registered benchmark inside an offscreen QApplication with test fonts substituted.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "support/fonts.h"

int main(int argc, char** argv) {
    // The last argument 0 keeps any platform already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SubstituteTestFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
