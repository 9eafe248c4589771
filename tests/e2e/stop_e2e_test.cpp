#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/program.h"
#include "support/helpers.h"
#include "support/message_catcher.h"
#include "support/sim_bench.h"

using Bench = SimBench;

TEST(StopEndToEnd, DischargeHaltsAtItsCapacityLimitAndTheLogFollows) {
    Bench b;
    ASSERT_TRUE(b.Ready());
    b.program.form.Edit[4]->setText("10");
    ASSERT_EQ(b.program.state.DischargeLimitMah, 10);
    b.program.form.Button[2]->click();
    ASSERT_EQ(b.program.state.CycleMode, 1);
    ASSERT_TRUE(
        WaitUntil([&] { return b.Message() == "Достигнут установленный лимит разряда"; }, 15000));
    EXPECT_EQ(b.program.form.Button[2]->text(), "Продолжить разряд");
    EXPECT_GE(b.program.state.CapacityMah, 10);
    std::string name = b.program.state.LogFileName;
    auto lines = b.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Discharging Prius ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Q=0 I=", 0), 0u) << lines[1];
    EXPECT_EQ(QDir(b.logs.path()).entryList({"DC *.log"}).size(), 1);

    // A line follows each 10 mAh moved since the last line written. Whether the line at the
    // limit was written before the halt is a race between the sampling tick and the halting
    // line, so the resumed discharge's first line falls due 10 mAh after whichever line was
    // last (7.2 s at 5 A): the new limit lies well beyond, so that no halt comes first, and
    // the wait follows the charge moved rather than the clock.
    b.program.form.Edit[4]->setText("40");
    size_t beforeResume = lines.size();
    const float lastWritten = b.program.state.LastLoggedCapacity;
    b.program.form.Button[2]->click();
    EXPECT_EQ(b.program.state.CycleMode, 1);
    EXPECT_EQ(b.program.state.LogFileName, name) << "a resume continues the same file";
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.CapacityMah - lastWritten >= 10; }, 30000))
        << "the resumed discharge moves charge";
    EXPECT_TRUE(WaitUntil([&] { return b.LogLines().size() > beforeResume; }, 3000))
        << "the line due 10 mAh after the last";
    EXPECT_EQ(b.program.state.CycleMode, 1) << "still short of the new limit";
    b.program.form.Button[5]->click();
    b.program.form.Button[5]->click();
    EXPECT_EQ(b.program.state.LogFileHandle, 0) << "Стоп closes the log";
    size_t closed = b.LogLines().size();
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(b.LogLines().size(), closed);
    EXPECT_EQ(QDir(b.logs.path()).entryList({"DC *.log"}).size(), 1);
}

TEST(StopEndToEnd, WeakPairAtTheMinimumHaltsNamingIt) {
    Bench b({"--soc", "0.3", "--weak-pair", "3"});
    ASSERT_TRUE(b.Ready());
    b.program.form.Edit[3]->setText(LocalQ("13,5"));
    ASSERT_FLOAT_EQ(b.program.state.MinPairVoltage, 13.5f);
    b.program.form.Button[2]->click();
    ASSERT_TRUE(WaitUntil([&] { return !b.Message().isEmpty(); }, 5000));
    EXPECT_EQ(b.Message(), "Достигнуто минимальное напряжение на паре 3");
    EXPECT_EQ(b.program.state.CycleMode, 0);
}

TEST(StopEndToEnd, ModelChoiceIsSentTwiceWithCrLf) {
    MessageCatcher boxes;
    Bench b({"--model", "Sai"});
    ASSERT_TRUE(b.Ready());
    EXPECT_FALSE(b.program.form.ComboBox[3]->isHidden());
    b.program.form.ComboBox[3]->setCurrentIndex(1);
    b.program.stopSettings.ComboBox3Change();
    ASSERT_TRUE(WaitUntil([&] { return b.sim.ReceivedStartingWith("CM_ECU").size() >= 2; }, 3000));
    auto sent = b.sim.ReceivedStartingWith("CM_ECU");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, "CM_ECU_GS450h\\r\\n");
    EXPECT_EQ(sent[1].second, "CM_ECU_GS450h\\r\\n");
    ASSERT_TRUE(WaitUntil([&] { return b.program.state.EcuModel == 6; }, 3000))
        << "the analyzer switched";
}
