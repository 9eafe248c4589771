/*
 * Runs the built report tool as a child process on logs written into a temporary folder, and
 * checks its exit status, the report paths it prints on stdout, its Russian lines on stderr and
 * the files it leaves behind. ReportTool starts each run, optionally as the unprivileged user, and
 * ReportToolTest gives every test a fresh folder and a good log. The status codes the tests expect
 * are 0 for success, 1 when a log or a write failed and 2 for a command line the tool rejects. The
 * cases cover broken, missing and unreadable logs, folders the user may not write to, the rights
 * of report files, and a full disk.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "support/report_fixture.h"
#include "support/unprivileged.h"

namespace {

// One run's outcome. status stays -1 when the tool did not finish within the wait or did not exit
// normally.
struct ToolRun {
    int status = -1;
    QString out, err;
};

// vandrel-report (or `program`, a copy of it) with `arguments`; as the unprivileged user
// when `asNobody` (the suite then runs as root, which no folder permission stops). It runs
// as a Russian user's would, with Russian messages and no XDG_RUNTIME_DIR (a plain console
// login).
ToolRun ReportTool(const QStringList& arguments, bool asNobody = false,
                   const QString& program = VANDREL_REPORT_PATH) {
    QProcess tool;
    QStringList command;
    // The launcher's words go first, so its first word becomes the started program and the tool's
    // path becomes one of its arguments.
    if (asNobody) {
        for (const std::string& word : unprivileged::Launcher())
            command << QString::fromStdString(word);
    }
    command << program;
    // LANG keeps the suite's own locale, so numbers are formatted as the suite expects. LC_ALL is
    // removed because it would override LC_MESSAGES, which asks for Russian system messages.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");  // the tool goes offscreen by itself
    env.remove("XDG_RUNTIME_DIR");
    env.remove("LANGUAGE");
    // The suite's locale for the numbers, Russian for the system's messages.
    env.insert("LANG", env.value("LC_ALL", env.value("LANG", "ru_RU.UTF-8")));
    env.remove("LC_ALL");
    env.insert("LC_MESSAGES", "ru_RU.UTF-8");
    tool.setProcessEnvironment(env);
    // command is never empty, because program was appended to it.
    QString first = command.takeFirst();
    tool.start(first, command + arguments);
    ToolRun run;
    // If the tool is still running after 30 s, the run is returned with status -1 and no output.
    if (!tool.waitForFinished(30000))
        return run;
    // A crash counts as -1 rather than as an exit code.
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

class ReportToolTest : public ::testing::Test {
  protected:
    // Writes bytes to a file called name in this test's folder. Tests use the returned string as
    // the log's path.
    QString Log(const QString& name, const std::string& bytes) {
        return WriteFile(dir.filePath(name), bytes);
    }
    // A log built by HandLog from three rows. The tests expect it to give a PDF containing
    // «Заменить: 1» and a CSV of 11 rows.
    std::string Good() const {
        return HandLog(DischargeAkva,
                       {{0, 0.0, 14.0, {14.0}}, {10, 5.0, 13.7, {13.2}}, {20, 5.0, 13.5, {12.9}}});
    }
    // A fresh folder for each test, deleted when the test ends.
    QTemporaryDir dir;
};

// Every line on stderr is the tool's own, in Russian: no Qt warning, no system text in
// English.
void ExpectOnlyOwnLines(const QString& err) {
    // Empty parts are skipped so the final newline does not yield an empty line, which would fail
    // the prefix check.
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith("vandrel-report: ") || line.startsWith("Использование"))
            << line.toStdString();
        // An English system error text in parentheses would show that the message locale did not
        // apply.
        EXPECT_FALSE(line.contains(QRegularExpression("\\((No such|Permission|Unknown)")))
            << line.toStdString();
    }
}

TEST_F(ReportToolTest, GoodBadAndMissingLogs) {
    QString good = Log("DC good.log", Good());
    std::string bad = Good();
    bad.replace(bad.find("V4=13,70"), 8, "V4=13x70");
    QString spoilt = Log("DC bad.log", bad);
    QString missing = dir.filePath("DC missing.log");
    QString longLine = Log("DC long.log", Good() + std::string(400, '7') + "\r\n" + "Q=99 \r\n");
    std::string header = std::string(DischargeAkva) + "\r\n";
    // substr drops the header line that HandLog writes, so the file is the plain header followed
    // by HandLog's body, which never holds all 10 pairs.
    QString fewPairs = Log(
        "DC few.log", header + HandLog(DischargeAkva, {{0, 5, 14, {}}}, 3).substr(header.size()));

    // With --csv, one log gives a PDF and a CSV beside it. Both paths are printed, PDF first, with
    // native separators.
    ToolRun one = ReportTool({good, "--csv"});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, QDir::toNativeSeparators(dir.filePath("DC good.pdf")) + "\n" +
                           QDir::toNativeSeparators(dir.filePath("DC good.csv")) + "\n");
    EXPECT_FALSE(one.err.contains("vandrel-report:")) << one.err.toStdString();
    EXPECT_TRUE(PdfText(dir.filePath("DC good.pdf")).contains("Заменить: 1"));
    EXPECT_EQ(CsvRows(dir.filePath("DC good.csv")).size(), 11u);

    // One failing log makes the status 1, but the good log in the same run is still reported into
    // the --out folder.
    ToolRun five =
        ReportTool({missing, spoilt, longLine, fewPairs, good, "--out", dir.filePath("out")});
    EXPECT_EQ(five.status, 1) << "a log failed";
    const struct {
        QString log, message;
    } messages[] = {
        {missing, "Не могу открыть файл: Нет такого файла или каталога"},
        {spoilt, "Ошибка в строке 3 log-файла: «13x70» - это не число"},
        {longLine, "Строка 5 log-файла длиннее"},
        {fewPairs, "Ни в одной строке log-файла нет всех 10 пар, которые называет заголовок"},
    };
    // Each error line starts with the tool's name and then the log's path.
    for (const auto& m : messages) {
        EXPECT_TRUE(five.err.contains("vandrel-report: " + m.log + ": " + m.message))
            << five.err.toStdString();
    }
    ExpectOnlyOwnLines(five.err);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/DC good.pdf"))) << "the good one is written";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/DC bad.pdf")));
    // The broken log gets no PDF, neither in out nor beside the log.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("DC bad.pdf")));

    // The PDF from the first run already exists, so running again without --force fails and names
    // --force.
    ToolRun again = ReportTool({good});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains("Файл уже есть") && again.err.contains("--force"))
        << again.err.toStdString();
    ExpectOnlyOwnLines(again.err);
    // The threshold is given with a comma as "13,5". The PDF must show it with the suite's decimal
    // separator.
    EXPECT_EQ(ReportTool({good, "--force", "--threshold", "13,5"}).status, 0);
    EXPECT_TRUE(PdfText(dir.filePath("DC good.pdf"))
                    .contains("Ёмкость до 13" + QString(numtext::DecimalSeparator()) + "5 В"));
}

TEST_F(ReportToolTest, CommandLinesItDoesNotUnderstand) {
    QString good = Log("DC good.log", Good());
    // No arguments, --threshold without a value, a threshold that is not a number, the unknown
    // --pdf, and --csv without a log must each exit with 2 and print the usage text.
    const QStringList cases[] = {
        {}, {"--threshold"}, {good, "--threshold", "тринадцать"}, {good, "--pdf"}, {"--csv"}};
    for (const QStringList& arguments : cases) {
        ToolRun run = ReportTool(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Использование: vandrel-report LOG..."))
            << run.err.toStdString();
    }
    // None of the rejected command lines wrote a report, even though a good log was given.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("DC good.pdf")));
    ToolRun help = ReportTool({"--help"});
    EXPECT_EQ(help.status, 0);
    // --help prints the usage text on stdout, not stderr, and exits with 0.
    EXPECT_TRUE(help.out.startsWith("Использование"));
}

// The folder permissions a user meets; root passes them, so that user runs the tool.
TEST_F(ReportToolTest, AFolderTheUserCannotWriteTo) {
    QString good = Log("DC good.log", Good());
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    // When true, the tool runs as the unprivileged user, who cannot write to this root-owned 0755
    // folder. Otherwise 0555 takes away the suite user's own write right.
    const bool root = unprivileged::Dropping();
    if (!root) {
        ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
    }
    // The user's own folder, which also holds a copy of the tool it may run.
    QString own = QString::fromStdString(unprivileged::MakeFolder("vandrel-report"));
    // The copy lives in a folder the unprivileged user owns, so that user may run it.
    QString tool =
        QString::fromStdString(unprivileged::RunnableCopy(VANDREL_REPORT_PATH, own.toStdString()));
    ToolRun refused = ReportTool({good, "--csv"}, root, tool);
    // The write right is restored at once, so the checks below and the temporary folder's removal
    // can work.
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("отчёт не записан. Нет права записи в папку: " + dir.path()))
        << refused.err.toStdString();
    ExpectOnlyOwnLines(refused.err);
    // Only the log remains: no report and no hidden leftover file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DC good.log"});

    // In the user's own folder the same run succeeds.
    ToolRun written = ReportTool({good, "--out", own}, root, tool);
    EXPECT_EQ(written.status, 0) << written.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(own + "/DC good.pdf"));

    // A log the user may not read.
    QString secret = own + "/DC secret.log";
    WriteFile(secret, Good());
    // 0200 lets the owner write the file but not read it.
    ASSERT_EQ(chmod(secret.toLocal8Bit().constData(), 0200), 0);
    if (!root) {
        ToolRun unread = ReportTool({secret}, root, tool);
        EXPECT_EQ(unread.status, 1);
        EXPECT_TRUE(unread.err.contains(secret + ": Не могу открыть файл: Отказано в доступе"))
            << unread.err.toStdString();
        ExpectOnlyOwnLines(unread.err);
    }
    // Removes the user's folder together with the tool's copy.
    QDir(own).removeRecursively();
}

// The report's files get a new file's rights, 0666 less the umask, as the log beside them;
// a report written over an earlier one too.
TEST_F(ReportToolTest, ReportsGetANewFilesRights) {
    QString good = Log("DC good.log", Good());
    QString pdf = dir.filePath("DC good.pdf");
    WriteFile(pdf, "an earlier report");
    // The earlier report is made 0600 so the test can tell whether overwriting keeps the old
    // rights.
    ASSERT_EQ(chmod(pdf.toLocal8Bit().constData(), 0600), 0);
    // umask is process-wide, so it is set only around the run and restored right after. 0666
    // without the bits of 002 gives 0664.
    mode_t previous = umask(002);
    ToolRun run = ReportTool({good, "--csv", "--force"});
    umask(previous);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (const QString& path : {pdf, dir.filePath("DC good.csv")}) {
        struct stat info {};
        ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0664u) << path.toStdString();
    }
}

// A tmpfs of a few pages over a folder, for as long as it lives; only where this process
// may mount one.
struct SmallDisk {
    std::string path;
    std::string failure;
    SmallDisk(const QString& folder, int kib) : path(folder.toStdString()) {
        // kib sets the size in KiB. Mode 0777 lets the unprivileged user write into the mount.
        std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            failure = std::strerror(errno);
    }
    ~SmallDisk() {
        // Only a successful mount is undone. MNT_DETACH unmounts even if a file on it is still
        // open.
        if (failure.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
};

// A report on a full disk, as its user writes it: it fails whole, says
// which file and why, and leaves the earlier report as it was, also with --force.
TEST_F(ReportToolTest, ANearlyFullDiskGivesNoReportAndKeepsTheEarlierOne) {
    QString good = Log("DC good.log", Good());
    QString out = dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(out));
    // A 256 KiB tmpfs.
    SmallDisk disk(out, 256);
    // Mounting needs privileges, so without them the test is skipped instead of failing.
    if (!disk.failure.empty()) {
        GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.failure
                     << "); ReportTest.AFullDiskLeavesTheEarlierReportAsItWas covers the "
                        "same path through the disk-room seam";
    }
    const bool root = unprivileged::Dropping();
    QString own = QString::fromStdString(unprivileged::MakeFolder("vandrel-report"));
    QString tool =
        QString::fromStdString(unprivileged::RunnableCopy(VANDREL_REPORT_PATH, own.toStdString()));
    // The folder and the log must be readable by the unprivileged user.
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(chmod(good.toLocal8Bit().constData(), 0644), 0);
    QString pdf = out + "/DC good.pdf", csv = out + "/DC good.csv";
    // The earlier reports are written before the filler, so they already have their space.
    WriteFile(pdf, "the earlier PDF");
    WriteFile(csv, "the earlier CSV");
    QFile filler(out + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray block(1024, 'x');
    // Unbuffered 1 KiB writes continue until one fails, which leaves the disk full.
    while (filler.write(block) > 0) {
    }
    filler.close();

    // Even with --force, the run must fail whole: status 1, no path printed, and a message naming
    // the PDF and the Russian text for no space left.
    ToolRun full = ReportTool({good, "--csv", "--force", "--out", out}, root, tool);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "") << "no file named as written";
    EXPECT_TRUE(full.err.contains("отчёт не записан. Не могу записать " + pdf +
                                  ": На устройстве не осталось свободного места"))
        << full.err.toStdString();
    ExpectOnlyOwnLines(full.err);
    QFile earlier(pdf);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "the earlier PDF");
    // No partial or temporary report file is left beside the earlier ones.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              QStringList({"DC good.csv", "DC good.pdf", "filler"}));

    // Once the filler is gone, the same command succeeds and replaces both earlier files.
    QFile::remove(out + "/filler");
    ToolRun room = ReportTool({good, "--csv", "--force", "--out", out}, root, tool);
    EXPECT_EQ(room.status, 0) << room.err.toStdString();
    EXPECT_TRUE(PdfText(pdf).contains("Заменить: 1"));
    EXPECT_EQ(CsvRows(csv).size(), 11u);
    QDir(own).removeRecursively();
}

}  // namespace
