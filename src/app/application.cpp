#include "app/application.h"

#include <QDir>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <cstdio>
#include <optional>
#include <string>

#include "app/install_paths.h"
#include "app/program.h"
#include "platform/session/end_signals.h"
#include "platform/widgets/message_box.h"

namespace {

QStringList ArgumentsAfterName(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The design fonts are Windows fonts; these stand in for them with the same metrics
// where one exists, and carry Cyrillic glyphs.
void SubstituteFonts() {
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Courier", {"Liberation Mono", "DejaVu Sans Mono"});
}

}  // namespace

Application::Application(int argc, char** argv)
    : arguments(ArgumentsAfterName(argc, argv)), qt(qtArgc, argv) {
    // The name the window system and the desktop know the program by: its window class,
    // which the menu entry vandrel.desktop names, and the entry itself. The title the user
    // reads is "Анализатор ВВБ" on the message boxes and the window's own caption; a display
    // name would be appended to that caption.
    QApplication::setApplicationName("vandrel");
    QGuiApplication::setDesktopFileName("vandrel");
    QApplication::setWindowIcon(QIcon(":/vandrel/icon-256.png"));
    SetMessageTitle(ApplicationTitle);
    SubstituteFonts();
    // Every text the user sees is Russian, whatever the locale: Qt's file dialog and
    // message box buttons included. An installed program carries its own copy; Qt's
    // folder serves the program run from its build folder.
    qtTextsRussian = InstallQtRussianTexts(qtTexts, extraTexts);
}

bool InstallQtRussianTexts(QTranslator& qtTexts, QTranslator& extraTexts) {
    QString installed = InstalledDataFolder();
    bool loaded = ((!installed.isEmpty() &&
                    qtTexts.load("qtbase_ru", QDir(installed).filePath("translations"))) ||
                   qtTexts.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) &&
                  QApplication::installTranslator(&qtTexts);
    // Installed later, asked first: it holds only what Qt's own lack.
    if (extraTexts.load(":/vandrel/translations/qt_extra_ru.qm"))
        QApplication::installTranslator(&extraTexts);
    return loaded;
}

std::optional<std::string> InformationFor(const QStringList& arguments, Edition edition) {
    bool earlier = edition == Edition::Earlier;
    std::string name = earlier ? "vandrel-earlier" : "vandrel";
    if (arguments.size() != 1)
        return std::nullopt;
    if (arguments[0] == "--version")
        return name + " " + VANDREL_VERSION + "\n";
    if (arguments[0] != "--help")
        return std::nullopt;
    return "Использование: " + name +
           " [ПОРТ [НОМЕР]]\n"
           "Анализатор ВВБ: программа анализатора высоковольтных батарей гибридных "
           "автомобилей.\n"
           "  ПОРТ       порт анализатора: COM3 (/dev/ttyS2), /dev/ttyUSB0 или имя в /dev;\n" +
           (earlier ? "             без него COM2\n"
                    : "             без него порт, выбранный в «Номер порта» в прошлый раз,\n"
                      "             иначе COM2\n") +
           "  НОМЕР      добавляется к заголовку окна после « № »\n"
           "  --help     показать эту справку и выйти\n"
           "  --version  показать версию и выйти\n";
}

int RunApplication(int argc, char** argv, Edition edition) {
    // Answered before Qt starts, so they need no display.
    if (std::optional<std::string> information =
            InformationFor(ArgumentsAfterName(argc, argv), edition)) {
        std::fputs(information->c_str(), stdout);
        return 0;
    }
    Application app(argc, argv);
    if (!app.QtTextsRussian()) {
        std::fputs(
            "vandrel: Qt's Russian translations (qtbase_ru.qm) not found; Qt's own "
            "dialogs stay in English\n",
            stderr);
    }
    Program::Options options;
    options.edition = edition;
    auto program = std::make_unique<Program>(app.arguments, options);
    if (!program->Started()) {
        std::fputs(OutOfMemoryMessage, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return OutOfMemoryExitCode;
    }
    TForm1& window = program->form;
    if (QScreen* screen = QApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    // A logout, a shutdown or Ctrl+C ends the program as closing its window does: the
    // threads stopped, the port let go, the cycle log closed. A dialog open at that
    // moment ends with the main loop.
    EndSignals endSignals([&program] {
        program->FormClose();
        QApplication::exit(0);
    });
    window.show();
    int code = QApplication::exec();
    program.reset();
    return code;
}
