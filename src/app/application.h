#pragma once

#include <QApplication>
#include <QStringList>
#include <QTranslator>

#include "app/edition.h"

// The program's title, as the message boxes show it.
inline constexpr const char* ApplicationTitle = "Анализатор ВВБ";

// The application object with the program's title, fonts and Russian texts for Qt's own
// dialogs, and the program's arguments taken from the command line as given. Qt is shown
// none of them, so options it would take for itself ("-reverse", "-style") neither change
// the window nor go missing from the caption.
class Application {
  public:
    Application(int argc, char** argv);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Every argument after the program's name.
    const QStringList arguments;
    // False when Qt's Russian translations could not be loaded.
    bool QtTextsRussian() const { return qtTextsRussian; }

  private:
    int qtArgc = 1;
    QApplication qt;
    QTranslator qtTexts;
    bool qtTextsRussian = false;
};

// Runs the whole program in the given edition: the application object, the window, the
// message loop. Returns the process exit code.
int RunApplication(int argc, char** argv, Edition edition);
