#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>

#include "cycle/cycle_journal.h"
#include "history/cycle_log.h"
#include "support/helpers.h"
#include "support/program_fixture.h"

namespace {

std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0, end;
    while ((end = text.find("\r\n", at)) != std::string::npos) {
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
    return lines;
}

// "Q=250 I=4,8 ... s=188 " as key/value pairs, checking the one space after each field.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> fields;
    EXPECT_EQ(line.back(), ' ');
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        size_t eq = field.find('=');
        fields.emplace_back(field.substr(0, eq + 1), field.substr(eq + 1));
    }
    EXPECT_EQ(line.find("  "), std::string::npos);
    return fields;
}

}  // namespace

class CycleLogTest : public ProgramTest {
  protected:
    // The program on a clock that only the ticks move on, so the lines that arrive with
    // them take no time of their own.
    void SetUp() override {
        ProgramTest::SetUp();
        p = std::make_unique<Program>(
            QStringList{"/nonexistent/ttyVANDREL"},
            Program::Options{false, logs->path(), [this] { return now; }});
    }
    void Start(const std::string& model, int pairs, int sensors, int button = 2) {
        PretendPortOpen();
        Line(Measurement(model, pairs, sensors, 15.0, "ACC=12.61,I=0.00,"));
        Line(Measurement(model, pairs, sensors, 15.0, "ACC=12.61,I=0.00,"));
        p->form.Button[button]->click();
    }
    // Sampling ticks 100 ms apart, a measurement line arriving before each.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            now += std::chrono::milliseconds(100);
            p->measurement.LineArrived();
            p->log.Timer2Timer();
        }
    }
    std::chrono::steady_clock::time_point now;
};

TEST_F(CycleLogTest, RealCycleWritesHeaderAndFieldsInOrder) {
    Start("Akva", 10, 4);
    const RuntimeState& s = p->state;
    ASSERT_GT(s.LogFileHandle, 0);
    QString name = QString::fromStdString(s.LogFileName);
    EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(p->log.Folder()).absolutePath());
    QRegularExpression pattern("^DC \\d{4}\\.\\d\\d\\.\\d\\d \\d{6}\\.log$");
    EXPECT_TRUE(pattern.match(QFileInfo(name).fileName()).hasMatch()) << name.toStdString();
    EXPECT_EQ(p->form.StatusBar1->PanelText(3), "LOG-файл: " + QFileInfo(name).fileName());

    p->state.PackCurrent = 5;
    Ticks(300);  // 30 s at 5 A: about 41.7 mAh
    std::vector<std::string> lines = Lines(ReadAll(s.LogFileName));
    ASSERT_GE(lines.size(), 5u);
    std::string stamp = QFileInfo(name).completeBaseName().mid(3).toStdString();
    EXPECT_EQ(lines[0], "Discharging Akva " + stamp);

    std::vector<std::string> keys = {"Q=", "I=", "ACC="};
    for (int k = 1; k <= 10; ++k)
        keys.push_back("V" + std::to_string(k) + "=");
    for (int k = 1; k <= 4; ++k)
        keys.push_back("T" + std::to_string(k) + "=");
    keys.push_back("s=");
    long previousQ = -10;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto fields = Fields(lines[i]);
        ASSERT_EQ(fields.size(), keys.size()) << lines[i];
        for (size_t f = 0; f < keys.size(); ++f)
            EXPECT_EQ(fields[f].first, keys[f]);
        long q = std::stol(fields[0].second);
        EXPECT_GE(q - previousQ, 10) << "lines come every 10 mAh or more";
        previousQ = q;
        EXPECT_EQ(fields[3].second, Local("15,00"));
        EXPECT_EQ(fields[2].second, Local("12,61"));
    }
    auto first = Fields(lines[1]);
    EXPECT_EQ(first[0].second, "0");
    EXPECT_EQ(first[1].second, Local("5,0"));
    EXPECT_EQ(first.back().second, "0");

    p->form.Button[5]->click();
    p->form.Button[5]->click();
    EXPECT_EQ(s.LogFileHandle, 0) << "Стоп closes the log";
}

TEST_F(CycleLogTest, ResumeContinuesTheFileAndRestartsSeconds) {
    Start("Akva", 10, 4);
    p->state.PackCurrent = 5;
    Ticks(150);
    p->form.Button[5]->click();
    Ticks(50);
    size_t whilePaused = Lines(ReadAll(p->state.LogFileName)).size();
    Ticks(50);
    EXPECT_EQ(Lines(ReadAll(p->state.LogFileName)).size(), whilePaused)
        << "nothing is written while paused";
    std::string name = p->state.LogFileName;
    p->form.Button[2]->click();
    EXPECT_EQ(p->state.LogFileName, name);
    Ticks(150);
    auto lines = Lines(ReadAll(name));
    ASSERT_GT(lines.size(), whilePaused);
    auto after = Fields(lines[whilePaused]);
    auto before = Fields(lines[whilePaused - 1]);
    EXPECT_LT(std::stol(after.back().second), std::stol(before.back().second))
        << "s counts again from 0";
    EXPECT_GE(std::stol(after[0].second) - std::stol(before[0].second), 10);
}

TEST_F(CycleLogTest, WideLineAndLongSeconds) {
    Start("GS450h", 20, 5);
    RuntimeState& s = p->state;
    s.SensorCount = 7;
    for (int t = 1; t <= 7; ++t)
        s.SensorTemperature[t] = 20.0f + t;
    s.CycleSeconds = 12345;
    std::string line = p->log.DataLine();
    EXPECT_LT(line.size(), 300u);
    auto fields = Fields(line.substr(0, line.size() - 2));
    ASSERT_EQ(fields.size(), 3u + 20 + 7 + 1);
    EXPECT_EQ(fields[3 + 19].first, "V20=");
    EXPECT_EQ(fields[3 + 20 + 6].first, "T7=");
    EXPECT_EQ(fields[3 + 20 + 6].second, Local("27,0"));
    EXPECT_EQ(fields.back().second, Local("1,235E4"));
    EXPECT_EQ(line.substr(line.size() - 3), " \r\n");
}

TEST_F(CycleLogTest, ChartPointsEvery10MahLabelledRoundedDown) {
    Start("Akva", 10, 4);
    RuntimeState& s = p->state;
    Ticks(3);
    EXPECT_TRUE(p->form.Chart3()->SeriesAt(0).Points().empty())
        << "no points while no current flows";
    s.PackCurrent = 5;
    Ticks(1);
    ASSERT_EQ(p->form.Chart3()->SeriesAt(9).Points().size(), 1u);
    EXPECT_EQ(p->form.Chart3()->SeriesAt(0).Points()[0].label, "0");
    EXPECT_EQ(p->form.Chart3()->SeriesAt(10).Points().size(), 0u) << "only pairs of the pack";
    s.CapacityMah = 19.99f;
    s.LastChartedCapacity = 9.0f;
    s.PackCurrent = 0.0001f;
    Ticks(1);
    EXPECT_EQ(p->form.Chart3()->SeriesAt(0).Points().back().label, "10");
    s.CapacityMah = 20.0f;
    s.LastChartedCapacity = 9.0f;
    Ticks(1);
    EXPECT_EQ(p->form.Chart3()->SeriesAt(0).Points().back().label, "20");
    EXPECT_EQ(p->form.Chart3()->SeriesAt(0).Points().back().color,
              p->form.Chart3()->SeriesAt(0).Color());
}

TEST_F(CycleLogTest, LogThatCannotBeCreatedLeavesTheCycleRunning) {
    // Folders of the names the next seconds would give make creating the file fail.
    QDateTime now = QDateTime::currentDateTime();
    std::vector<QString> blockers;
    for (int i = 0; i < 3; ++i) {
        QString path = QDir(p->log.Folder())
                           .filePath("DC " + now.addSecs(i).toString("yyyy.MM.dd HHmmss") + ".log");
        QDir().mkpath(path);
        blockers.push_back(path);
    }
    Start("Akva", 10, 4);
    EXPECT_LE(p->state.LogFileHandle, 0);
    EXPECT_EQ(p->state.CycleMode, 1);
    EXPECT_TRUE(p->form.StatusBar1->PanelText(3).startsWith("LOG-файл: DC "));
    p->state.PackCurrent = 5;
    Ticks(100);
    EXPECT_GT(p->state.CapacityMah, 10) << "the cycle runs on";
}

TEST_F(CycleLogTest, TwoStartsInOneSecondKeepOnlyTheSecondCycle) {
    Start("Akva", 10, 4);
    p->state.PackCurrent = 5;
    Ticks(150);
    std::string first = p->state.LogFileName;
    p->form.Button[2]->click();
    if (p->state.LogFileName != first)
        GTEST_SKIP() << "the second changed between the two starts";
    Ticks(1);
    auto lines = Lines(ReadAll(first));
    ASSERT_EQ(lines.size(), 2u) << "header and the first line of the second cycle";
    EXPECT_EQ(Fields(lines[1])[0].second, "0");
}

// A busy main thread delivers its ticks late or merged: each one counts the real time
// since the one before, up to the second after which the analyzer drops its load.
TEST_F(CycleLogTest, LateTicksCountTheRealTimeUpToOneSecond) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                  Program::Options{false, logs->path(), [now] { return *now; }});
    Start("Akva", 10, 4);
    RuntimeState& s = p->state;
    s.PackCurrent = 36;  // 36 A move 1 mAh in 0.1 s
    *now += std::chrono::milliseconds(100);
    p->log.Timer2Timer();
    EXPECT_NEAR(s.CapacityMah, 1.0, 1e-5) << "the first tick counts its nominal 100 ms";
    struct {
        int gapMs;
        double mah;
    } cases[] = {{100, 1.0}, {250, 2.5}, {1500, 10.0}, {0, 0.0}};
    for (const auto& c : cases) {
        float before = s.CapacityMah;
        p->measurement.LineArrived();  // a line just before the gap vouches for it
        *now += std::chrono::milliseconds(c.gapMs);
        p->log.Timer2Timer();
        EXPECT_NEAR(s.CapacityMah - before, c.mah, 1e-4) << c.gapMs << " ms after the last tick";
    }
    EXPECT_EQ(s.SampleTicks, 5u) << "the tick count does not follow the clock";
    EXPECT_EQ(s.CycleSeconds, 0u);
}

// Lines stop while a discharge runs (a cable pulled): the current of the last line counts
// for the second after it, when the analyzer drops its load, and no longer; no log line is
// written from it after that second; counting goes on with the next line, and the journal
// says how long went uncounted.
TEST_F(CycleLogTest, NoChargeCountedPastASecondAfterTheLastLine) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                  Program::Options{false, logs->path(), [now] { return *now; }});
    Start("Akva", 10, 4);
    RuntimeState& s = p->state;
    const std::string log = s.LogFileName;
    auto tick = [&](bool line) {
        *now += std::chrono::milliseconds(100);
        if (line)
            p->measurement.LineArrived();
        s.LastLoggedCapacity = -1;  // a log line is due on every tick
        p->log.Timer2Timer();
    };
    s.PackCurrent = 36;  // 1 mAh in 0.1 s
    tick(true);
    const float atLine = s.CapacityMah;
    const size_t linesAtLine = Lines(ReadAll(log)).size();
    for (int i = 0; i < 30; ++i)
        tick(false);
    EXPECT_NEAR(s.CapacityMah - atLine, 10.0, 1e-3) << "the second after the last line only";
    EXPECT_EQ(Lines(ReadAll(log)).size(), linesAtLine + 10) << "lines only within that second";
    const float silent = s.CapacityMah;
    tick(true);  // a line vouches for the time after it came
    tick(false);
    EXPECT_NEAR(s.CapacityMah - silent, 1.0, 1e-3) << "counting goes on with the next line";
    QStringList journal = ReadJournal(QString::fromStdString(log));
    ASSERT_FALSE(journal.isEmpty());
    EXPECT_EQ(journal.last().section(' ', 3),
              "Ёмкость не учтена за 2,1 с: строки измерений не приходили");
}

// Closed and idle, the sampling tick comes every 200 ms and counts two samples, so the
// time stays counted; an open port or a running cycle brings back 100 ms at the next tick.
TEST_F(CycleLogTest, IdleWithThePortClosedTheTickComesHalfAsOften) {
    RuntimeState& s = p->state;
    const QTimer& timer = p->form.Timer2;
    struct {
        PortHandleType port;
        int mode;
        unsigned samples;  // counted by this tick, for the interval that led to it
        int nextMs;
    } steps[] = {
        {ClosedPortHandle, 0, 1, 200},
        {ClosedPortHandle, 0, 2, 200},
        {ClosedPortHandle, 1, 2, 100},
        {ClosedPortHandle, 1, 1, 100},
        {ClosedPortHandle, 0, 1, 200},
        {42, 0, 2, 100},
        {42, 0, 1, 100},
    };
    int step = 0;
    for (const auto& t : steps) {
        s.PortHandle = t.port;
        s.CycleMode = t.mode;
        unsigned before = s.SampleTicks;
        p->log.Timer2Timer();
        EXPECT_EQ(s.SampleTicks - before, t.samples) << "step " << step;
        EXPECT_EQ(timer.interval(), t.nextMs) << "step " << step;
        ++step;
    }
    EXPECT_EQ(s.CycleSeconds, s.SampleTicks / 10);
}

TEST_F(CycleLogTest, NewLogAndJournalFollowTheUsersUmask) {
    // umask, mode of the new log and journal: a new file's rights, as the report's
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {027, 0640}};
    for (auto [mask, expected] : cases) {
        logs = std::make_unique<QTemporaryDir>();
        p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                      Program::Options{false, logs->path()});
        mode_t previous = umask(mask);
        Start("Akva", 10, 4);
        umask(previous);
        QString log = QString::fromStdString(p->state.LogFileName);
        for (const QString& path : {log, QString(log).replace(".log", ".events")}) {
            struct stat info {};
            ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0) << path.toStdString();
            EXPECT_EQ(info.st_mode & 0777, expected) << "umask " << std::oct << mask;
        }
    }
}

// A hostile current during a discharge is refused with its line, so the capacity stays
// finite; and even an infinite capacity gives a defined "Q=", chart label and bar.
TEST_F(CycleLogTest, HostileCurrentNeverMakesTheCapacityInfinite) {
    Start("Akva", 10, 4);
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.61,I=5.00,"));
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.61,I=-1e39,"));
    Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.61,I=-1e300,"));
    Ticks(100);
    EXPECT_NEAR(p->state.CapacityMah, 100 * 5.0 / 36, 0.1);
    for (const auto& line : Lines(ReadAll(p->state.LogFileName))) {
        EXPECT_EQ(line.find("INF"), std::string::npos) << line;
    }

    RuntimeState& s = p->state;
    s.CapacityMah = std::numeric_limits<float>::infinity();
    s.LastChartedCapacity = 0;
    Ticks(1);
    auto fields = Fields(p->log.DataLine().substr(0, p->log.DataLine().size() - 2));
    EXPECT_EQ(fields[0].second.find('-'), std::string::npos) << "Q is never negative";
    EXPECT_FALSE(p->form.Chart3()->SeriesAt(0).Points().back().label.startsWith('-'));
}

// The port closes the log under a paused cycle; resuming goes on in the same file, and
// creates it anew with its header when it has gone meanwhile.
TEST_F(CycleLogTest, ResumeAfterThePortClosedWritesToTheSameFile) {
    Start("Akva", 10, 4);
    const std::string name = p->state.LogFileName;
    p->state.PackCurrent = 5;
    Ticks(150);
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "file removed while the port was closed" : "file kept");
        p->form.Button[5]->click();  // Пауза
        size_t before = Lines(ReadAll(name)).size();
        p->link.PortClose();
        ASSERT_EQ(p->state.LogFileHandle, 0);
        if (removed) {
            ASSERT_TRUE(QFile::remove(QString::fromStdString(name)));
            before = 0;
        }
        Start("Akva", 10, 4);  // the cable back: the model identified twice, then resume
        EXPECT_EQ(Caption(2), "Разряд");
        EXPECT_EQ(p->state.LogFileName, name);
        EXPECT_GT(p->state.LogFileHandle, 0);
        p->state.PackCurrent = 5;
        Ticks(150);
        auto lines = Lines(ReadAll(name));
        ASSERT_GE(lines.size(), before + 2);
        EXPECT_TRUE(lines[0].rfind("Discharging Akva ", 0) == 0) << lines[0];
        EXPECT_EQ(lines[before].rfind("Q=", 0) == 0, before > 0) << lines[before];
    }
}

class FullDiskTest : public CycleLogTest {
  protected:
    // Ticks at 25 A until a line is due and written, or refused.
    void UntilNextLine() {
        p->state.PackCurrent = 25;
        float logged = p->state.LastLoggedCapacity;
        for (int i = 0; i < 100 && p->state.LastLoggedCapacity == logged; ++i)
            Ticks(1);
    }
    QString Panel() const { return p->form.StatusBar1->PanelText(3); }
    QString Plain() const {
        return "LOG-файл: " + QFileInfo(QString::fromStdString(p->state.LogFileName)).fileName();
    }
    // Every line of the log whole, the header first, each data line read back field by field.
    void ExpectWholeLines(size_t atLeast) {
        auto lines = Lines(ReadAll(p->state.LogFileName));
        ASSERT_GE(lines.size(), atLeast);
        EXPECT_TRUE(lines[0].rfind("Discharging Akva ", 0) == 0) << lines[0];
        for (size_t i = 1; i < lines.size(); ++i) {
            auto fields = Fields(lines[i]);
            ASSERT_EQ(fields.size(), 3u + 10 + 4 + 1) << lines[i];
            EXPECT_EQ(fields[0].first, "Q=");
            EXPECT_EQ(fields.back().first, "s=");
        }
    }
};

// A disk that takes only part of a line: nothing of it stays, panel 3 says why, and the
// next line after room came back starts on a line of its own.
TEST_F(FullDiskTest, ShortWriteIsCutBackToTheLastWholeLine) {
    Start("Akva", 10, 4);
    UntilNextLine();
    UntilNextLine();
    qint64 size = QFileInfo(QString::fromStdString(p->state.LogFileName)).size();
    p->diskRoom = 40;
    UntilNextLine();
    EXPECT_EQ(QFileInfo(QString::fromStdString(p->state.LogFileName)).size(), size);
    EXPECT_EQ(Panel(), Plain() + " — не записывается: нет места на диске");
    EXPECT_EQ(*p->diskRoom, 40) << "the cut gives the room back";
    UntilNextLine();
    p->diskRoom.reset();
    UntilNextLine();
    EXPECT_EQ(Panel(), Plain());
    ExpectWholeLines(4);
}

// A fresh start on a full disk: the header is written before the first data line once
// room comes back.
TEST_F(FullDiskTest, HeaderThatFailedAtFirstComesBeforeTheFirstDataLine) {
    p->diskRoom = 0;
    Start("Akva", 10, 4);
    ASSERT_GT(p->state.LogFileHandle, 0);
    EXPECT_EQ(Panel(), Plain() + " — не записывается: нет места на диске");
    UntilNextLine();
    UntilNextLine();
    EXPECT_EQ(ReadAll(p->state.LogFileName), "");
    p->diskRoom = 1000;
    UntilNextLine();
    ExpectWholeLines(2);
    EXPECT_EQ(Panel(), Plain());
}

namespace {

// A tmpfs of a few pages over a folder, for as long as it lives; only where this process
// may mount one.
struct SmallDisk {
    std::string path;
    std::string failure;
    SmallDisk(const QString& folder, int kib) : path(folder.toStdString()) {
        std::string options = "size=" + std::to_string(kib) + "k";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            failure = std::strerror(errno);
    }
    ~SmallDisk() {
        if (failure.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
};

}  // namespace

// The same on a real full disk: the log fills the last free page, the next line is torn
// by the file system and must not stay.
TEST_F(FullDiskTest, SmallTmpfsRunningFull) {
    SmallDisk disk(p->log.Folder(), 64);
    if (!disk.failure.empty())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.failure
                     << "); the write-failure seam covers the same path";
    Start("Akva", 10, 4);
    UntilNextLine();
    QFile filler(QDir(p->log.Folder()).filePath("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray block(4096, 'x');
    while (filler.write(block) > 0) {
    }
    filler.close();
    for (int i = 0; i < 300 && Panel() == Plain(); ++i)
        UntilNextLine();
    EXPECT_EQ(Panel(), Plain() + " — не записывается: нет места на диске");
    ExpectWholeLines(3);
    filler.remove();
    UntilNextLine();
    EXPECT_EQ(Panel(), Plain());
    ExpectWholeLines(4);
}
