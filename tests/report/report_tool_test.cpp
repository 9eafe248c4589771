#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/report_fixture.h"
#include "support/unprivileged.h"

namespace {

struct ToolRun {
    int status = -1;
    QString out, err;
};

// vandrel-report (or `program`, a copy of it) with `arguments`; as the unprivileged user
// when `asNobody` (the suite then runs as root, which no folder permission stops).
ToolRun ReportTool(const QStringList& arguments, bool asNobody = false,
                   const QString& program = VANDREL_REPORT_PATH) {
    QProcess tool;
    QStringList command;
    if (asNobody) {
        for (const std::string& word : unprivileged::Launcher())
            command << QString::fromStdString(word);
    }
    command << program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");  // the tool goes offscreen by itself
    tool.setProcessEnvironment(env);
    QString first = command.takeFirst();
    tool.start(first, command + arguments);
    ToolRun run;
    if (!tool.waitForFinished(30000))
        return run;
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

class ReportToolTest : public ::testing::Test {
  protected:
    QString Log(const QString& name, const std::string& bytes) {
        return WriteFile(dir.filePath(name), bytes);
    }
    std::string Good() const {
        return HandLog(DischargeAkva,
                       {{0, 0.0, 14.0, {14.0}}, {10, 5.0, 13.7, {13.2}}, {20, 5.0, 13.5, {12.9}}});
    }
    QTemporaryDir dir;
};

TEST_F(ReportToolTest, GoodBadAndMissingLogs) {
    QString good = Log("DC good.log", Good());
    std::string bad = Good();
    bad.replace(bad.find("V4=13,70"), 8, "V4=13x70");
    QString spoilt = Log("DC bad.log", bad);
    QString missing = dir.filePath("DC missing.log");

    ToolRun one = ReportTool({good, "--csv"});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, QDir::toNativeSeparators(dir.filePath("DC good.pdf")) + "\n" +
                           QDir::toNativeSeparators(dir.filePath("DC good.csv")) + "\n");
    EXPECT_FALSE(one.err.contains("vandrel-report:")) << one.err.toStdString();
    EXPECT_TRUE(PdfText(dir.filePath("DC good.pdf")).contains("Заменить: 1"));
    EXPECT_EQ(CsvRows(dir.filePath("DC good.csv")).size(), 11u);

    ToolRun three = ReportTool({missing, spoilt, good, "--out", dir.filePath("out")});
    EXPECT_EQ(three.status, 1) << "a log failed";
    EXPECT_TRUE(three.err.contains("vandrel-report: Не могу открыть файл: " + missing))
        << three.err.toStdString();
    EXPECT_TRUE(
        three.err.contains("vandrel-report: Ошибка в строке 3 log-файла: «13x70» - это не число"))
        << three.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/DC good.pdf"))) << "the good one is written";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/DC bad.pdf")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("DC bad.pdf")));

    ToolRun again = ReportTool({good});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains("Файл уже есть") && again.err.contains("--force"))
        << again.err.toStdString();
    EXPECT_EQ(ReportTool({good, "--force", "--threshold", "13,5"}).status, 0);
    EXPECT_TRUE(PdfText(dir.filePath("DC good.pdf"))
                    .contains("Ёмкость до 13" + QString(numtext::DecimalSeparator()) + "5 В"));
}

TEST_F(ReportToolTest, CommandLinesItDoesNotUnderstand) {
    QString good = Log("DC good.log", Good());
    const QStringList cases[] = {
        {}, {"--threshold"}, {good, "--threshold", "тринадцать"}, {good, "--pdf"}, {"--csv"}};
    for (const QStringList& arguments : cases) {
        ToolRun run = ReportTool(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Использование: vandrel-report LOG..."))
            << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("DC good.pdf")));
    ToolRun help = ReportTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Использование"));
}

// The folder permissions a user meets; root passes them, so that user runs the tool.
TEST_F(ReportToolTest, AFolderTheUserCannotWriteTo) {
    QString good = Log("DC good.log", Good());
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    const bool root = unprivileged::Dropping();
    if (!root) {
        ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
    }
    // The user's own folder, which also holds a copy of the tool it may run.
    QString own = QString::fromStdString(unprivileged::MakeFolder("vandrel-report"));
    QString tool =
        QString::fromStdString(unprivileged::RunnableCopy(VANDREL_REPORT_PATH, own.toStdString()));
    ToolRun refused = ReportTool({good, "--csv"}, root, tool);
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("отчёт не записан. Нет права записи в папку: " + dir.path()))
        << refused.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DC good.log"});

    ToolRun written = ReportTool({good, "--out", own}, root, tool);
    EXPECT_EQ(written.status, 0) << written.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(own + "/DC good.pdf"));
    QDir(own).removeRecursively();
}

}  // namespace
