// A discharge left running while the link glitches: the simulator killed and started again
// on the same port path, as a USB adapter that drops out for a moment.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cycle/cycle_journal.h"
#include "support/helpers.h"
#include "support/pull_bench.h"

namespace {

struct GlitchBench : PullBench {
    explicit GlitchBench(bool resume) { program->form.ResumeAfterGlitchBox->setChecked(resume); }
    void StartDischarge() {
        ASSERT_TRUE(Ready());
        program->form.Button[2]->click();
        ASSERT_EQ(program->state.CycleMode, 1);
    }
    // The cable out for a moment: the link is lost, and then identified anew.
    void Glitch(const std::string& model = "Prius") {
        PortHandleType port = program->state.PortHandle;
        Pull();
        WaitUntil([] { return false; }, 500);
        Plug(model);
        ASSERT_TRUE(Ready(port, ReconnectLimitMs)) << "not connected again";
    }
    // The journal's events, without the stop limits written after each start and resume.
    QStringList Events() const {
        QStringList events;
        for (const QString& line :
             ReadJournal(QString::fromStdString(program->state.LogFileName))) {
            if (!line.section(' ', 3).startsWith("Пределы: "))
                events << line.section(' ', 3);
        }
        return events;
    }
    std::vector<std::string> Log() const {
        return FileLines(QString::fromStdString(program->state.LogFileName));
    }
    static long Q(const std::string& line) { return std::stol(line.substr(2)); }
};

// The charge the analyzer moved, from the commands it received (times in ms): its load is
// on from a discharge command "db<fan>t<duty>" (5 A at full duty) until the next other
// command, and for at most a second after the last one, when it drops the load itself.
double MovedMah(const std::vector<std::pair<long, std::string>>& received) {
    double mah = 0;
    std::optional<std::pair<long, double>> load;  // since when, and the amperes
    auto end = [&](long at) {
        if (load)
            mah += load->second * std::min(at - load->first, 1000L) / 3600.0;
        load.reset();
    };
    for (const auto& [ms, text] : received) {
        end(ms);
        if (text.size() >= 5 && text.rfind("db", 0) == 0 && text[3] == 't')
            load = {ms, 5.0 * (text[4] - '0' + 1) / 10};
    }
    if (load)
        end(load->first + 1000);
    return mah;
}

// Seconds the capacity run flaps for: VANDREL_FLAP_SECONDS (the quarter-hour run of
// `make flap-soak`), two minutes and ten seconds in the suite.
int FlapSeconds() {
    const char* given = std::getenv("VANDREL_FLAP_SECONDS");
    return given ? std::max(60, std::atoi(given)) : 130;
}

}  // namespace

// With the box on the discharge goes on by itself in the same log, its capacity growing
// on from where it was, and the journal tells the night.
TEST(GlitchEndToEnd, DischargeResumesByItselfInTheSameLog) {
    GlitchBench b(true);
    b.StartDischarge();
    const std::string log = b.program->state.LogFileName;
    ASSERT_TRUE(WaitUntil([&] { return b.Log().size() >= 3; }, 15000)) << "two data lines";
    const long before = GlitchBench::Q(b.Log().back());
    b.Glitch();
    ASSERT_TRUE(WaitUntil([&] { return b.program->state.CycleMode == 1; }, 3000))
        << "not resumed: " << b.Events().join(" | ").toStdString();
    EXPECT_EQ(b.program->state.LogFileName, log);
    const size_t lines = b.Log().size();
    ASSERT_TRUE(WaitUntil([&] { return b.Log().size() > lines; }, 15000)) << "no line after";
    auto all = b.Log();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.rfind("Discharging ", 0) == 0; }),
              1)
        << "one header";
    for (size_t i = 2; i < all.size(); ++i)
        EXPECT_GE(GlitchBench::Q(all[i]), GlitchBench::Q(all[i - 1])) << "line " << i;
    EXPECT_GE(GlitchBench::Q(all.back()), before + 10);
    ExpectWholeLog(QString::fromStdString(log));
    QStringList events = b.Events();
    // The seconds between the last line and the watchdog's close went uncounted.
    ASSERT_GE(events.size(), 3);
    EXPECT_TRUE(
        QRegularExpression("^Ёмкость не учтена за \\d,\\d с: строки измерений не приходили$")
            .match(events.takeAt(2))
            .hasMatch())
        << b.Events().join(" | ").toStdString();
    EXPECT_EQ(events, (QStringList{"Начат разряд, ECU Prius", "Связь потеряна, разряд прерван",
                                   "Связь восстановлена, ECU Prius",
                                   "Разряд продолжен после восстановления связи"}));
}

// With the box off, or with another pack after the comeback, the discharge stays
// interrupted: the analyzer is told to stop.
TEST(GlitchEndToEnd, BoxOffOrAnotherModelStaysInterrupted) {
    struct Case {
        bool box;
        const char* model;
    } cases[] = {{false, "Prius"}, {true, "Voxy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box ? "box on, " : "box off, ") + c.model);
        GlitchBench b(c.box);
        b.StartDischarge();
        b.Glitch(c.model);
        long back = b.sim->ReceivedStartingWith("").empty()
                        ? 0
                        : b.sim->ReceivedStartingWith("").back().first;
        ASSERT_TRUE(WaitUntil(
            [&] {
                auto stops = b.sim->ReceivedStartingWith("sb");
                return stops.size() >= 10 && stops.back().first > back + 1500;
            },
            5000));
        EXPECT_TRUE(b.sim->ReceivedStartingWith("db").empty());
        EXPECT_EQ(b.program->state.CycleMode, 0);
        EXPECT_EQ(b.Caption(5), "Пауза") << "interrupted";
        if (c.box) {
            EXPECT_EQ(b.Events().last(), "Разряд не продолжен: подключён ECU Voxy");
        }
    }
}

// The cable in and out every five seconds for two minutes: at most one resume a minute, and
// threads and memory where they were after the first glitches.
TEST(GlitchEndToEnd, FlappingLinkForTwoMinutes) {
    GlitchBench b(true);
    b.StartDischarge();
    size_t threads = 0;
    [[maybe_unused]] long memory = 0;
    QElapsedTimer flapping;
    flapping.start();
    for (int flap = 1; flapping.elapsed() < 120000; ++flap) {
        b.Pull();
        b.Plug();
        WaitUntil([] { return false; }, 5000);
        if (flap == 4) {
            threads = Count("/proc/self/task");
            memory = ResidentKib();
        }
    }
    QStringList events = b.Events();
    const auto resumes = events.filter("продолжен после").size();
    RecordProperty("resumes", static_cast<int>(resumes));
    RecordProperty("losses", static_cast<int>(events.filter("Связь потеряна").size()));
    EXPECT_LE(resumes, 3) << "one a minute at most, in two minutes: "
                          << events.join(" | ").toStdString();
    EXPECT_GE(events.filter("Связь потеряна").size(), 5) << "the link did come and go";
    EXPECT_LE(Count("/proc/self/task"), threads + 1) << "threads after 4 glitches and at the end";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentKib() - memory, 8 * 1024) << "memory after 4 glitches and at the end";
#endif
}

// The cable pulled for a second and a half about once a minute, each comeback resumed: the
// capacity the program counts matches the charge the analyzer moved within 2 %. Before,
// the tick went on counting the last current for the 5 s until the port was closed.
TEST(GlitchEndToEnd, CapacityMatchesTheChargeMovedWhileFlapping) {
    GlitchBench b(true);
    b.StartDischarge();
    const int seconds = FlapSeconds();
    double moved = 0;
    int cuts = 0;
    QElapsedTimer run;
    run.start();
    for (;;) {
        const qint64 left = seconds * 1000LL - run.elapsed();
        if (left <= 0)
            break;
        WaitUntil([] { return false; }, static_cast<int>(std::min<qint64>(60000, left)));
        if (run.elapsed() >= seconds * 1000LL)
            break;
        const PortHandleType port = b.program->state.PortHandle;
        moved += MovedMah(b.sim->ReceivedStartingWith(""));
        b.Pull();
        WaitUntil([] { return false; }, 1500);
        b.Plug();
        ++cuts;
        ASSERT_TRUE(b.Ready(port, ReconnectLimitMs)) << "not connected again";
        ASSERT_TRUE(WaitUntil([&] { return b.program->state.CycleMode == 1; }, 5000))
            << "not resumed: " << b.Events().join(" | ").toStdString();
    }
    b.program->form.Button[5]->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto all = b.sim->ReceivedStartingWith("");
            return !all.empty() && all.back().second.rfind("sb", 0) == 0;
        },
        3000))
        << "the analyzer told to stop";
    moved += MovedMah(b.sim->ReceivedStartingWith(""));
    const double counted = b.program->state.CapacityMah;
    // What the tick used to add on top: the last current over the time no line vouched for.
    double uncountedSeconds = 0;
    for (const QString& event : b.Events().filter("Ёмкость не учтена за "))
        uncountedSeconds += event.section(' ', 4, 4).replace(',', '.').toDouble();
    RecordProperty("cuts", cuts);
    RecordProperty("moved_mAh", QString::number(moved, 'f', 1).toStdString());
    RecordProperty("counted_mAh", QString::number(counted, 'f', 1).toStdString());
    const double before = counted + 5.0 * uncountedSeconds / 3.6;
    std::printf(
        "flapping %d s, %d cuts: counted %.1f mAh, moved %.1f mAh (%+.2f %%); %.1f s not "
        "counted, which the tick used to count at 5 A: %.1f mAh (%+.2f %%)\n",
        seconds, cuts, counted, moved, 100 * (counted - moved) / moved, uncountedSeconds, before,
        100 * (before - moved) / moved);
    EXPECT_GE(cuts, 2);
    EXPECT_NEAR(counted, moved, 0.02 * moved);
}
