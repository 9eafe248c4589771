/*
 * Checks that Application hands the program its command-line words as typed, none taken as a Qt
 * option, and that Qt's own dialog texts come out in Russian. It has its own main, which points
 * XDG_CONFIG_HOME at a temporary folder before any test runs, so the settings the program writes
 * stay out of the user's configuration.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/application.h"
#include "app/program.h"

// Runs without the common test main: the application object under test is the only one.
int main(int argc, char** argv) {
    QTemporaryDir settings;
    // The last argument, 1, overwrites any value already set. The folder lives until main returns,
    // so it outlasts every test.
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(Application, ArgumentsAreTheProgramsAsGiven) {
    std::string words[] = {"vandrel", "COM3", "-reverse", "-style", "fusion"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(),
                    words[3].data(), words[4].data(), nullptr};
    Application app(5, argv);
    EXPECT_EQ(app.arguments, QStringList({"COM3", "-reverse", "-style", "fusion"}));
    // Had Qt taken "-reverse" as its own option, the layout would be right-to-left and the word
    // would be missing from the arguments.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight) << "-reverse is no Qt option";

    QTemporaryDir logs;
    Program program(app.arguments, Program::Options{false, logs.path()});
    // The second word becomes the caption's number, here "-reverse" as it stands.
    EXPECT_EQ(program.form.windowTitle().toStdString(),
              "Анализатор высоковольтных батарей № -reverse");
    EXPECT_EQ(program.form.ComboBox[1]->currentText(), "COM3");
    EXPECT_EQ(program.form.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName())
        << "no display name of its own, which the window system would append to the caption";

    // Qt's own dialogs speak Russian whatever the locale.
    ASSERT_TRUE(app.QtTextsRussian());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Перейти к:");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Отмена");
}
