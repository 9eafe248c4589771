// The serial port against vandrel-sim, the same cases for each system the port is built
// for: on Linux it opens the simulator's pseudo-terminal, under Wine the same terminal as
// a COM port. The run script (run-port-tests) starts the simulator beside the test, and
// kills it, starts it again or reads the line settings when the test asks through a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/serial_port.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <dbt.h>
#include <setupapi.h>

#include "platform/power/execution_state_win.h"
#include "platform/serial/device_change_win.h"
#include "platform/serial/serial_driver_win.h"
#include "platform/session/session_end_win.h"
#else
#include <cerrno>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The run script's side: requests go into its control file, one line each, and it
// answers "done N" in its answer file once request N has been carried out.
class Simulator {
  public:
    static std::string File(const std::string& name) {
        return Setting("VANDREL_SIM_FOLDER") + "/" + name;
    }

    // Carries out `verb` ("kill", "start", "silent", "ping", "settings"); false when the
    // script did not answer.
    static bool Ask(const std::string& verb) {
        static int lastRequest = 0;
        std::string number = std::to_string(++lastRequest);
        std::ofstream(File("control"), std::ios::app) << verb << ' ' << number << '\n';
        auto until = Clock::now() + 20s;
        while (Clock::now() < until) {
            std::ifstream answers(File("answers"));
            std::string line;
            while (std::getline(answers, line)) {
                if (line == "done " + number)
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // What the simulator received, one entry a command, as its log shows it ("db3t9",
    // "CM_ECU_Sai\r\n" with the line end written out).
    static std::vector<std::string> Received() {
        std::vector<std::string> texts;
        std::ifstream log(File("received.log"));
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream fields(line);
            std::string ms, kind, text;
            fields >> ms >> kind;
            std::getline(fields >> std::ws, text);
            if (kind == "RX")
                texts.push_back(text);
        }
        return texts;
    }
};

// Signals `wake` after `delay` unless it is called off first.
class DelayedWake {
  public:
    DelayedWake(WakeSignal& wake, std::chrono::milliseconds delay)
        : thread([this, &wake, delay] {
              std::unique_lock lock(mutex);
              if (!calledOff.wait_for(lock, delay, [&] { return off; })) {
                  given = true;
                  wake.Signal();
              }
          }) {}
    ~DelayedWake() {
        {
            std::lock_guard lock(mutex);
            off = true;
        }
        calledOff.notify_all();
        thread.join();
    }
    std::atomic<bool> given{false};

  private:
    std::mutex mutex;
    std::condition_variable calledOff;
    bool off = false;
    std::thread thread;
};

// Opens and configures the port as the link's supervisor does: a device that has just
// come back may open before it takes its settings, so a failed step closes the port and
// the next attempt starts afresh. `causes` gathers why the opens that failed did.
std::shared_ptr<SerialPort> OpenConfigured(const std::string& name, PortOpenFailure* failure,
                                           std::vector<PortOpenFailure::Cause>* causes = nullptr) {
    std::string path = DevicePathForPortName(name);
    auto until = Clock::now() + 15s;
    while (Clock::now() < until) {
        auto port = SerialPort::Open(path, failure);
        if (!port && causes)
            causes->push_back(failure->cause);
        if (port && port->ReadSettings() && port->WriteSettings(57600) && port->SetNoTimeouts()) {
            port->DiscardInput();
            return port;
        }
        port.reset();
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

// A line as the simulator writes it, with nothing lost, doubled or turned into other
// bytes: versions, its measuring chip, or a measurement line of the Prius pack (14 pairs
// in order, 4 temperatures, ACC and current), each ended by CR LF.
bool IsWholeLine(const std::string& line) {
    static const std::regex versions("(FW_Ver 3\\.1|HW_Ver 1\\.10)\r");
    static const std::regex chip("INA226 U_1=-?\\d+\\.\\d\\d,I_1=-?\\d+\\.\\d{3},\r");
    std::string measurement = "Prius ";
    for (int pair = 1; pair <= 14; ++pair)
        measurement += "V" + std::to_string(pair) + "=-?\\d+\\.\\d\\d,";
    for (int sensor = 1; sensor <= 4; ++sensor)
        measurement += "T" + std::to_string(sensor) + "=-?\\d+\\.\\d,";
    measurement += "ACC=-?\\d+\\.\\d\\d,I=-?\\d+\\.\\d\\d,\r";
    static const std::regex measured(measurement);
    return std::regex_match(line, versions) || std::regex_match(line, chip) ||
           std::regex_match(line, measured);
}

// The line with its control bytes written out, for a failure message.
std::string Shown(const std::string& line) {
    std::string shown;
    for (unsigned char c : line) {
        if (c >= 32 && c < 127) {
            shown += static_cast<char>(c);
        } else {
            const char* digits = "0123456789abcdef";
            shown += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        }
    }
    return shown;
}

class Port : public ::testing::Test {
  protected:
    void SetUp() override {
        name = Setting("VANDREL_PORT");
        ASSERT_FALSE(name.empty()) << "run by run-port-tests, which names the port";
        port = OpenConfigured(name, &failure);
        ASSERT_TRUE(port) << name << " did not open and configure, error " << failure.error;
    }

    // The lines received until `count` whole ones have come after the first line end
    // (the first may have begun before the port was opened).
    std::vector<std::string> ReceiveLines(size_t count, WakeSignal& wake, int* wakes) {
        std::string pending;
        std::vector<std::string> lines;
        bool started = false;
        auto until = Clock::now() + 15s;
        while (lines.size() < count && Clock::now() < until) {
            SerialPort::WaitResult result = port->WaitForInput(wake);
            if (result == SerialPort::WaitResult::Failed)
                break;
            if (result == SerialPort::WaitResult::Woken) {
                wake.Clear();
                ++*wakes;
                continue;
            }
            uint8_t buffer[64];  // smaller than a line, so lines span reads
            size_t got = port->Read(buffer, sizeof buffer);
            pending.append(reinterpret_cast<char*>(buffer), got);
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                if (started)
                    lines.push_back(pending.substr(0, end));
                started = true;
                pending.erase(0, end + 1);
            }
        }
        return lines;
    }

    std::string name;
    PortOpenFailure failure;
    std::shared_ptr<SerialPort> port;
};

}  // namespace

TEST_F(Port, TakesTheLineSettings) {
    ASSERT_TRUE(Simulator::Ask("settings"));
    std::ifstream report(Simulator::File("settings"));
    std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    ASSERT_NE(text.find("speed 57600 baud"), std::string::npos) << text;
    std::istringstream words(text);
    std::vector<std::string> flags;
    for (std::string word; words >> word;)
        flags.push_back(word);
    // 8N1, no flow control, and raw: no byte the device sends is changed or eaten.
    for (const char* flag : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icrnl",
                             "-inlcr", "-igncr", "-istrip", "-icanon", "-isig", "-echo", "-opost"})
        EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag << "\n" << text;
}

TEST_F(Port, LinesArriveWholeWithWakesInBetween) {
    WakeSignal wake;
    std::atomic<bool> done{false};
    std::thread waker([&] {
        while (!done) {
            wake.Signal();
            std::this_thread::sleep_for(30ms);
        }
    });
    int wakes = 0;
    std::vector<std::string> lines = ReceiveLines(8, wake, &wakes);
    done = true;
    waker.join();
    ASSERT_GE(lines.size(), 8u);
    for (const std::string& line : lines)
        EXPECT_TRUE(IsWholeLine(line)) << Shown(line);
    EXPECT_GT(wakes, 0) << "the waits were not woken in between";
}

TEST_F(Port, WrittenCommandsReachTheDeviceByteForByteInOrder) {
    for (const char* command : {"db3t9", "CM_ECU_Sai\r\n", "cb1t4"})
        ASSERT_TRUE(port->WriteAll(command, 2000)) << command;
    const std::vector<std::string> sent = {"db3t9", "CM_ECU_Sai\\r\\n", "cb1t4"};
    std::vector<std::string> received;
    for (auto until = Clock::now() + 5s; received.size() < sent.size() && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        received = Simulator::Received();
    }
    EXPECT_EQ(received, sent);
}

TEST_F(Port, AWaitWithNothingToReadEndsWhenWoken) {
    ASSERT_TRUE(Simulator::Ask("silent"));
    WakeSignal wake;
    std::atomic<size_t> readAfterWake{0};
    SerialPort::WaitResult result;
    {
        DelayedWake later(wake, 300ms);
        while ((result = port->WaitForInput(wake)) == SerialPort::WaitResult::Readable) {
            uint8_t buffer[256];
            size_t got = port->Read(buffer, sizeof buffer);
            if (later.given)
                readAfterWake += got;
        }
        EXPECT_TRUE(later.given);
    }
    EXPECT_EQ(result, SerialPort::WaitResult::Woken);
    EXPECT_EQ(readAfterWake, 0u) << "the wait ran on past the wake until the device spoke";
    wake.Clear();
    EXPECT_FALSE(wake.WaitFor(0));
}

// A read that waited for more bytes than came would hold a lone line back until the
// device spoke again.
TEST_F(Port, ALoneLineArrivesWhileTheDeviceIsSilent) {
    ASSERT_TRUE(Simulator::Ask("silent"));
    ASSERT_TRUE(Simulator::Ask("ping"));
    WakeSignal wake;
    std::string received;
    {
        DelayedWake watchdog(wake, 2s);  // well within the five silent seconds
        while (received.find("PING\r\n") == std::string::npos &&
               port->WaitForInput(wake) == SerialPort::WaitResult::Readable) {
            uint8_t buffer[256];
            received.append(reinterpret_cast<char*>(buffer), port->Read(buffer, sizeof buffer));
        }
    }
    EXPECT_NE(received.find("PING\r\n"), std::string::npos) << Shown(received);
}

TEST_F(Port, ADeviceGoneFailsTheWaitAndOpensAgainWhenBack) {
    ASSERT_TRUE(Simulator::Ask("kill"));
    WakeSignal wake;
    SerialPort::WaitResult result;
    {
        DelayedWake watchdog(wake, 10s);
        while ((result = port->WaitForInput(wake)) == SerialPort::WaitResult::Readable) {
            uint8_t buffer[256];
            port->Read(buffer, sizeof buffer);
        }
    }
    EXPECT_EQ(result, SerialPort::WaitResult::Failed);
    port.reset();
    EXPECT_FALSE(SerialPort::Open(DevicePathForPortName(name), &failure));
    EXPECT_EQ(failure.cause, PortOpenFailure::Cause::NoSuchPort) << "while the device is away";

    // Tried all along while it comes back: opened once it is, and never taken for
    // something else meanwhile.
    std::vector<PortOpenFailure::Cause> causes;
    bool started = false;
    std::thread restart([&] { started = Simulator::Ask("start"); });
    port = OpenConfigured(name, &failure, &causes);
    restart.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(port) << "no reopen after the device came back, error " << failure.error;
    for (PortOpenFailure::Cause cause : causes)
        EXPECT_EQ(cause, PortOpenFailure::Cause::NoSuchPort);
    int wakes = 0;
    std::vector<std::string> lines = ReceiveLines(2, wake, &wakes);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(IsWholeLine(lines[0])) << Shown(lines[0]);
}

TEST(PortOpen, FailuresSayWhy) {
    using Cause = PortOpenFailure::Cause;
    struct Case {
        std::string name;
        Cause cause;
    };
    const Case cases[] = {
        {Setting("VANDREL_MISSING_PORT"), Cause::NoSuchPort},
        {Simulator::File("control"), Cause::NotSerialPort},
    };
    for (const Case& c : cases) {
        PortOpenFailure failure;
        EXPECT_FALSE(SerialPort::Open(DevicePathForPortName(c.name), &failure)) << c.name;
        EXPECT_EQ(failure.cause, c.cause) << c.name;
        EXPECT_NE(failure.error, 0) << c.name;
    }
}

// The causes of the system's errors, those a port here cannot produce included: Wine lets
// a second program open a port that one holds, where Windows refuses it as access denied.
TEST(PortOpen, SystemErrorsMapToTheirCauses) {
    using Cause = PortOpenFailure::Cause;
    struct Case {
        int error;
        Cause cause;
    };
#ifdef _WIN32
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, Cause::NoSuchPort},   {ERROR_PATH_NOT_FOUND, Cause::NoSuchPort},
        {ERROR_ACCESS_DENIED, Cause::Busy},          {ERROR_SHARING_VIOLATION, Cause::Busy},
        {ERROR_NOT_SUPPORTED, Cause::NotSerialPort}, {ERROR_GEN_FAILURE, Cause::Other},
    };
    const std::string path = "\\\\.\\COM3";
#else
    const Case cases[] = {
        {ENOENT, Cause::NoSuchPort}, {EACCES, Cause::NoPermission},  {EBUSY, Cause::Busy},
        {EWOULDBLOCK, Cause::Busy},  {ENOTTY, Cause::NotSerialPort}, {EPROTO, Cause::Other},
    };
    const std::string path = "/dev/ttyS2";
#endif
    for (const Case& c : cases) {
        PortOpenFailure failure = DescribeOpenFailure(path, c.error);
        EXPECT_EQ(failure.cause, c.cause) << c.error;
        EXPECT_EQ(failure.error, c.error);
        std::string text = SystemErrorText(c.error);
        EXPECT_FALSE(text.empty()) << c.error;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

#ifdef _WIN32

namespace {

// A driver of a kind not at hand, standing in for some of the real port's calls for one
// test; the real calls are back when it goes.
class StandInDriver {
  public:
    StandInDriver() : real(SerialDriver()) {}
    ~StandInDriver() { SerialDriver() = real; }
    StandInDriver(const StandInDriver&) = delete;
    StandInDriver& operator=(const StandInDriver&) = delete;

    static SerialDriverCalls Real() { return SerialDriverCalls{}; }

  private:
    SerialDriverCalls real;
};

// A read that ends at once with nothing, as some drivers answer every read. After so many
// that the loop has plainly spun, reads fail, so a wait that never looks at its wake ends
// all the same and the test reports it.
std::atomic<int> emptyReads{0};
constexpr int SpinningReads = 100000;

BOOL WINAPI EndAtOnceEmpty(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED overlapped) {
    if (++emptyReads > SpinningReads) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (got)
        *got = 0;
    overlapped->Internal = 0;
    overlapped->InternalHigh = 0;
    SetEvent(overlapped->hEvent);
    return TRUE;
}

// A driver that, after a framing error, fails every read until its line errors are taken.
std::atomic<bool> lineErrorPending{false};

BOOL WINAPI FailWhileLineErrorPending(HANDLE port, LPVOID buffer, DWORD size, LPDWORD got,
                                      LPOVERLAPPED overlapped) {
    if (lineErrorPending) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    return StandInDriver::Real().readFile(port, buffer, size, got, overlapped);
}

BOOL WINAPI TakeLineErrors(HANDLE port, LPDWORD errors, LPCOMSTAT status) {
    lineErrorPending = false;
    return StandInDriver::Real().clearCommError(port, errors, status);
}

DWORD WINAPI NoFileType(HANDLE) {
    return FILE_TYPE_UNKNOWN;
}

// A driver that keeps both flow control characters 0 and refuses any state whose two are
// equal; `lastState` is the state it was last given.
DCB lastState{};

BOOL WINAPI StateWithEqualFlowCharacters(HANDLE port, LPDCB state) {
    if (!StandInDriver::Real().getCommState(port, state))
        return FALSE;
    state->XonChar = state->XoffChar = 0;
    return TRUE;
}

BOOL WINAPI RefuseEqualFlowCharacters(HANDLE port, LPDCB state) {
    lastState = *state;
    if (state->XonChar == state->XoffChar) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return StandInDriver::Real().setCommState(port, state);
}

BOOL WINAPI RefuseEveryState(HANDLE, LPDCB) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
}

}  // namespace

TEST_F(Port, AWakeEndsTheWaitOnADriverThatEndsEveryReadAtOnceEmpty) {
    StandInDriver driver;
    SerialDriver().readFile = EndAtOnceEmpty;
    emptyReads = 0;
    WakeSignal wake;
    std::atomic<Clock::rep> wokenAt{0};
    std::thread waker([&] {
        std::this_thread::sleep_for(200ms);
        wokenAt = Clock::now().time_since_epoch().count();
        wake.Signal();
    });
    SerialPort::WaitResult result = port->WaitForInput(wake);
    Clock::time_point ended = Clock::now();
    waker.join();
    int reads = emptyReads;
    EXPECT_EQ(result, SerialPort::WaitResult::Woken) << reads << " reads";
    if (result == SerialPort::WaitResult::Woken) {
        auto late = ended - Clock::time_point(Clock::duration(wokenAt.load()));
        EXPECT_LT(late, 100ms)
            << "the wake was seen "
            << std::chrono::duration_cast<std::chrono::milliseconds>(late).count()
            << " ms after it was given";
    }
    // Over 200 ms: a read now and then, not one after the other.
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, 40);
}

TEST_F(Port, AWaitFailedByALineErrorTakesItSoTheNextWaitReads) {
    StandInDriver driver;
    SerialDriver().readFile = FailWhileLineErrorPending;
    SerialDriver().clearCommError = TakeLineErrors;
    lineErrorPending = true;
    WakeSignal wake;
    EXPECT_EQ(port->WaitForInput(wake), SerialPort::WaitResult::Failed);
    EXPECT_FALSE(lineErrorPending) << "the failed wait left the line error for the next read";
    int wakes = 0;
    std::vector<std::string> lines = ReceiveLines(2, wake, &wakes);
    ASSERT_GE(lines.size(), 2u) << "no reads after the failed wait";
    EXPECT_TRUE(IsWholeLine(lines[0])) << Shown(lines[0]);
}

// Some virtual and vendor drivers give their ports no file type: the port answers as a
// port, so it is one.
TEST_F(Port, APortOfNoFileTypeOpensAndTakesItsSettings) {
    port.reset();
    StandInDriver driver;
    SerialDriver().getFileType = NoFileType;
    port = OpenConfigured(name, &failure);
    ASSERT_TRUE(port) << "error " << failure.error;
    int wakes = 0;
    WakeSignal wake;
    EXPECT_GE(ReceiveLines(1, wake, &wakes).size(), 1u);
}

TEST_F(Port, SettingsSetTheFlowCharactersADriverRefusesEqual) {
    StandInDriver driver;
    SerialDriver().getCommState = StateWithEqualFlowCharacters;
    SerialDriver().setCommState = RefuseEqualFlowCharacters;
    EXPECT_TRUE(port->WriteSettings(57600)) << "error " << port->SettingsError();
    EXPECT_EQ(lastState.XonChar, 0x11);
    EXPECT_EQ(lastState.XoffChar, 0x13);

    SerialDriver().setCommState = RefuseEveryState;
    EXPECT_FALSE(port->WriteSettings(57600));
    EXPECT_EQ(port->SettingsError(), ERROR_GEN_FAILURE) << "the step's own error";
}

TEST(PortList, HoldsThePortsTheSystemRegistered) {
    std::vector<std::string> names = DetectedSerialDevices();
    auto nine = std::find(names.begin(), names.end(), "COM9");
    ASSERT_NE(nine, names.end()) << "COM9 is in the registry's serial map";
    // Wine registers COM1 as well: the list goes by number, not by the registry's order.
    auto one = std::find(names.begin(), names.end(), "COM1");
    if (one != names.end()) {
        EXPECT_LT(one, nine);
    }
}

// A port device registered as a driver's installer registers one (the ports class, a
// friendly name, the port name in the device's own key), which Wine's SetupAPI keeps in
// its registry: Wine makes no such device for the ports it maps, so one stands in for an
// adapter. It is removed again when it goes.
class StandInPortDevice {
  public:
    StandInPortDevice(const wchar_t* friendlyName, const wchar_t* portName) {
        static constexpr GUID PortsClass = {
            0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
        set = SetupDiCreateDeviceInfoList(&PortsClass, nullptr);
        device.cbSize = sizeof device;
        made = set != INVALID_HANDLE_VALUE &&
               SetupDiCreateDeviceInfoW(set, L"VANDRELSTANDIN", &PortsClass, nullptr, nullptr,
                                        DICD_GENERATE_ID, &device) &&
               SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr) &&
               SetupDiSetDeviceRegistryPropertyW(
                   set, &device, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendlyName),
                   static_cast<DWORD>((wcslen(friendlyName) + 1) * sizeof(wchar_t))) &&
               SetPortName(portName);
        wchar_t path[1024] = {};
        if (made && SetupDiGetDeviceInstanceIdW(set, &device, path, 1023, nullptr))
            instance = std::string(path, path + wcslen(path));
    }
    ~StandInPortDevice() {
        if (set == INVALID_HANDLE_VALUE)
            return;
        SetupDiRemoveDevice(set, &device);
        SetupDiDestroyDeviceInfoList(set);
    }
    StandInPortDevice(const StandInPortDevice&) = delete;
    StandInPortDevice& operator=(const StandInPortDevice&) = delete;

    // As Windows gives the device another port in another USB socket.
    bool SetPortName(const wchar_t* portName) {
        HKEY key =
            SetupDiCreateDevRegKeyW(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE)
            return false;
        LONG result =
            RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                           static_cast<DWORD>((wcslen(portName) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    bool made = false;
    std::string instance;

  private:
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device{};
};

const SerialDeviceInfo* Described(const std::vector<SerialDeviceInfo>& devices,
                                  const std::string& name) {
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const SerialDeviceInfo& d) { return d.name == name; });
    return found == devices.end() ? nullptr : &*found;
}

// Each port with its device's name and instance path from SetupAPI, beside the ports of the
// registry's serial map that have no device there (Wine's own); the same device found under
// its new port name when it gets another.
TEST(PortList, NamesEachPortsDeviceAndItsInstancePath) {
    StandInPortDevice adapter(L"USB-SERIAL CH340 (COM7)", L"COM7");
    ASSERT_TRUE(adapter.made) << "error " << GetLastError();
    ASSERT_FALSE(adapter.instance.empty());
    std::vector<SerialDeviceInfo> devices = DescribedSerialDevices();
    const SerialDeviceInfo* seven = Described(devices, "COM7");
    ASSERT_TRUE(seven) << "the stand-in device is listed as present";
    EXPECT_EQ(seven->description, "USB-SERIAL CH340 (COM7)");
    EXPECT_EQ(seven->instance, adapter.instance);
    const SerialDeviceInfo* nine = Described(devices, "COM9");
    ASSERT_TRUE(nine) << "the registry's port stays listed";
    EXPECT_EQ(nine->instance, "") << "Wine gives its mapped ports no device";
    EXPECT_LT(seven, nine) << "by number";

    ASSERT_TRUE(adapter.SetPortName(L"COM12"));
    devices = DescribedSerialDevices();
    EXPECT_FALSE(Described(devices, "COM7"));
    const SerialDeviceInfo* twelve = Described(devices, "COM12");
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->instance, adapter.instance);
}

// Only the messages that say devices came or went have the port list looked at again.
TEST(PortList, DeviceChangeMessagesHaveTheListLookedAtAgain) {
    struct Case {
        UINT message;
        WPARAM wParam;
        bool changed;
    };
    const Case cases[] = {
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, true},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, true},
        {WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, true},
        {WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, false},  // asked first; nothing went yet
        {WM_DEVICECHANGE, DBT_CONFIGCHANGED, false},
        {WM_ENDSESSION, DBT_DEVICEARRIVAL, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevicesMayHaveChanged(c.message, c.wParam), c.changed)
            << c.message << " " << c.wParam;
}

// The messages a window gets about the session's end, sent to a real window as Windows
// sends them: only the end itself, once every program has agreed to it, runs the close.
TEST(SessionEnd, OnlyTheEndItselfClosesTheProgram) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool closes;
    };
    static const Case cases[] = {
        {WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, false},  // asked first: the program agrees
        {WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, true},
        {WM_ENDSESSION, TRUE, 0, true},                    // a shutdown
        {WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, true},  // an installer's restart
        {WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, false},  // another program refused
        {WM_CLOSE, 0, 0, false},
    };
    static int closes = 0;
    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"VandrelSessionEndTest";
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (SessionEndsNow(message, wParam))
            ++closes;
        return message == WM_CLOSE ? 0 : DefWindowProcW(window, message, wParam, lParam);
    };
    ASSERT_TRUE(RegisterClassW(&windowClass));
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
    ASSERT_TRUE(window);
    for (const Case& c : cases) {
        closes = 0;
        SendMessageW(window, c.message, c.wParam, c.lParam);
        EXPECT_EQ(closes, c.closes ? 1 : 0) << "message " << c.message << ", " << c.wParam;
    }
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

// The state the system was last told, found by telling it the same again.
EXECUTION_STATE CurrentExecutionState() {
    EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}

// A power request where the system makes one (its reason shows in `powercfg /requests`),
// else the thread's execution state; either is let go on release.
TEST(KeepAwake, HoldsAPowerRequestOrTheSystemRequiredStateUntilReleased) {
    ExecutionStateLock lock;
    ASSERT_TRUE(lock.Hold());
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(CurrentExecutionState(), lock.HeldBy() == ExecutionStateLock::Means::ExecutionState
                                           ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED
                                           : ES_CONTINUOUS)
        << "held by " << static_cast<int>(lock.HeldBy());
    EXPECT_TRUE(lock.Hold()) << "held already";
    RecordProperty("held_by", lock.HeldBy() == ExecutionStateLock::Means::PowerRequest
                                  ? "power request"
                                  : "execution state");
    lock.Release();
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(CurrentExecutionState(), ES_CONTINUOUS);
}

#endif
