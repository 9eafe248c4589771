/*
 * Checks where logs go by default. A folder with no share/vandrel beside it counts as a build
 * folder and keeps its logs in itself. A bin folder with share/vandrel next to it counts as
 * installed and logs to Vandrel in the user's documents. It also checks that the chosen folder is
 * named in the log panel's tooltip and is created when a cycle starts.
 */
#include "app/install_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/program_fixture.h"

TEST(InstallPaths, AnInstalledProgramLogsToTheDocumentsAndOneInItsBuildFolderBesideItself) {
    QTemporaryDir root;
    QString build = root.filePath("build");
    QString bin = root.filePath("usr/bin");
    ASSERT_TRUE(QDir().mkpath(build));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(root.filePath("usr/share/vandrel/translations")));

    // The build folder has no share/vandrel beside it, so it is no installation and its logs stay
    // in it.
    EXPECT_EQ(InstalledDataFolder(build), "");
    EXPECT_EQ(DefaultLogFolder(build), build);

    // The data folder is compared in canonical form, so links in the temporary path do not make
    // the comparison fail.
    EXPECT_EQ(InstalledDataFolder(bin),
              QFileInfo(root.filePath("usr/share/vandrel")).canonicalFilePath());
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    EXPECT_EQ(DefaultLogFolder(bin), QDir(documents).filePath("Vandrel"));
}

TEST_F(ProgramTest, TheLogFolderIsInTheLogPanelsToolTipAndMadeWhenACycleStarts) {
    // Documents/Vandrel does not exist yet under the temporary folder; only the cycle's start must
    // make it.
    QString folder = logs->filePath("Documents/Vandrel");
    p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                  Program::Options{false, folder});
    EXPECT_EQ(p->form.StatusBar1->PanelToolTip(3), "Папка LOG-файлов: " + folder);
    PretendPortOpen();
    Line(Measurement("Voxy", 14, 4, 15.0));
    Line(Measurement("Voxy", 14, 4, 15.0));
    p->form.Button[2]->click();
    // A handle above zero means the log file opened, which it could only do in a folder that now
    // exists.
    ASSERT_GT(p->state.LogFileHandle, 0) << "the missing folder is created for the log";
    // The log's own folder must be the given one, not a parent or the working folder.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(p->state.LogFileName)).absolutePath() == folder);
    p->form.Button[5]->click();
    p->form.Button[5]->click();
}
