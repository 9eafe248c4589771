#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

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
    std::string error;
    auto port = SerialPort::Open(pty.path, &error);
    ASSERT_TRUE(port) << error;
    EXPECT_TRUE(port->ReadSettings());
    EXPECT_TRUE(port->WriteSettings(57600));
    EXPECT_TRUE(port->SetNoTimeouts());
    port->SetDtr(true);  // a pseudo-terminal has no modem lines; this must not fail the port
    port->SetRts(false);
    EXPECT_FALSE(SerialPort::Open(pty.path, &error)) << "a second open of a held port is refused";
    port.reset();
    EXPECT_TRUE(SerialPort::Open(pty.path, &error)) << "released on close";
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
