#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "book/bench_report.h"
#include "book/store_thread.h"

namespace {

using book::BenchInput;

// A Prius of four pairs on an open port, between cycles, with a pack chosen and the last
// cycle's pack still named.
BenchInput Idle() {
    BenchInput in;
    in.host = "bench-1";
    in.caption = "Анализатор высоковольтных батарей";
    in.port = "/dev/ttyUSB0";
    in.model = "Prius";
    in.qMah = 1234.9;
    in.cycleSeconds = 77;
    in.pairVolts = {13.4, 12.8754, 13.1, 13.3};
    in.chosenPack = "Следующий";
    in.cyclePack = "А123ВС";
    in.lastEvent = "17.12 09:00:00 Стоп";
    return in;
}

// What the office reads of each state the window can be in.
TEST(BenchReport, EachStateOfTheWindowInTheOfficesWords) {
    struct Case {
        const char* what;
        std::function<void(BenchInput&)> set;
        QString state;
        std::optional<double> qMah;
        std::optional<qint64> seconds;
        std::optional<int> weakestPair;
        QString pack;
    };
    const Case cases[] = {
        {"idle", [](BenchInput&) {}, "простой", {}, {}, 2, "Следующий"},
        {"idle with a device's message",
         [](BenchInput& in) { in.message = "Нет нагрузки"; },
         "простой: Нет нагрузки",
         {},
         {},
         2,
         "Следующий"},
        {"idle, port closed",
         [](BenchInput& in) { in.linkUp = false; },
         "простой: нет связи",
         {},
         {},
         {},
         "Следующий"},
        {"discharge",
         [](BenchInput& in) {
             in.cycleMode = 1;
             in.pauseButton = true;
         },
         "разряд", 1234, 77, 2, "А123ВС"},
        {"charge",
         [](BenchInput& in) {
             in.cycleMode = 2;
             in.pauseButton = true;
         },
         "заряд", 1234, 77, 2, "А123ВС"},
        {"paused by the user",
         [](BenchInput& in) { in.resumable = true; },
         "пауза",
         1234,
         {},
         2,
         "А123ВС"},
        {"halted by a stop condition",
         [](BenchInput& in) {
             in.resumable = true;
             in.message = "Напряжение пары 2 ниже 11,2 В ";
         },
         "остановлен: Напряжение пары 2 ниже 11,2 В",
         1234,
         {},
         2,
         "А123ВС"},
        {"port gone under a running discharge, before its tick",
         [](BenchInput& in) {
             in.cycleMode = 1;
             in.pauseButton = true;
             in.linkUp = false;
         },
         "прерван: связь потеряна",
         1234,
         77,
         {},
         "А123ВС"},
        {"cut off, port still closed",
         [](BenchInput& in) {
             in.pauseButton = true;
             in.linkUp = false;
         },
         "прерван: связь потеряна",
         1234,
         {},
         {},
         "А123ВС"},
        {"cut off, port back, waiting for its resume",
         [](BenchInput& in) { in.pauseButton = true; },
         "прерван: связь потеряна",
         1234,
         {},
         2,
         "А123ВС"},
        {"no ECU connected",
         [](BenchInput& in) { in.model.clear(); },
         "простой",
         {},
         {},
         {},
         "Следующий"},
        {"no measurement yet",
         [](BenchInput& in) { in.pairVolts.assign(4, 0); },
         "простой",
         {},
         {},
         {},
         "Следующий"},
        {"a pair at zero is the weakest",
         [](BenchInput& in) { in.pairVolts[3] = 0; },
         "простой",
         {},
         {},
         4,
         "Следующий"},
        {"negative charge reads zero",
         [](BenchInput& in) {
             in.cycleMode = 2;
             in.qMah = -3;
         },
         "заряд", 0, 77, 2, "А123ВС"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BenchInput in = Idle();
        c.set(in);
        const book::Bench bench = book::BenchRow(in);
        EXPECT_EQ(bench.state, c.state);
        EXPECT_EQ(bench.qMah, c.qMah);
        EXPECT_EQ(bench.secondsUnderCurrent, c.seconds);
        EXPECT_EQ(bench.weakestPair, c.weakestPair);
        if (c.weakestPair)
            EXPECT_DOUBLE_EQ(*bench.weakestVolts,
                             in.pairVolts[*c.weakestPair - 1] == 0 ? 0 : 12.875);
        else
            EXPECT_FALSE(bench.weakestVolts);
        EXPECT_EQ(bench.packLabel, c.pack);
        EXPECT_EQ(bench.port, "/dev/ttyUSB0");
        EXPECT_EQ(bench.model, in.model);
        EXPECT_EQ(bench.lastEvent, "17.12 09:00:00 Стоп");
        EXPECT_EQ(bench.name, "bench-1");
    }
}

// Two programs on one computer are told apart by the number their captions end with.
TEST(BenchReport, NameIsTheComputersAndTheWindowsNumber) {
    const struct {
        QString host;
        QString caption;
        QString name;
    } cases[] = {
        {"bench-1", "Анализатор высоковольтных батарей", "bench-1"},
        {"bench-1", "Анализатор высоковольтных батарей № 2", "bench-1 № 2"},
        {"bench-1", "Анализатор высоковольтных батарей № Бокс № 3", "bench-1 № Бокс № 3"},
        {" ", "Анализатор высоковольтных батарей № 4", "компьютер без имени № 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(book::BenchName(c.host, c.caption), c.name) << c.caption.toStdString();
}

// A book that cannot keep up loses the older rows, never piles them up: while one job
// runs, each new one takes the waiting one's place, and the latest runs once it is free.
TEST(StoreThread, LatestJobWinsWhileOneRuns) {
    QTemporaryDir dir;
    book::StoreThread thread(dir.filePath("book.sqlite"), 1000, {});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> running;
    std::vector<int> ran;  // written by the thread's jobs, read once it is idle
    thread.Post([&](book::Store& store) {
        EXPECT_TRUE(store.writable()) << store.message().toStdString();
        ran.push_back(0);
        running.set_value();
        released.wait();
    });
    running.get_future().wait();
    for (int job = 1; job <= 100; ++job)
        thread.Post([&ran, job](book::Store&) { ran.push_back(job); });
    release.set_value();
    thread.Flush();
    EXPECT_EQ(ran, (std::vector<int>{0, 100}));
}

}  // namespace
