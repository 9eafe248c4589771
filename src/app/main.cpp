#include <QApplication>
#include <QFont>
#include <QScreen>
#include <cstdio>

#include "app/program.h"

namespace {

// The design fonts are Windows fonts; these stand in for them with the same metrics
// where one exists, and carry Cyrillic glyphs.
void SubstituteFonts() {
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Courier", {"Liberation Mono", "DejaVu Sans Mono"});
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Анализатор ВВБ");
    QApplication::setApplicationDisplayName("Анализатор ВВБ");
    SubstituteFonts();

    QStringList arguments = QApplication::arguments().mid(1);
    auto program = std::make_unique<Program>(arguments);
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
    window.show();
    int code = QApplication::exec();
    program.reset();
    return code;
}
