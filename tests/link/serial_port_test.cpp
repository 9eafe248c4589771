#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/unprivileged.h"

namespace {

// A pseudo-terminal pair: the test plays the device on the master side.
struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        path = ptsname(master);
    }
    ~Pty() { close(master); }
};

}  // namespace

TEST(SerialPort, PortNamesMapToDevices) {
    EXPECT_EQ(DevicePathForPortName("COM1"), "/dev/ttyS0");
    EXPECT_EQ(DevicePathForPortName("COM40"), "/dev/ttyS39");
    EXPECT_EQ(DevicePathForPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(DevicePathForPortName("ttyUSB1"), "/dev/ttyUSB1");
}

TEST(SerialPort, PseudoTerminalOpensConfiguresAndIsExclusive) {
    Pty pty;
    PortOpenFailure failure;
    auto port = SerialPort::Open(pty.path, &failure);
    ASSERT_TRUE(port) << failure.error;
    EXPECT_TRUE(port->ReadSettings());
    EXPECT_TRUE(port->WriteSettings(57600));
    EXPECT_TRUE(port->SetNoTimeouts());
    port->SetDtr(true);  // a pseudo-terminal has no modem lines; this must not fail the port
    port->SetRts(false);
    EXPECT_FALSE(SerialPort::Open(pty.path, &failure)) << "a second open of a held port is refused";
    EXPECT_EQ(failure.cause, PortOpenFailure::Cause::Busy);
    port.reset();
    EXPECT_TRUE(SerialPort::Open(pty.path, &failure)) << "released on close";
}

TEST(SerialPort, ReadsWhatTheDeviceWroteAndWritesWhole) {
    Pty pty;
    auto port = SerialPort::Open(pty.path, nullptr);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->WriteSettings(57600));
    ASSERT_EQ(write(pty.master, "Voxy\r", 5), 5);
    WakeSignal wake;
    ASSERT_EQ(port->WaitForInput(wake), SerialPort::WaitResult::Readable);
    uint8_t buffer[255];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "Voxy\r");

    EXPECT_TRUE(port->WriteAll("db3t9", 1000));
    char got[16] = {};
    EXPECT_EQ(read(pty.master, got, sizeof got), 5);
    EXPECT_STREQ(got, "db3t9");
}

TEST(SerialPort, AWaitEndsAtOnceWhenWoken) {
    Pty pty;
    auto port = SerialPort::Open(pty.path, nullptr);
    ASSERT_TRUE(port);
    WakeSignal wake;
    wake.Signal();
    EXPECT_EQ(port->WaitForInput(wake), SerialPort::WaitResult::Woken);
    wake.Clear();
    EXPECT_FALSE(wake.WaitFor(0));
}

TEST(SerialPort, NonStandardRateIsSetOrClearlyRefused) {
    Pty pty;
    auto port = SerialPort::Open(pty.path, nullptr);
    ASSERT_TRUE(port);
    // The pseudo-terminal driver takes any rate; a real driver may refuse, and then the
    // open fails instead of running at a wrong rate.
    EXPECT_TRUE(port->WriteSettings(115700));
    EXPECT_FALSE(port->WriteSettings(0));
}

TEST(SerialPort, FailedOpensSayWhy) {
    using Cause = PortOpenFailure::Cause;
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    std::string file = folder + "/plain.txt";
    std::ofstream(file) << "not a port";
    struct Case {
        std::string path;
        Cause cause;
    };
    const Case cases[] = {
        {folder + "/ttyMISSING", Cause::NoSuchPort},
        {file, Cause::NotSerialPort},
        {folder, Cause::NotSerialPort},
        {"/dev/null", Cause::NotSerialPort},
    };
    for (const Case& c : cases) {
        PortOpenFailure failure;
        EXPECT_FALSE(SerialPort::Open(c.path, &failure)) << c.path;
        EXPECT_EQ(failure.cause, c.cause) << c.path;
        EXPECT_NE(failure.error, 0) << c.path;
    }
}

// A child process that has `path` open (and locked when asked) until it is dropped.
struct Opener {
    pid_t pid = -1;
    Opener(const std::string& path, bool lock) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            char answer = fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
            [[maybe_unused]] ssize_t sent = write(ready[1], &answer, 1);
            pause();
            _exit(0);
        }
        char answer = '0';
        [[maybe_unused]] ssize_t got = read(ready[0], &answer, 1);
        close(ready[0]);
        close(ready[1]);
        if (answer != '1')
            Stop();
    }
    ~Opener() { Stop(); }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    std::string Named() const {
        return std::string(program_invocation_short_name).substr(0, 15) + " (PID " +
               std::to_string(pid) + ")";
    }
};

// A holder is named only when certain: the process with the lock, or the one process that
// has the port open when every process could be looked into. Any other user's process is
// out of sight of an ordinary user (root's own among them on every system), so without a
// lock such a user is told of no holder.
TEST(SerialPort, ABusyPortNamesItsHolderOnlyWhenCertain) {
    Pty pty;
    auto held = SerialPort::Open(pty.path, nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(FindPortHolder(pty.path), std::string(program_invocation_short_name).substr(0, 15) +
                                            " (PID " + std::to_string(getpid()) + ")");
    held.reset();
    EXPECT_EQ(FindPortHolder(pty.path), "");

    bool root = geteuid() == 0;
    {
        Opener plain(pty.path, false);
        ASSERT_GT(plain.pid, 0);
        EXPECT_EQ(FindPortHolder(pty.path), root ? plain.Named() : "")
            << "the only process with the port open, every process seen by root";
        Opener other(pty.path, false);
        ASSERT_GT(other.pid, 0);
        EXPECT_EQ(FindPortHolder(pty.path), "") << "two processes have it open, no lock";
        Opener locker(pty.path, true);
        ASSERT_GT(locker.pid, 0);
        EXPECT_EQ(FindPortHolder(pty.path), locker.Named()) << "the lock decides";
    }
    if (!unprivileged::Dropping())
        return;
    // Root's processes are out of the sight of an ordinary user, but not its lock.
    ASSERT_EQ(chmod(pty.path.c_str(), 0666), 0);
    std::string path = pty.path;
    auto seen = [path] { return FindPortHolder(path); };
    Opener plain(pty.path, false);
    EXPECT_EQ(unprivileged::AnswerAsUser(seen), std::optional<std::string>(""));
    Opener locker(pty.path, true);
    EXPECT_EQ(unprivileged::AnswerAsUser(seen), std::optional<std::string>(locker.Named()));
}

// Permission checks do not apply to root, which the tests may run as: a child process
// gives up root for the "nobody" user first and opens device nodes it may not use. A node
// its group may use names that group; one only root may open names none, as joining a
// group would not help.
TEST(SerialPort, RefusedAccessNamesTheGroupToJoinWhereOneHelps) {
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    bool root = geteuid() == 0;
    group* serialGroup = root ? getgrnam("dialout") : getgrgid(getegid());
    if (!serialGroup) {
        GTEST_SKIP() << "no serial-port group on this system";
    }
    struct Node {
        std::string path;
        gid_t group;
        mode_t mode;
        std::string expected;  // the group named
    };
    std::vector<Node> nodes = {{dir.path().toStdString() + "/ttyGROUP", serialGroup->gr_gid,
                                mode_t(root ? 0660 : 0060), serialGroup->gr_name}};
    if (root)
        nodes.push_back({dir.path().toStdString() + "/ttyROOT", 0, 0600, ""});
    for (const Node& node : nodes) {
        std::ofstream(node.path) << "";
        if (root) {
            ASSERT_EQ(chown(node.path.c_str(), 0, node.group), 0);
        }
        ASSERT_EQ(chmod(node.path.c_str(), node.mode), 0);
    }

    std::optional<std::string> answer = unprivileged::AnswerAsUser([&] {
        std::string causes;
        for (const Node& node : nodes) {
            PortOpenFailure failure;
            if (SerialPort::Open(node.path, &failure))
                causes += "opened;";
            else
                causes +=
                    std::to_string(static_cast<int>(failure.cause)) + " " + failure.group + ";";
        }
        return causes;
    });
    ASSERT_TRUE(answer) << "the child could not drop root";
    std::string expected;
    for (const Node& node : nodes) {
        expected += std::to_string(static_cast<int>(PortOpenFailure::Cause::NoPermission)) + " " +
                    node.expected + ";";
    }
    EXPECT_EQ(*answer, expected);
}
