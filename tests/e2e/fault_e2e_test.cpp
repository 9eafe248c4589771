#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <random>

#include <signal.h>
#include <unistd.h>

#include "app/program.h"
#include "support/helpers.h"
#include "support/pull_bench.h"
#include "support/sim_bench.h"

// Twenty pulls at random moments, during discharges, floods and idle time: each time the
// link is back within 7 s (10 s in the sanitizer build), and descriptors, threads and memory stay
// where they were.
TEST(FaultEndToEnd, TwentyCablePullsAtRandomMoments) {
    PullBench b;
    ASSERT_TRUE(b.Ready());
    std::mt19937 random(13);
    size_t fds = 0, threads = 0;
    [[maybe_unused]] long memory = 0;
    for (int pull = 1; pull <= 20; ++pull) {
        SCOPED_TRACE("pull " + std::to_string(pull));
        switch (random() % 3) {
            case 0:
                if (b.Caption(2) == "Разряд")
                    b.program->form.Button[2]->click();
                break;
            case 1:
                b.sim->Control("flood 3");
                break;
            default:
                break;
        }
        WaitUntil([] { return false; }, static_cast<int>(random() % 1500));
        PortHandleType port = b.program->state.PortHandle;
        b.Pull();
        QElapsedTimer sincePull;
        sincePull.start();
        WaitUntil([] { return false; }, static_cast<int>(random() % 1000));
        b.Plug();
        ASSERT_TRUE(b.Ready(port, ReconnectLimitMs - static_cast<int>(sincePull.elapsed())))
            << "not back within " << ReconnectLimitMs << " ms of the pull";
        RecordProperty("reconnect_ms_" + std::to_string(pull),
                       static_cast<int>(sincePull.elapsed()));
        if (pull == 5) {
            fds = Count("/proc/self/fd");
            threads = Count("/proc/self/task");
            memory = ResidentKib();
        }
    }
    EXPECT_LE(Count("/proc/self/fd"), fds) << "descriptors after 5 pulls and after 20";
    EXPECT_LE(Count("/proc/self/task"), threads) << "threads after 5 pulls and after 20";
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer build holds freed memory back on purpose; only the normal build says.
    EXPECT_LT(ResidentKib() - memory, 8 * 1024) << "memory after 5 pulls and after 20";
#endif
}

// A paused discharge, the cable pulled and plugged back, "Продолжить разряд": the lines
// of the resumed cycle land in the same file.
TEST(FaultEndToEnd, ResumedCycleAfterAPullWritesToTheSameFile) {
    PullBench b;
    ASSERT_TRUE(b.Ready());
    b.program->form.Button[2]->click();
    ASSERT_TRUE(WaitUntil([&] { return b.LogLines() >= 2; }, 3000)) << "header and Q=0";
    const std::string name = b.program->state.LogFileName;
    b.program->form.Button[5]->click();
    ASSERT_EQ(b.Caption(2), "Продолжить разряд");
    PortHandleType port = b.program->state.PortHandle;
    b.Pull();
    ASSERT_TRUE(WaitUntil([&] { return b.program->state.LogFileHandle == 0; }, 7000))
        << "the port close closes the log";
    b.Plug();
    ASSERT_TRUE(b.Ready(port));
    size_t before = b.LogLines();
    b.program->form.Button[2]->click();
    ASSERT_EQ(b.program->state.CycleMode, 1);
    EXPECT_EQ(b.program->state.LogFileName, name);
    EXPECT_GT(b.program->state.LogFileHandle, 0);
    ASSERT_TRUE(WaitUntil([&] { return b.LogLines() > before; }, 12000))
        << "a line after 10 more mAh";
    EXPECT_EQ(QDir(b.folder.filePath("logs")).entryList({"*.log"}).size(), 1)
        << "one cycle, one file";
    ExpectWholeLog(QString::fromStdString(name));
}

// A disk that runs full during a real discharge and gets room again.
TEST(FaultEndToEnd, FullDiskDuringADischarge) {
    PullBench b;
    ASSERT_TRUE(b.Ready());
    b.program->diskRoom = 0;
    b.program->form.Button[2]->click();
    const QString plain =
        "LOG-файл: " + QFileInfo(QString::fromStdString(b.program->state.LogFileName)).fileName();
    EXPECT_EQ(b.Panel3(), plain + " — не записывается: нет места на диске");
    EXPECT_EQ(QFileInfo(QString::fromStdString(b.program->state.LogFileName)).size(), 0);
    b.program->diskRoom = 170;  // room for the header and part of a line
    ASSERT_TRUE(WaitUntil([&] { return b.LogLines() >= 1; }, 12000));
    b.program->diskRoom.reset();
    ASSERT_TRUE(WaitUntil([&] { return b.LogLines() >= 2; }, 12000));
    EXPECT_EQ(b.Panel3(), plain);
    ExpectWholeLog(QString::fromStdString(b.program->state.LogFileName));
}

// A program killed with SIGKILL while it writes its log, twenty times at random moments:
// every log it leaves is whole to its last line.
TEST(FaultEndToEnd, KillNineDuringLoggingLeavesWholeLines) {
    std::mt19937 random(9);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QTemporaryDir logs;
        QProcess child;
        child.start(VANDREL_LOGGING_CHILD_PATH, {logs.path()});
        ASSERT_TRUE(child.waitForStarted(5000));
        ASSERT_TRUE(child.waitForReadyRead(15000)) << "the child starts its discharge";
        WaitUntil([] { return false; }, 20 + static_cast<int>(random() % 300));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        QStringList found = QDir(logs.path()).entryList({"*.log"});
        ASSERT_EQ(found.size(), 1);
        ExpectWholeLog(QDir(logs.path()).filePath(found[0]));
    }
}
