#include <gtest/gtest.h>

#include <QFileInfo>

#include "report/report_log.h"
#include "support/program_fixture.h"
#include "support/report_fixture.h"
#include "support/sim_bench.h"

namespace {

class LiveResistanceTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The clock is hooked up before any line arrives, since every AquaLine advances now. The
        // two zero-current lines put the pack at rest before a test presses a start button.
        p->resistance.clock = [this] { return now; };
        PretendPortOpen();
        AquaLine(0, 0);
        AquaLine(0, 0);
    }
    // An Aqua line 200 ms after the last: the pairs at 14,5 V less `drop` per ampere
    // (pair 7 less `weakDrop`), the current `amps`.
    void AquaLine(double amps, double drop = 0.06, double weakDrop = 0.15) {
        now += std::chrono::milliseconds(200);
        std::string line = "Akva ";
        // At 5 A a pair reads 14.5 − 0.3 = 14.20 V, and pair 7 reads 14.5 − 0.75 = 13.75 V,
        // printed with two decimals and a point.
        for (int k = 1; k <= 10; ++k)
            line += "V" + std::to_string(k) + "=" +
                    Fixed(14.5 - amps * (k == 7 ? weakDrop : drop), 2, '.') + ",";
        line += "T1=25.0,T2=25.0,T3=25.0,T4=25.0,ACC=12.60,I=" + Fixed(amps, 2, '.') + ",";
        Line(line);
    }
    std::vector<std::string> IrLines() const {
        // The .ir file is derived from the cycle log's name through SiblingPath, so it follows
        // whatever log the cycle is writing.
        return FileLines(report::SiblingPath(QString::fromStdString(p->state.LogFileName), ".ir"));
    }
    // Latest is indexed by pair number, so index 1 is the first pair; slot 0 is never read.
    bool Measured() const { return p->resistance.Latest()[1].has_value(); }

    std::chrono::steady_clock::time_point now{};
};

TEST_F(LiveResistanceTest, TheStepAtAStartGivesEachPairsResistance) {
    p->form.Button[2]->click();
    AquaLine(0);  // the analyzer has not applied its load yet
    // The step counts only after the current has held steady for a second. Five 5 A lines span 0
    // to 800 ms and measure nothing; the sixth, at 1000 ms, does.
    for (int i = 0; i < 5; ++i) {
        AquaLine(5);
        EXPECT_FALSE(Measured()) << "settled for " << i * 200 << " ms only";
    }
    AquaLine(5);
    ASSERT_TRUE(Measured()) << "a second at 5 A";
    // Resistance is voltage drop over current step: 0.3 V / 5 A = 60 mΩ, and 0.75 V / 5 A = 150 mΩ
    // for pair 7.
    for (int k = 1; k <= 10; ++k)
        EXPECT_NEAR(*p->resistance.Latest()[k], k == 7 ? 150 : 60, 0.5) << k;
    // A 10-pair pack leaves slot 11 empty.
    EXPECT_FALSE(p->resistance.Latest()[11].has_value());
    std::vector<std::string> lines = IrLines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], Local("1=60,0"));
    EXPECT_EQ(lines[6], Local("7=150,0"));
    QString tip = p->form.Chart1()->toolTip();
    EXPECT_TRUE(tip.startsWith("Внутреннее сопротивление пар, мОм (ступень тока " + LocalQ("5,0") +
                               " A в "))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(LocalQ("\n7: 150,0\n"))) << tip.toStdString();

    // Later lines of the cycle measure nothing more; a resume measures its own step.
    AquaLine(5, 0.07);
    AquaLine(5, 0.07);
    EXPECT_NEAR(*p->resistance.Latest()[1], 60, 0.5);
    // Pause, then resume after a 0 A line so the resume sees a fresh step. Pair 7's steeper 0.2
    // V/A gives 200 mΩ, proving the value comes from the new step, and the file grows by another
    // ten lines.
    p->form.Button[5]->click();
    AquaLine(0, 0.06, 0.2);
    p->form.Button[2]->click();
    for (int i = 0; i < 6; ++i)
        AquaLine(5, 0.06, 0.2);
    EXPECT_NEAR(*p->resistance.Latest()[7], 200, 0.5);
    EXPECT_EQ(IrLines().size(), 20u) << "one line per pair per step";
}

TEST_F(LiveResistanceTest, ACurrentThatWandersOrAPauseMeasuresNothingYet) {
    p->form.Button[2]->click();
    const double amps[] = {5, 5, 4, 5, 5, 5, 5, 5};  // 4 A is 20 % off: settling starts again
    for (double a : amps)
        AquaLine(a);
    // The 4 A line and the return to 5 A restart settling, so the five 5 A lines after the jump
    // cover only 800 ms; the next line completes the second.
    EXPECT_FALSE(Measured());
    AquaLine(5);
    EXPECT_TRUE(Measured()) << "a second after the last jump";

    // Resuming straight away, the next line shows no rise from idle, so there is no step to
    // measure. Paused again, idle lines add nothing either.
    p->form.Button[5]->click();
    p->form.Button[2]->click();
    AquaLine(5, 0.1);  // no rise: the load was still on
    p->form.Button[5]->click();
    for (int i = 0; i < 8; ++i)
        AquaLine(0);
    EXPECT_EQ(IrLines().size(), 10u) << "the paused cycle measured nothing";
}

TEST_F(LiveResistanceTest, NoLogNoFileButStillTheTooltip) {
    p->form.Button[4]->click();
    p->log.CloseCycleLog();  // as when the log could not be written
    for (int i = 0; i < 7; ++i)
        AquaLine(2.5);
    ASSERT_TRUE(Measured()) << "a charge's step";
    // Pair 7's 0.375 V drop is printed with two decimals, so the result can be a few mΩ off 150;
    // hence the wider tolerance.
    EXPECT_NEAR(*p->resistance.Latest()[7], 150, 3) << "10 mV in 2,5 A";
    EXPECT_TRUE(IrLines().empty());
    EXPECT_TRUE(p->form.Chart1()->toolTip().contains("7: "));
}

TEST_F(LiveResistanceTest, AFullDiskLeavesNoPartOfAStep) {
    p->form.Button[2]->click();
    p->diskRoom = 20;  // two lines of "k=60,0" and CR LF, not the step's ten
    for (int i = 0; i < 6; ++i)
        AquaLine(5);
    ASSERT_TRUE(Measured());
    // When the whole step does not fit, nothing of it is written, and the tooltip ends with the
    // reason instead.
    EXPECT_EQ(IrLines(), std::vector<std::string>{}) << "a step with some pairs only misleads";
    EXPECT_TRUE(p->form.Chart1()->toolTip().endsWith("В файл .ir не записано: нет места на диске"))
        << p->form.Chart1()->toolTip().toStdString();
}

}  // namespace
