#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <functional>

#include "app/user_settings.h"
#include "cycle/cycle_journal.h"
#include "support/helpers.h"
#include "support/program_fixture.h"

namespace {

// A discharge on a Voxy pack whose link is lost and comes back, driven tick by tick: the
// supervisor tick as the timer would run it, a measurement line before each open tick.
class GlitchTest : public ProgramTest {
  protected:
    void StartDischarge(bool box) {
        ASSERT_TRUE(p->form.ResumeAfterGlitchBox);
        p->form.ResumeAfterGlitchBox->setChecked(box);
        PretendPortOpen();
        Identified("Voxy", 14);
        p->form.Button[2]->click();
        ASSERT_EQ(p->state.CycleMode, 1);
        p->state.CapacityMah = 250;
    }
    void Identified(const std::string& model, int pairs, double volts = 15.0,
                    const std::string& tail = "ACC=12.60,I=0.00,") {
        Line(Measurement(model, pairs, 4, volts, tail));
        Line(Measurement(model, pairs, 4, volts, tail));
    }
    // The cable pulled: the port closes and the next tick interrupts the running cycle.
    void Cut() {
        p->link.PortClose();
        p->link.Timer1Timer();
    }
    void ClosedTicks(int n) {
        for (int i = 0; i < n; ++i)
            p->link.Timer1Timer();
    }
    // The cable back: the model identified twice, then a tick.
    void Back(const std::string& model = "Voxy", int pairs = 14, double volts = 15.0,
              const std::string& tail = "ACC=12.60,I=0.00,") {
        PretendPortOpen();
        Identified(model, pairs, volts, tail);
        p->link.Timer1Timer();
    }
    void OpenTicks(int n, const std::string& model = "Voxy", int pairs = 14) {
        for (int i = 0; i < n; ++i) {
            Line(Measurement(model, pairs, 4, 15.0));
            p->link.Timer1Timer();
        }
    }
    bool Interrupted() const { return p->state.CycleMode == 0 && Caption(5) == "Пауза"; }
    QStringList Journal() const {
        return ReadJournal(QString::fromStdString(p->state.LogFileName));
    }
    // The events without their time and capacity, and without the stop limits written
    // after each start and resume.
    QStringList JournalEvents() const {
        QStringList events;
        for (const QString& line : Journal()) {
            if (!line.section(' ', 3).startsWith("Пределы: "))
                events << line.section(' ', 3);
        }
        return events;
    }
    QString Reason() const { return p->form.Label[16]->text(); }
    QString Sent() const { return p->form.Edit[1]->text(); }
};

}  // namespace

// The box on, the link back within five minutes with the same model at rest: the discharge
// goes on in the same log on the tick that sees it, with its capacity, and says so.
TEST_F(GlitchTest, ResumesByItselfWithTheSameModelAtRest) {
    StartDischarge(true);
    const std::string log = p->state.LogFileName;
    Cut();
    ASSERT_TRUE(Interrupted());
    EXPECT_EQ(p->state.LogFileHandle, 0);
    ClosedTicks(150);  // half a minute
    Back();
    EXPECT_EQ(p->state.CycleMode, 1);
    EXPECT_EQ(Sent(), "db0t9") << "the discharge command goes out on the same tick";
    EXPECT_EQ(Caption(2), "Разряд");
    EXPECT_EQ(Caption(5), "Пауза");
    EXPECT_EQ(p->state.LogFileName, log);
    EXPECT_GT(p->state.LogFileHandle, 0) << "the same log, open again";
    EXPECT_EQ(p->state.CapacityMah, 250);
    EXPECT_EQ(JournalEvents(),
              (QStringList{"Начат разряд, ECU Voxy", "Связь потеряна, разряд прерван",
                           "Связь восстановлена, ECU Voxy",
                           "Разряд продолжен после восстановления связи"}));
    EXPECT_TRUE(Journal().last().contains(" Q=250 ")) << Journal().last().toStdString();
}

// The box off (its state at a first start), the cycle stays interrupted as it always did.
TEST_F(GlitchTest, WithTheBoxOffItStaysInterrupted) {
    UserSettings().remove(CycleController::ResumeAfterGlitchKey);
    p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                  Program::Options{false, logs->path(), SteppingClock()});
    EXPECT_FALSE(p->form.ResumeAfterGlitchBox->isChecked()) << "off by default";
    StartDischarge(false);
    Cut();
    Back();
    OpenTicks(400);
    EXPECT_TRUE(Interrupted());
    EXPECT_EQ(Sent(), "sb0t9");
}

// The choice is kept for the next start of the program.
TEST_F(GlitchTest, TheBoxIsKeptBetweenRuns) {
    for (bool on : {true, false}) {
        p->form.ResumeAfterGlitchBox->setChecked(on);
        p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                      Program::Options{false, logs->path(), SteppingClock()});
        EXPECT_EQ(p->form.ResumeAfterGlitchBox->isChecked(), on);
    }
}

// Anything but the same model at rest within five minutes, untouched meanwhile, leaves the
// cycle interrupted; the journal says why where there is a reason to give.
TEST_F(GlitchTest, OtherwiseItStaysInterrupted) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        const char* journalSays;
    };
    const Case cases[] = {
        {"another model", [this] { Back("Akva", 10); }, "Разряд не продолжен: подключён ECU Aqua"},
        {"more than five minutes",
         [this] {
             ClosedTicks(5 * 300 + 1);
             Back();
         },
         "Разряд не продолжен: связь не восстановилась за 5 минут"},
        {"the user pressed «Пауза»",
         [this] {
             p->form.Button[5]->click();
             Back();
         },
         "Пауза: прерванный разряд не продолжится"},
        {"the user pressed «Разряд» before the link was back",
         [this] {
             p->form.Button[2]->click();
             Back();
         },
         "Разряд не продолжен: нажата «Разряд»"},
        {"the box unchecked",
         [this] {
             p->form.ResumeAfterGlitchBox->click();
             Back();
         },
         "Разряд не продолжен: «Продолжать цикл после обрыва связи» выключено"},
        {"a pair above its maximum", [this] { Back("Voxy", 14, 17.3); },
         "Разряд не продолжен: Достигнуто максимальное напряжение на паре 1"},
        {"a fault halted it",
         [this] {
             PretendPortOpen();
             Line("ReversConnection");
             Back();
         },
         "Остановлен: Нет напряжения или обратная полярность ВВБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        StartDischarge(true);
        Cut();
        c.meanwhile();
        OpenTicks(400);
        EXPECT_EQ(p->state.CycleMode, 0);
        EXPECT_FALSE(JournalEvents().join('|').contains("продолжен после"));
        EXPECT_TRUE(JournalEvents().contains(c.journalSays))
            << JournalEvents().join('\n').toStdString();
        // Until the next start the window says why the cycle stands.
        EXPECT_TRUE(Reason().startsWith("Связь потеряна в ") || Reason().startsWith("Достигнуто") ||
                    Reason().startsWith("Нет напряжения"))
            << Reason().toStdString();
        EXPECT_FALSE(Reason().contains("продолжится сам")) << Reason().toStdString();
    }
}

// The reason line after a cut: the time of the last line, the capacity, and what comes.
TEST_F(GlitchTest, TheReasonLineSaysWhyTheCycleStands) {
    StartDischarge(true);
    Cut();
    EXPECT_TRUE(QRegularExpression("^Связь потеряна в \\d\\d:\\d\\d:\\d\\d при Q=250 мАч; разряд "
                                   "продолжится сам, если она вернётся до \\d\\d:\\d\\d:\\d\\d$")
                    .match(Reason())
                    .hasMatch())
        << Reason().toStdString();
    Back("Akva", 10);
    OpenTicks(2, "Akva", 10);
    EXPECT_EQ(Reason().section("; ", 1), "разряд не продолжен: подключён ECU Aqua");
    SetUp();
    StartDischarge(false);
    Cut();
    EXPECT_EQ(Reason().section("; ", 1),
              "разряд не продолжен: «Продолжать цикл после обрыва связи» выключено");
    p->form.Button[5]->click();
    p->form.Button[5]->click();
    PretendPortOpen();
    Identified("Voxy", 14);
    p->form.Button[2]->click();
    EXPECT_EQ(Reason(), "") << "a new start clears it";
}

// Values left from a link that has just gone silent do not resume: the minute's slot opens
// while the lines have stopped (the cable out again before the watchdog closes the port);
// lines that arrive again do.
TEST_F(GlitchTest, ResumesOnlyOnLinesArrivingNow) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    p = std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                  Program::Options{false, logs->path(), [now] { return *now; }});
    auto tick = [&](bool line) {
        if (line)
            Line(Measurement("Voxy", 14, 4, 15.0));
        *now += std::chrono::milliseconds(200);
        p->link.Timer1Timer();
    };
    StartDischarge(true);
    Cut();
    Back();
    ASSERT_EQ(p->state.CycleMode, 1) << "the first comeback resumes";
    Cut();
    ClosedTicks(5);
    Back();
    ASSERT_TRUE(Interrupted()) << "within the minute";
    // The minute's slot opens 23 ticks after the lines stop; the watchdog would close the
    // port after 26.
    for (int i = 0; i < 270; ++i)
        tick(true);
    ASSERT_TRUE(Interrupted());
    for (int i = 0; i < 24; ++i)
        tick(false);
    EXPECT_TRUE(Interrupted()) << "the slot opened on a silent link";
    EXPECT_GT(p->state.PortHandle, 0) << "before the watchdog closed the port";
    tick(true);
    tick(true);
    EXPECT_EQ(p->state.CycleMode, 1) << "lines arriving again";
    EXPECT_EQ(JournalEvents()
                  .filter(QRegularExpression("^Разряд продолжится в \\d\\d:\\d\\d:\\d\\d: "
                                             "не чаще раза в минуту$"))
                  .size(),
              1)
        << JournalEvents().join('\n').toStdString();
}

// The current still flowing when the link is back: the resume waits for it to settle.
TEST_F(GlitchTest, WaitsForThePackAtRest) {
    StartDischarge(true);
    Cut();
    Back("Voxy", 14, 15.0, "ACC=12.60,I=5.00,");
    EXPECT_TRUE(Interrupted());
    OpenTicks(1);
    EXPECT_EQ(p->state.CycleMode, 1);
}

// A link that comes and goes every five seconds for two minutes: one resume per comeback
// at most, and never two within a minute.
TEST_F(GlitchTest, FlappingLinkResumesAtMostOnceAMinute) {
    StartDischarge(true);
    std::vector<int> resumedAt;
    int tick = 0;
    while (tick < 600) {
        Cut();
        ClosedTicks(9);
        Back();
        tick += 11;
        for (int i = 0; i < 14; ++i, ++tick) {
            if (p->state.CycleMode == 1 && (resumedAt.empty() || resumedAt.back() < tick - 14))
                resumedAt.push_back(tick);
            OpenTicks(1);
        }
    }
    RecordProperty("resumes", static_cast<int>(resumedAt.size()));
    ASSERT_GE(resumedAt.size(), 2u) << "a resume after the first comeback and after a minute";
    EXPECT_LE(resumedAt.size(), 3u);
    for (size_t i = 1; i < resumedAt.size(); ++i)
        EXPECT_GE(resumedAt[i] - resumedAt[i - 1], 300) << "ticks between resumes " << i;
    EXPECT_EQ(static_cast<size_t>(JournalEvents().filter("продолжен после").size()),
              resumedAt.size());
}

class EarlierGlitchTest : public GlitchTest {
  protected:
    void SetUp() override {
        edition = Edition::Earlier;
        GlitchTest::SetUp();
    }
};

// The earlier build has no box, no journal and no resume.
TEST_F(EarlierGlitchTest, NoBoxNoJournalNoResume) {
    EXPECT_EQ(p->form.ResumeAfterGlitchBox, nullptr);
    EXPECT_EQ(p->form.JournalButton, nullptr);
    UserSettings().setValue(CycleController::ResumeAfterGlitchKey, true);
    PretendPortOpen();
    Identified("Voxy", 14);
    p->form.Button[2]->click();
    Cut();
    Back();
    OpenTicks(10);
    EXPECT_TRUE(Interrupted());
    EXPECT_FALSE(QFile::exists(JournalPathOf(QString::fromStdString(p->state.LogFileName))));
    UserSettings().remove(CycleController::ResumeAfterGlitchKey);
}
