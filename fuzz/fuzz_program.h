#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "app/program.h"
#include "support/fonts.h"
#include "support/helpers.h"
#include "support/message_catcher.h"

// One program for the whole run, on the offscreen platform with its timers stopped and
// its logs in a folder of its own: building the window for every input would make the
// fuzzer a hundred times slower. Each target resets what an input may leave behind.
struct FuzzProgram {
    FuzzProgram() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<QApplication>(argc, argv);
        SubstituteTestFonts();
        logs = std::make_unique<QTemporaryDir>();
        // Ticks called by hand, each counting its nominal 100 ms; the pack book in the run's
        // own folder, never the user's.
        program =
            std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                      Program::Options{.startTimers = false,
                                                       .logFolder = logs->path(),
                                                       .clock = SteppingClock(),
                                                       .bookPath = logs->filePath("book.sqlite")});
        boxes = std::make_unique<MessageCatcher>();
        PaintCharts();  // fonts and glyph caches filled once, before the first input
    }

    // Paints the live charts of the "Работа с батареей" page as the screen would.
    void PaintCharts() {
        TForm1& f = program->form;
        for (Chart* chart : {f.Chart1(), f.Chart2(), f.Chart3(), f.Chart4()})
            Paint(chart);
    }
    static void Paint(QWidget* widget) {
        QImage image(widget->size().expandedTo(QSize(200, 150)), QImage::Format_RGB32);
        QPainter painter(&image);
        widget->render(&painter);
    }

    // Built at the first input and never destroyed: at exit, Qt's own statics may be
    // gone before it.
    static FuzzProgram& Get() {
        static FuzzProgram* instance = new FuzzProgram;
        return *instance;
    }

    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> logs;
    std::unique_ptr<Program> program;
    std::unique_ptr<MessageCatcher> boxes;
};
