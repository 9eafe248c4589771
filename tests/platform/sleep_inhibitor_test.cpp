#include "platform/power/login_manager_inhibitor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <memory>

#include "support/private_bus.h"

namespace {

class LoginManagerLock : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address, "inhibitor-test"));
        ASSERT_TRUE(connection->isConnected());
        inhibitor = std::make_unique<LoginManagerInhibitor>(*connection);
    }
    // The inhibitor was built on *connection, so it goes first; dropping the named connection
    // afterwards lets the next test's connectToBus open a fresh one rather than reuse this one.
    void TearDown() override {
        inhibitor.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus("inhibitor-test");
    }
    // Runs the event loop long enough for a call on the private bus to be answered.
    static void Settle() {
        WaitUntil([] { return false; }, 300);
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<LoginManagerInhibitor> inhibitor;
};

}  // namespace

TEST_F(LoginManagerLock, HeldFromTheAnswerUntilReleasedOnceAndAgain) {
    LoginManagerStandIn manager(bus.address);
    ASSERT_TRUE(manager.ready);

    inhibitor->Hold("Идет разряд батареи");
    // A second Hold before the answer must not send a second request; only INHIBIT 1 is expected.
    inhibitor->Hold("Идет разряд батареи");
    ASSERT_TRUE(manager.WaitFor("INHIBIT 1 sleep:idle|Анализатор ВВБ|Идет разряд батареи|block"));
    ASSERT_TRUE(WaitUntil([&] { return inhibitor->Held(); }, 5000));
    inhibitor->Hold("Идет разряд батареи");
    Settle();
    EXPECT_FALSE(manager.Record().contains("INHIBIT 2")) << "one lock while held";
    EXPECT_FALSE(manager.Record().contains("RELEASED"));

    inhibitor->Release();
    EXPECT_FALSE(inhibitor->Held());
    EXPECT_TRUE(manager.WaitFor("RELEASED 1")) << "the descriptor is closed on release";

    inhibitor->Hold("Идет заряд батареи");
    EXPECT_TRUE(manager.WaitFor("INHIBIT 2 sleep:idle|Анализатор ВВБ|Идет заряд батареи|block"));
    ASSERT_TRUE(WaitUntil([&] { return inhibitor->Held(); }, 5000));
    inhibitor.reset();
    EXPECT_TRUE(manager.WaitFor("RELEASED 2")) << "and when the inhibitor goes away";
}

TEST_F(LoginManagerLock, ReleasedBeforeTheAnswerCameTheLockIsDroppedOnArrival) {
    LoginManagerStandIn manager(bus.address);
    ASSERT_TRUE(manager.ready);
    inhibitor->Hold("Идет разряд батареи");
    // Released while the request is still pending: the descriptor that comes back is closed on
    // arrival, so RELEASED 1 follows.
    inhibitor->Release();
    EXPECT_TRUE(manager.WaitFor("RELEASED 1"));
    EXPECT_FALSE(inhibitor->Held());
}

TEST_F(LoginManagerLock, WithoutALoginManagerItCarriesOnAndAsksAgainAfterARelease) {
    inhibitor->Hold("Идет разряд батареи");
    Settle();
    EXPECT_FALSE(inhibitor->Held());

    LoginManagerStandIn manager(bus.address);
    ASSERT_TRUE(manager.ready);
    inhibitor->Hold("Идет разряд батареи");
    Settle();
    // The first Hold failed with no manager on the bus, so this Hold stays silent even now that
    // one is there.
    EXPECT_EQ(manager.Record(), "READY\n") << "no call per tick while the first was refused";

    inhibitor->Release();
    // Release clears the refusal, so this Hold asks again.
    inhibitor->Hold("Идет разряд батареи");
    EXPECT_TRUE(manager.WaitFor("INHIBIT 1 sleep:idle|Анализатор ВВБ|Идет разряд батареи|block"));
    EXPECT_TRUE(WaitUntil([&] { return inhibitor->Held(); }, 5000));
}

TEST(SleepInhibitor, ABusThatIsNotThereHoldsNothing) {
    QDBusConnection nowhere =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "nowhere");
    LoginManagerInhibitor inhibitor(nowhere);
    inhibitor.Hold("Идет разряд батареи");
    // On a bus that cannot be reached Hold fails without error, and Release with nothing held
    // leaves it unheld.
    EXPECT_FALSE(inhibitor.Held());
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
}
