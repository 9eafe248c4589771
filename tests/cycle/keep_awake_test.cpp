#include <gtest/gtest.h>

#include <QDBusConnection>
#include <cstdlib>
#include <memory>

#include "support/private_bus.h"
#include "support/program_fixture.h"

namespace {

// The program's system bus is the private one, with the login manager's stand-in on it.
// The bus connection of a process is made once, so one bus and one stand-in serve every
// case, and each case counts calls from where the last one ended.
PrivateBus* bus = nullptr;
LoginManagerStandIn* manager = nullptr;

class SystemBusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        bus = new PrivateBus;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address.toUtf8().constData(), 1);
        manager = new LoginManagerStandIn(bus->address);
    }
    void TearDown() override {
        delete manager;
        delete bus;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new SystemBusEnvironment);

class KeepAwake : public ProgramTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(manager && manager->ready);
        ProgramTest::SetUp();
        PretendPortOpen();
        Line(Measurement("Voxy", 14, 4, 15.0));
        Line(Measurement("Voxy", 14, 4, 15.0));
    }
    int Calls() { return static_cast<int>(manager->Record().count("INHIBIT")); }
    int Releases() { return static_cast<int>(manager->Record().count("RELEASED")); }
    // The lock is taken (one more call, none released) or let go (all calls released).
    void ExpectHeld(int calls) {
        EXPECT_TRUE(WaitUntil([&] { return Calls() == calls; }, 5000))
            << manager->Record().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return Releases() == calls - 1; }, 5000));
    }
    void ExpectReleased(int calls) {
        EXPECT_TRUE(WaitUntil([&] { return Releases() == calls; }, 5000))
            << manager->Record().toStdString();
        EXPECT_EQ(Calls(), calls);
    }
};

}  // namespace

TEST_F(KeepAwake, HeldWhileACycleRunsAndReleasedOnPauseHaltStopPortCloseAndExit) {
    int calls = Calls();
    ASSERT_EQ(Releases(), calls);

    p->form.Button[2]->click();
    ExpectHeld(++calls);
    EXPECT_TRUE(manager->Record().contains("|Идет разряд батареи|block"));
    for (int i = 0; i < 5; ++i)
        p->cycle.CycleTick();
    ExpectHeld(calls);  // the tick keeps the lock it has

    p->form.Button[5]->click();  // pause
    ExpectReleased(calls);
    p->cycle.CycleTick();
    ExpectReleased(calls);  // a paused cycle lets the computer sleep

    p->form.Button[2]->click();  // resume
    ExpectHeld(++calls);
    p->cycle.HaltCycle("Достигнуто максимальное напряжение на паре");
    ExpectReleased(calls);

    p->form.Button[4]->click();  // a fresh charge
    ExpectHeld(++calls);
    EXPECT_TRUE(manager->Record().contains("|Идет заряд батареи|block"));
    p->form.Button[5]->click();
    p->form.Button[5]->click();  // pause, then stop
    ExpectReleased(calls);

    p->form.Button[2]->click();
    ExpectHeld(++calls);
    p->link.PortClose();
    ExpectReleased(calls);

    PretendPortOpen();
    Line(Measurement("Voxy", 14, 4, 15.0));
    Line(Measurement("Voxy", 14, 4, 15.0));
    p->form.Button[2]->click();
    ExpectHeld(++calls);
    p.reset();  // the program ends during a discharge
    ExpectReleased(calls);
}
