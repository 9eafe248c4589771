/*
 * Tests the stop check of a running cycle by calling CheckStopConditions directly. The fixture
 * starts a discharge or charge on a 10-pair Akva pack with every value inside the limits, and each
 * case then pushes one state value past a limit. The check's verdict is read together with the
 * halt message in Label[16]: an empty label must mean the cycle goes on, and a halt must leave
 * CycleMode at 0. Cases cover each row's message, the edges of the limits, which row wins when
 * several trip, disabled pairs, the discharge-all row, a model change and lines that fail while
 * they are read.
 */
#include <gtest/gtest.h>

#include "support/helpers.h"
#include "support/program_fixture.h"

class StopTest : public ProgramTest {
  protected:
    // A discharge (or charge) running on a 10-pair pack, every value well inside the limits.
    void Running(int mode = 1) {
        PretendPortOpen();
        // The model is identified from two lines in a row before the start button is pressed, as
        // in the other fixtures.
        Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.00,"));
        Line(Measurement("Akva", 10, 4, 15.0, "ACC=12.60,I=0.00,"));
        (mode == 1 ? p->form.Button[2] : p->form.Button[4])->click();
        RuntimeState& s = p->state;
        // A zero cycle time keeps the minimum-current rows quiet, since they are tested only from
        // 3 seconds on; the first Check of every case expects these values to pass.
        s.PackCurrent = 5;
        s.CycleSeconds = 0;
        s.TotalVoltage = 150;
    }
    // The check after a line; the message it left, or "" when the cycle goes on.
    QString Check() {
        // The check returns true when the cycle may go on, and a halt writes its reason into
        // Label[16], so the two must agree here; a silent stop is tested apart in
        // NewModelStopsSilently.
        bool goOn = p->stops.CheckStopConditions();
        QString message = p->form.Label[16]->text();
        EXPECT_EQ(goOn, message.isEmpty()) << message.toStdString();
        if (!goOn) {
            EXPECT_EQ(p->state.CycleMode, 0);
        }
        return message;
    }
};

TEST_F(StopTest, EachRowHaltsWithItsMessage) {
    struct Case {
        const char* name;
        int mode;
        std::function<void(RuntimeState&)> set;
        QString message;
    } cases[] = {
        {"pair min", 1, [](RuntimeState& s) { s.PairVoltage[3] = 11.2f; },
         "Достигнуто минимальное напряжение на паре 3"},
        {"pair max", 2, [](RuntimeState& s) { s.PairVoltage[4] = 17.2f; },
         "Достигнуто максимальное напряжение на паре 4"},
        {"total min", 1, [](RuntimeState& s) { s.TotalVoltage = s.MinTotalVoltage; },
         "Достигнуто минимальное общее напряжение"},
        {"total max", 1, [](RuntimeState& s) { s.TotalVoltage = s.MaxTotalVoltage; },
         "Достигнуто максмальное общее напряжение"},
        {"temperature", 1, [](RuntimeState& s) { s.SensorTemperature[2] = 60; },
         "Достигнута максмальная температура на датчике 2"},
        {"discharge limit", 1, [](RuntimeState& s) { s.CapacityMah = 6500; },
         "Достигнут установленный лимит разряда"},
        {"charge limit", 2, [](RuntimeState& s) { s.CapacityMah = 3500; },
         "Достигнут установленный лимит заряда"},
        {"discharge current", 1,
         [](RuntimeState& s) {
             // At 3 seconds the current is tested; the 2 seconds in LimitsAtAndAroundTheirEdges
             // are not enough. The message shows 0.8f widened to double, 0,800000011920929, with
             // the locale's separator.
             s.PackCurrent = 0.8f;
             s.CycleSeconds = 3;
         },
         LocalQ("Ток разряда меньше минимального 0,800000011920929")},
        {"charge current", 2,
         [](RuntimeState& s) {
             s.PackCurrent = 0.3f;
             s.CycleSeconds = 6;
         },
         LocalQ("Ток заряда меньше минимального0,300000011920929")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again gives each case a fresh program, so no halt or value carries over
        // from the case before.
        SetUp();
        Running(c.mode);
        EXPECT_EQ(Check(), "");
        c.set(p->state);
        EXPECT_EQ(Check(), c.message);
        // A halt leaves the cycle paused, with the pause button already offering Стоп.
        EXPECT_EQ(p->form.Button[5]->text(), "Стоп") << "halted means paused";
    }
}

TEST_F(StopTest, LimitsAtAndAroundTheirEdges) {
    Running(1);
    // 6500 halts in the row case and 6499.99 does not, so the discharge limit trips only once it
    // is reached.
    p->state.CapacityMah = 6499.99f;
    EXPECT_EQ(Check(), "");
    p->state.PackCurrent = 0.8f;
    p->state.CycleSeconds = 2;
    EXPECT_EQ(Check(), "") << "no current test in the first 3 seconds";
    // Duty level 8 turns the current test off even at 100 seconds.
    p->state.DutyLevel = 8;
    p->state.CycleSeconds = 100;
    EXPECT_EQ(Check(), "") << "no current test below full duty";

    Running(2);
    // A current equal to MinChargeCurrent passes, because the row halts only below the minimum.
    p->state.PackCurrent = p->state.MinChargeCurrent;
    p->state.CycleSeconds = 100;
    p->state.DutyLevel = 9;
    EXPECT_EQ(Check(), "") << "equal to the minimum is not below it";
    p->state.DischargeLimitMah = 100;
    p->state.CapacityMah = 200;
    EXPECT_EQ(Check(), "") << "a charge ignores the discharge limit";
}

TEST_F(StopTest, OrderOfTheRows) {
    Running(1);
    // With pair 2 below its minimum and pair 5 above its maximum, the pair-minimum message wins.
    p->state.PairVoltage[2] = 11.0f;
    p->state.PairVoltage[5] = 18.0f;
    EXPECT_EQ(Check(), "Достигнуто минимальное напряжение на паре 2");

    Running(1);
    // Sensor 1 at 60 wins over the discharge limit, while sensor 2 at 60 in the next block loses
    // to it, so sensor 1 is checked before the limit row and sensor 2 after it.
    p->state.SensorTemperature[1] = 60;
    p->state.CapacityMah = 6500;
    EXPECT_EQ(Check(), "Достигнута максмальная температура на датчике 1");

    Running(1);
    p->state.SensorTemperature[2] = 60;
    p->state.CapacityMah = 6500;
    EXPECT_EQ(Check(), "Достигнут установленный лимит разряда");
}

TEST_F(StopTest, DisabledPairIsSkipped) {
    Running(1);
    // With pair 3's stop switched off its low voltage is skipped, while pair 6 still halts.
    p->state.PairStopEnabled[3] = false;
    p->state.PairVoltage[3] = 11.2f;
    EXPECT_EQ(Check(), "");
    p->state.PairVoltage[6] = 11.0f;
    EXPECT_EQ(Check(), "Достигнуто минимальное напряжение на паре 6");
}

TEST_F(StopTest, DischargeAllReplacesThePairAndTotalMinimums) {
    Running(1);
    // CheckBox 86 turns on the discharge-all row, and with it on, neither a low pair nor the
    // minimum total halts.
    p->form.CheckBox[86]->click();
    p->state.PairVoltage[3] = 11.0f;
    p->state.TotalVoltage = p->state.MinTotalVoltage;
    EXPECT_EQ(Check(), "") << "minimums do not apply";
    for (int k = 1; k <= 10; ++k)
        p->state.PairVoltage[k] = 13.0f;
    EXPECT_EQ(Check(), "Достигнуто минимальное напряжение на всех парах");

    Running(1);
    p->form.Edit[30]->setText("");
    for (int k = 1; k <= 10; ++k)
        p->state.PairVoltage[k] = 12.0f;
    EXPECT_EQ(Check(), "") << "an empty level skips the row";
    // With the stop of every pair up to 20 switched off and a level of 13, the row still halts.
    for (int k = 1; k <= 20; ++k)
        p->state.PairStopEnabled[k] = false;
    p->form.Edit[30]->setText("13");
    EXPECT_EQ(Check(), "Достигнуто минимальное напряжение на всех парах")
        << "no pair enabled: the row holds";
}

TEST_F(StopTest, NewModelStopsSilently) {
    Running(1);
    p->form.Label[16]->setText("");
    // With PreviousEcuModel set to 4, the check stops the cycle but leaves the label empty and the
    // button at Пауза, so the cycle is not paused.
    p->state.PreviousEcuModel = 4;
    EXPECT_FALSE(p->stops.CheckStopConditions());
    EXPECT_EQ(p->form.Label[16]->text(), "");
    EXPECT_EQ(p->form.Button[5]->text(), "Пауза");
}

TEST_F(StopTest, LineWhoseValueFailsEndsBeforeTheStopCheck) {
    // Each line fails on a value; what was stored before the failure would halt the cycle.
    std::string voltages = "V10=17.50,V9=15.00,V8=15.00,V7=15.00,V6=15.00,V5=15.00,V4=15.00,";
    // Each line breaks on a bad value (nan or 1x) after values that would halt had they been
    // stored and checked: another model's name, or V10=17.50 above the pair maximum.
    const std::string lines[] = {
        "Prius V1=15.00,V2=15.00,V3=nan,ACC=12.60,I=5.00,",  // another model: a halt at once
        "Akva " + voltages + "V3=nan,V2=15.00,V1=15.00,ACC=12.60,I=5.00,",  // pair 10 too high
        "Akva " + voltages + "V3=15.00,V2=15.00,V1=15.00,T1=25.0,T2=1x,ACC=12.60,I=5.00,"};
    for (const std::string& line : lines) {
        Running(1);
        p->form.Label[16]->setText("");
        Line(line);
        EXPECT_EQ(p->state.CycleMode, 1) << line;
        EXPECT_EQ(p->form.Label[16]->text().toStdString(), "") << line;
    }
    // A whole line at 17.5 V then halts, so the failed lines left nothing that blocks the check.
    Line(Measurement("Akva", 10, 4, 17.5));
    EXPECT_EQ(p->state.CycleMode, 0) << "the next whole line is checked as always";
}
