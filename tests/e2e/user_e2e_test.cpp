// The program as its users run it: an ordinary user, whom the kernel refuses where root
// is let through. The simulator and the program both run as that user ("nobody" when the
// tests run as root), the program as its own executable, so it is ended by signals as a
// logout or Ctrl+C ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>

#include "support/helpers.h"
#include "support/sim_process.h"
#include "support/unprivileged.h"

namespace {

// The mode commands ("sb0t9" and the like) reach the simulator only while the program
// holds the port open.
long LastCommandAt(const SimProcess& sim) {
    auto commands = sim.ReceivedStartingWith("sb");
    return commands.empty() ? -1 : commands.back().first;
}

bool CommandsAfter(const SimProcess& sim, long ms, int timeoutMs) {
    return WaitUntil([&] { return LastCommandAt(sim) > ms; }, timeoutMs);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int ConnectLimitMs = 20000;
#else
constexpr int ConnectLimitMs = 12000;
#endif

// `vandrel PORT` started as the ordinary user, with a home of its own.
class UserProgram {
  public:
    UserProgram(const std::string& folder, const std::string& port) {
        std::string home = folder + "/home";
        std::filesystem::create_directories(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "/.config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("XDG_RUNTIME_DIR");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        std::vector<std::string> command = unprivileged::Launcher();
        command.push_back(unprivileged::RunnableCopy(VANDREL_PROGRAM_PATH, folder));
        command.push_back(port);
        QStringList arguments;
        for (size_t i = 1; i < command.size(); ++i)
            arguments << QString::fromStdString(command[i]);
        process.start(QString::fromStdString(command[0]), arguments);
        process.waitForStarted();
    }
    ~UserProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void Signal(int number) { kill(static_cast<pid_t>(process.processId()), number); }
    bool Ended(int timeoutMs) { return process.waitForFinished(timeoutMs); }
    QProcess process;
};

struct UserFolder {
    std::string path = unprivileged::MakeFolder("vandrel-user");
    ~UserFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

// A silent analyzer makes the watchdog close the link; the same program opens the port
// again when the analyzer speaks once more.
TEST(UserEndToEnd, ReconnectsAfterTheWatchdogClosedTheLink) {
    UserFolder folder;
    SimProcess sim({}, true);
    UserProgram program(folder.path, sim.Port());
    ASSERT_TRUE(CommandsAfter(sim, -1, ConnectLimitMs)) << "never connected";
    long before = LastCommandAt(sim);
    sim.Control("silent 7");
    EXPECT_TRUE(CommandsAfter(sim, before + 7500, 7500 + ConnectLimitMs))
        << "the port was never opened again after the watchdog closed it";
}

// Ended by a logout, a shutdown, Ctrl+C or a closed terminal, the program closes as its
// window's close does and lets the port go: the next start on the same analyzer connects.
TEST(UserEndToEnd, EndedBySignalsItLetsThePortGoForTheNextStart) {
    UserFolder folder;
    SimProcess sim({}, true);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        long before = LastCommandAt(sim);
        UserProgram program(folder.path, sim.Port());
        ASSERT_TRUE(CommandsAfter(sim, before, ConnectLimitMs)) << "never connected";
        program.Signal(number);
        ASSERT_TRUE(program.Ended(10000));
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << "ended on the spot";
        EXPECT_EQ(program.process.exitCode(), 0);
    }
    UserProgram last(folder.path, sim.Port());
    EXPECT_TRUE(CommandsAfter(sim, LastCommandAt(sim), ConnectLimitMs))
        << "the port stayed refused after the programs before ended";
}
