#include <gtest/gtest.h>

#include <QProcess>

#include "app/program.h"
#include "support/helpers.h"
#include "support/sim_bench.h"

TEST(EarlierEndToEnd, ExecutableConnectsToTheSimulatorAndCommandsIt) {
    SimProcess sim({"--model", "Akva"});
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(VANDREL_EARLIER_PATH, {QString::fromStdString(sim.Port())});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Connected: the mode command, "sb" while nothing runs, comes every 200 ms.
    bool commanded = WaitUntil([&] { return sim.ReceivedStartingWith("sb").size() >= 5; }, 15000);
    EXPECT_EQ(program.state(), QProcess::Running) << "it keeps running";
    program.terminate();
    program.waitForFinished(5000);
    EXPECT_TRUE(commanded) << "vandrel-earlier opened the port and sent its mode commands";
}
