#include <gtest/gtest.h>

#include <cstdlib>

#include "support/private_bus.h"
#include "support/program_fixture.h"

namespace {

// The program's session bus is a private one with the notification service's stand-in on
// it. The bus connection of a process is made once, so one bus and one stand-in serve
// every case, and each case counts notifications from where the last one ended.
PrivateBus* sessionBus = nullptr;
NotificationsStandIn* service = nullptr;

class SessionBusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        sessionBus = new PrivateBus;
        setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus->address.toUtf8().constData(), 1);
        service = new NotificationsStandIn(sessionBus->address);
    }
    void TearDown() override {
        delete service;
        delete sessionBus;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new SessionBusEnvironment);

class CycleNotifications : public ProgramTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service && service->ready);
        ProgramTest::SetUp();
        Identify();
    }
    void Identify(double volts = 15.0) {
        PretendPortOpen();
        Line(Measurement("Voxy", 14, 4, volts));
        Line(Measurement("Voxy", 14, 4, volts));
    }
    static void Settle() {
        WaitUntil([] { return false; }, 300);
    }
    static int Count() { return static_cast<int>(service->Record().count("NOTIFY")); }
    // Notification `number` of the stand-in, with its summary and body, in the place of
    // notification `replaces` (0 for none), critical (staying until seen) or normal.
    // Its answer, which the next one replaces, is let in before the test goes on.
    static bool Told(int number, int replaces, const QString& summary, const QString& body,
                     bool critical) {
        bool told = service->WaitFor(QString("NOTIFY %1 Анализатор ВВБ|%2|vandrel|%3|%4|-1|%5")
                                         .arg(number)
                                         .arg(replaces)
                                         .arg(summary, body)
                                         .arg(critical ? 2 : 1));
        Settle();
        return told;
    }
};

}  // namespace

// What the user does at the bench is not told; a halt, an interruption and a resume by
// itself are, each taking the place of the one before.
TEST_F(CycleNotifications, HaltInterruptionAndResumeByItselfAreTold) {
    const int before = Count();
    p->form.ResumeAfterGlitchBox->setChecked(true);
    p->form.Button[2]->click();
    p->form.Button[5]->click();  // Пауза
    p->form.Button[2]->click();  // Продолжить разряд
    Settle();
    EXPECT_EQ(Count(), before) << service->Record().toStdString();

    Line(Measurement("Voxy", 14, 4, 17.3));
    ASSERT_TRUE(Told(before + 1, 0, "Разряд остановлен",
                     "Достигнуто максимальное напряжение на паре 1", false))
        << service->Record().toStdString();

    Identify();
    p->form.Button[2]->click();
    p->link.PortClose();
    p->link.Timer1Timer();
    EXPECT_TRUE(Told(before + 2, before + 1, "Разряд прерван",
                     "Связь с анализатором потеряна; цикл продолжится сам, если она вернётся в "
                     "течение 5 минут",
                     true))
        << service->Record().toStdString();
    Identify();
    p->link.Timer1Timer();
    ASSERT_EQ(p->state.CycleMode, 1);
    EXPECT_TRUE(Told(before + 3, before + 2, "Разряд продолжен",
                     "После восстановления связи с анализатором", false))
        << service->Record().toStdString();

    p->form.Button[5]->click();
    p->form.Button[5]->click();  // Стоп
    Settle();
    EXPECT_EQ(Count(), before + 3);

    // A press while the link is away gives the resume up, and says so.
    p->form.Button[2]->click();
    p->link.PortClose();
    p->link.Timer1Timer();
    ASSERT_TRUE(Told(before + 4, before + 3, "Разряд прерван",
                     "Связь с анализатором потеряна; цикл продолжится сам, если она вернётся в "
                     "течение 5 минут",
                     true));
    p->form.Button[2]->click();
    EXPECT_TRUE(Told(before + 5, before + 4, "Разряд не продолжен", "нажата «Разряд»", true))
        << service->Record().toStdString();
}

class EarlierCycleNotifications : public CycleNotifications {
  protected:
    void SetUp() override {
        edition = Edition::Earlier;
        CycleNotifications::SetUp();
    }
};

TEST_F(EarlierCycleNotifications, TheEarlierBuildTellsNothing) {
    const int before = Count();
    p->form.Button[2]->click();
    Line(Measurement("Voxy", 14, 4, 17.3));
    ASSERT_EQ(Caption(2), "Продолжить разряд");
    Settle();
    EXPECT_EQ(Count(), before);
}
