#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the system waits on: a file descriptor on Linux, a HANDLE on Windows.
using NativeWaitHandle = std::intptr_t;

// Wakes a thread that waits on a port, so a stop request never waits for the device.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void Signal();
    // Takes back every signal given so far.
    void Clear();
    // Waits up to `milliseconds` for a signal; true when one came.
    bool WaitFor(int milliseconds);
    // Ready to wait on (readable, or signalled) while a signal is pending.
    NativeWaitHandle Native() const { return native; }

  private:
    NativeWaitHandle native;
};

// Why a port did not open, from the system's error: the cause a user can act on, the
// error number, the group that owns the device (the one to join when access is
// refused; empty when joining a group would not help) and the program that holds it
// when it is busy and can be found. A port that opened and then refused one of its
// settings failed at that step, with the cause Other and the system's error of the step.
struct PortOpenFailure {
    enum class Cause { NoSuchPort, NoPermission, Busy, NotSerialPort, Other };
    enum class Step { Open, ReadSettings, WriteSettings, Timeouts };
    Cause cause = Cause::Other;
    int error = 0;
    std::string group;
    std::string holder;
    Step step = Step::Open;
};

// A serial port (or a pseudo-terminal, which behaves the same) opened exclusively and
// without blocking calls. It is closed when the last owner lets it go, so a transmit in
// progress keeps its handle valid while the link has already moved on. One thread waits
// and reads, another may write at the same time.
class SerialPort {
  public:
    enum class WaitResult { Readable, Woken, Failed };

    // Opens an existing device for reading and writing, refused when another program
    // holds it. Returns nothing and fills `failure` when it cannot. A device that has just
    // come back may open and still refuse its settings: configure it next, and close it
    // and try again when that fails.
    static std::shared_ptr<SerialPort> Open(const std::string& path, PortOpenFailure* failure);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The settings steps: each false when the driver refused, with the system's error in
    // SettingsError().
    bool ReadSettings();
    // Raw binary, 8 data bits, no parity, one stop bit, no flow control, DTR and RTS
    // lowered. Rates the OS has no constant for are set as custom rates where the
    // driver allows; false when it does not.
    bool WriteSettings(int baudRate);
    // Reads return whatever is queued, never waiting.
    bool SetNoTimeouts();
    // The system's error of the last settings step that failed.
    int SettingsError() const { return error; }
    // Before the port is waited on.
    void DiscardInput();
    // Modem lines; a pseudo-terminal has none and quietly refuses.
    void SetDtr(bool raised);
    void SetRts(bool raised);

    // Waits for received bytes or for `wake`; `wake` wins when both are there.
    WaitResult WaitForInput(const WakeSignal& wake);
    // Bytes queued in the input queue, 0 when none or on failure.
    size_t QueuedBytes();
    // Reads at most `capacity` bytes without waiting; the count read, 0 on failure.
    size_t Read(uint8_t* buffer, size_t capacity);
    // Writes all of `data`, waiting at most `timeoutMs` for the driver to take it.
    bool WriteAll(const std::string& data, int timeoutMs);

  private:
    // The system's handle of the port and what the backend keeps beside it.
    struct Native;
    explicit SerialPort(std::unique_ptr<Native> native);
    // Keeps the system's error of a step that failed; false.
    bool Refused();
    std::unique_ptr<Native> native;
    int error = 0;
};

// The device a port name of the list opens. Linux: "COMn" names the n-th serial port
// (/dev/ttyS(n-1)), a name that holds a "/" is a path and is opened as it stands, any
// other name is looked up under /dev. Windows: every name is a device under "\\.\"
// ("COM12" opens "\\.\COM12"), unless it holds a "\" or a "/".
std::string DevicePathForPortName(const std::string& name);
// What an open of `path` that failed with the system's `error` means to the user.
PortOpenFailure DescribeOpenFailure(const std::string& path, int error);
// The system's own words for `error`, in UTF-8.
std::string SystemErrorText(int error);
// The program that has `path` open, as "name (PID n)", only when that is certain: it
// holds the lock on the port, or it is the only process with the port open and this
// process could look into every process. Empty otherwise (always on Windows, which names
// no holder of a port). It walks every process, so callers ask once per failure, not per
// retry.
std::string FindPortHolder(const std::string& path);

// A folder where serial devices appear when they are plugged in: its entries whose names
// begin with one of `prefixes` are such devices, or every entry when there are none.
struct SerialDeviceFolder {
    std::string path;
    std::vector<std::string> prefixes;
};

// Where this system puts serial devices beyond the built-in ports: USB adapters
// (/dev/ttyUSB*, /dev/ttyACM*) and their stable names (/dev/serial/by-id). None on Windows,
// which keeps its ports in the registry.
std::vector<SerialDeviceFolder> SerialDeviceFolders();

// Serial devices present now, as names the port list shows and DevicePathForPortName
// opens. Linux: those in `folders`, as paths, folder by folder in name order. Windows:
// every port the system has registered ("COM3", "COM17"), in the order of their numbers;
// `folders` is not used there.
std::vector<std::string> DetectedSerialDevices(
    const std::vector<SerialDeviceFolder>& folders = SerialDeviceFolders());

// A serial device present now: the name the port list shows and DevicePathForPortName
// opens, the device's own name as the system gives it ("USB-SERIAL CH340 (COM7)"; empty when
// none), and its instance path, which stays when the system gives the device another port
// name ("USB\\VID_0403&PID_6001\\A1B2C3"; empty when unknown).
struct SerialDeviceInfo {
    std::string name;
    std::string description;
    std::string instance;
};

// The devices of DetectedSerialDevices, each with what the system says of it. Linux says
// nothing more; Windows names each port's device and its instance path (SetupAPI: the
// ports class and the COM port interface) and adds the ports it shows there but not in the
// registry's serial map.
std::vector<SerialDeviceInfo> DescribedSerialDevices(
    const std::vector<SerialDeviceFolder>& folders = SerialDeviceFolders());
