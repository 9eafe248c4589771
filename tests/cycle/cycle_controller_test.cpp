/*
 * Tests the cycle controller through its buttons and ticks. Button[2] starts or resumes a
 * discharge, Button[4] starts a charge, and Button[5] pauses, and when already paused, stops. Each
 * CycleTick writes the mode command to Edit[1] and the state text to Label[7]. The start guard
 * needs an open port and two matching identification lines. A closed port, a new model or a halt
 * with a message all drop the mode to 0. The tests also cover the fan speed and the duty level.
 */
#include <gtest/gtest.h>

#include "support/helpers.h"
#include "support/program_fixture.h"

class CycleTest : public ProgramTest {
  protected:
    // A port that counts as open and a stable identification: the start guard holds.
    void Identified() {
        PretendPortOpen();
        Line(Measurement("Voxy", 14, 4, 15.0));
        Line(Measurement("Voxy", 14, 4, 15.0));
    }
    std::string Tick() {
        p->cycle.CycleTick();
        return p->form.Edit[1]->text().toStdString();
    }
    // Label[7] is read only after a tick, because that is when the tests expect it to show the
    // state.
    void ExpectState(const char* b2, const char* b4, const char* b5, int mode, const char* label7) {
        EXPECT_EQ(Caption(2), b2);
        EXPECT_EQ(Caption(4), b4);
        EXPECT_EQ(Caption(5), b5);
        EXPECT_EQ(p->state.CycleMode, mode);
        Tick();
        EXPECT_EQ(p->form.Label[7]->text(), label7);
    }
};

TEST_F(CycleTest, StateTableWalkedWithTheButtons) {
    Identified();
    ExpectState("Разряд", "Заряд", "Стоп", 0, "Остановлен");
    // The command's first letter follows the mode ("s" when stopped, "d" in discharge, "c" in
    // charge), and its last digit follows ScrollBar[3], as "sb0t0" and "sb0t9" show in the duty
    // test.
    EXPECT_EQ(Tick(), "sb0t9");

    p->form.Button[2]->click();
    ExpectState("Разряд", "Заряд", "Пауза", 1, "Идет разряд");
    EXPECT_EQ(Tick(), "db0t9");
    EXPECT_EQ(p->form.StatusBar1->PanelText(1), "Идет разряд");
    EXPECT_EQ(p->state.LastLoggedCapacity, -1);

    p->state.CapacityMah = 123;
    p->state.CycleSeconds = 7;
    // A pause clears CycleSeconds but keeps CapacityMah, so the resume below continues from 123.
    p->form.Button[5]->click();
    ExpectState("Продолжить разряд", "Заряд", "Стоп", 0, "Пауза");
    EXPECT_EQ(p->state.CycleSeconds, 0u);
    EXPECT_EQ(p->form.StatusBar1->PanelText(1), "Остановлен");

    p->state.CycleSeconds = 4;
    p->form.Button[2]->click();
    ExpectState("Разряд", "Заряд", "Пауза", 1, "Идет разряд");
    EXPECT_EQ(p->state.CapacityMah, 123) << "a resume keeps the capacity";
    EXPECT_EQ(p->state.CycleSeconds, 0u);

    p->form.Button[4]->click();
    ExpectState("Разряд", "Заряд", "Пауза", 2, "Идет заряд");
    EXPECT_EQ(p->state.CapacityMah, 0) << "switching to charge is a fresh start";
    EXPECT_EQ(Tick(), "cb0t9");

    // A halt with a message leaves a paused charge that can be continued, and shows the message in
    // Label[16]; pressing Button[5] after that stops the cycle and clears the message.
    p->cycle.HaltCycle("Достигнут установленный лимит заряда");
    ExpectState("Разряд", "Продолжить заряд", "Стоп", 0, "Пауза");
    EXPECT_EQ(p->form.Label[16]->text(), "Достигнут установленный лимит заряда");

    p->form.Button[5]->click();
    ExpectState("Разряд", "Заряд", "Стоп", 0, "Остановлен");
    EXPECT_EQ(p->form.Label[16]->text(), "");
}

TEST_F(CycleTest, PausedDischargeThenChargeStartsAFreshCharge) {
    Identified();
    p->form.Button[2]->click();
    p->form.Button[5]->click();
    p->form.Button[4]->click();
    ExpectState("Разряд", "Заряд", "Пауза", 2, "Идет заряд");
}

TEST_F(CycleTest, StartGuardNeedsTwoLinesOfTheSameModelAndAnOpenPort) {
    PretendPortOpen();
    Line(Measurement("Voxy", 14, 4, 15.0));
    p->form.Button[2]->click();
    EXPECT_EQ(p->state.CycleMode, 0) << "one identification is not enough";
    Line(Measurement("Voxy", 14, 4, 15.0));
    // Any handle other than ClosedPortHandle, such as 42 below, counts as an open port.
    p->state.PortHandle = ClosedPortHandle;
    p->form.Button[2]->click();
    EXPECT_EQ(p->state.CycleMode, 0) << "closed port";
    p->state.PortHandle = 42;
    p->form.Button[2]->click();
    EXPECT_EQ(p->state.CycleMode, 1);
}

TEST_F(CycleTest, ClosedPortTickInterruptsARunningCycle) {
    Identified();
    p->form.Button[2]->click();
    p->state.PortHandle = ClosedPortHandle;
    // An interrupt sets mode 0 but keeps Button[5] on "Пауза", so the next press stops instead of
    // pausing; the command shrinks to the single letter "s".
    p->link.Timer1Timer();
    EXPECT_EQ(p->state.CycleMode, 0);
    EXPECT_EQ(Caption(5), "Пауза") << "interrupted, not paused";
    EXPECT_EQ(p->form.Label[7]->text(), "Остановлен");
    EXPECT_EQ(p->form.Edit[1]->text(), "s");
    p->form.Button[5]->click();
    EXPECT_EQ(Caption(5), "Стоп");
    EXPECT_EQ(Caption(2), "Разряд") << "interrupted, then the button: stopped";
}

TEST_F(CycleTest, NewModelDuringADischargeInterruptsWithoutAMessage) {
    Identified();
    p->form.Button[2]->click();
    p->form.Label[16]->setText("earlier");
    // A line naming a different model interrupts the discharge without touching Label[16].
    Line(Measurement("Akva", 10, 4, 15.0));
    EXPECT_EQ(p->state.CycleMode, 0);
    EXPECT_EQ(Caption(5), "Пауза");
    EXPECT_EQ(p->form.Label[16]->text(), "earlier");
}

TEST_F(CycleTest, FanSpeedFromTemperaturesWithAManualFloor) {
    PretendPortOpen();
    p->state.SensorCount = 3;
    struct Case {
        float t1, t2, t3;
        int floor;
        int fan;
    } cases[] = {{25.0f, 30.9f, 28.0f, 0, 0}, {31.0f, 20, 20, 0, 1}, {20, 38.6f, 20, 0, 8},
                 {45, 20, 20, 0, 9},          {35, 33, 20, 5, 5},    {1e30f, 20, 20, 0, 9}};
    for (const Case& c : cases) {
        p->state.SensorTemperature[1] = c.t1;
        p->state.SensorTemperature[2] = c.t2;
        p->state.SensorTemperature[3] = c.t3;
        p->form.ScrollBar[1]->setValue(c.floor);
        p->cycle.UpdateFanSpeed();
        EXPECT_EQ(p->state.FanSpeed, c.fan) << c.t1 << " " << c.t2 << " " << c.t3;
        EXPECT_EQ(p->form.Label[20]->text(), QString("Скорость вентиллятора %1").arg(c.fan));
        EXPECT_EQ(p->cycle.ModeCommand().size(), 5u);
    }
}

TEST_F(CycleTest, DutyLevelGreysOutTheMinimumCurrentSettings) {
    PretendPortOpen();
    // Duty 0 shows 10% and disables the minimum-current controls; duty 9 shows 100% and enables
    // them again.
    p->form.ScrollBar[3]->setValue(0);
    EXPECT_EQ(Tick(), "sb0t0");
    EXPECT_EQ(p->form.Label[22]->text(), "Скважность 10%");
    for (QWidget* w :
         {static_cast<QWidget*>(p->form.Label[14]), static_cast<QWidget*>(p->form.Label[15]),
          static_cast<QWidget*>(p->form.Edit[7]), static_cast<QWidget*>(p->form.Edit[8])}) {
        EXPECT_FALSE(w->isEnabled());
    }
    p->form.ScrollBar[3]->setValue(9);
    EXPECT_EQ(p->form.Label[22]->text(), "Скважность 100%");
    EXPECT_TRUE(p->form.Edit[7]->isEnabled());
    EXPECT_EQ(Tick(), "sb0t9");
}
