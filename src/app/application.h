#pragma once

#include <QApplication>
#include <QStringList>
#include <QTranslator>
#include <optional>
#include <string>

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
    QTranslator extraTexts;
    bool qtTextsRussian = false;
};

// Loads and installs Qt's Russian texts (an installed program's own copy, else Qt's) and
// the program's additions to them, which Debian's lack. False when Qt's were not found.
bool InstallQtRussianTexts(QTranslator& qtTexts, QTranslator& extraTexts);

// The text `--help` or `--version`, the only argument, prints before the program ends;
// nothing for every other command line (no port is named like that).
std::optional<std::string> InformationFor(const QStringList& arguments, Edition edition);

// Runs the whole program in the given edition: the application object, the window, the
// message loop. Returns the process exit code.
int RunApplication(int argc, char** argv, Edition edition);
