#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/serial/serial_driver_win.h"
#include "platform/serial/serial_port.h"

namespace {

HANDLE AsHandle(NativeWaitHandle native) {
    return reinterpret_cast<HANDLE>(native);
}

bool IsSignalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

std::wstring Widened(const std::string& utf8) {
    int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Narrowed(const std::wstring& wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

// The wait for input is an overlapped read of one byte: Windows' own port-event wait needs
// line status calls that not every driver (nor Wine on a pseudo-terminal) answers. With
// these time-outs a read waits for the first byte and takes at most what is queued; it
// gives up after the constant with nothing read and is started again, so a driver that
// never ends a read on a vanished device is asked again every so often. (Wine fills the
// whole buffer of a read before it ends it, hence one byte, then what the queue holds.)
constexpr COMMTIMEOUTS WaitingReads = {MAXDWORD, MAXDWORD, 1000, 0, 0};

// The driver's queues, as the device's own program asks for.
constexpr DWORD QueueSize = 2000;

// How long the wait stays on the wake alone after a read that ended with nothing: a
// driver that ends every read at once and empty (some do with these time-outs, or after
// a surprise removal) would otherwise be asked again and again without the wake ever
// being looked at. A byte that comes meanwhile waits in the driver's queue.
constexpr int EmptyReadPauseMs = 20;

}  // namespace

SerialDriverCalls& SerialDriver() {
    static SerialDriverCalls calls;
    return calls;
}

WakeSignal::WakeSignal()
    : native(reinterpret_cast<NativeWaitHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

WakeSignal::~WakeSignal() {
    if (native)
        CloseHandle(AsHandle(native));
}

void WakeSignal::Signal() {
    SetEvent(AsHandle(native));
}

void WakeSignal::Clear() {
    ResetEvent(AsHandle(native));
}

bool WakeSignal::WaitFor(int milliseconds) {
    DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
    return WaitForSingleObject(AsHandle(native), limit) == WAIT_OBJECT_0;
}

// The port and its one overlapped read. The read runs on between waits (a wake does not
// end it) and its bytes are handed out by Read; only the waiting thread touches it.
struct SerialPort::Native {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED read{};
    bool reading = false;
    bool timeoutsSet = false;
    std::array<uint8_t, 4096> received{};
    size_t from = 0;
    size_t to = 0;

    size_t Held() const { return to - from; }
    // Starts a read of `size` bytes once the held ones are taken; false when the port
    // refused it.
    bool StartRead(size_t size);
    // Takes the result of the read in progress, waiting for it or not; false when it
    // failed, true when it ended or still runs.
    bool FinishRead(bool wait);
    // Bytes in the driver's queue, 0 when it does not say. It takes the line errors too:
    // some drivers fail every read after a framing or parity error until they are taken.
    size_t Queued();
    // Moves up to `capacity` held bytes to `buffer`; the count moved.
    size_t TakeHeld(uint8_t* buffer, size_t capacity);
};

bool SerialPort::Native::StartRead(size_t size) {
    if (!timeoutsSet) {
        COMMTIMEOUTS timeouts = WaitingReads;
        if (!SetCommTimeouts(port, &timeouts))
            return false;
        timeoutsSet = true;
    }
    read = {};
    read.hEvent = readDone;
    ResetEvent(readDone);
    from = to = 0;
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(std::min(size, received.size()));
    if (SerialDriver().readFile(port, received.data(), wanted, &got, &read)) {
        to = got;
        return true;
    }
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    reading = true;
    return true;
}

bool SerialPort::Native::FinishRead(bool wait) {
    DWORD got = 0;
    if (!GetOverlappedResult(port, &read, &got, wait ? TRUE : FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE)
            return true;
        reading = false;
        return false;
    }
    reading = false;
    to = got;
    return true;
}

size_t SerialPort::Native::Queued() {
    DWORD errors = 0;
    COMSTAT status{};
    return SerialDriver().clearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

size_t SerialPort::Native::TakeHeld(uint8_t* buffer, size_t capacity) {
    size_t count = std::min(capacity, Held());
    std::memcpy(buffer, received.data() + from, count);
    from += count;
    return count;
}

SerialPort::SerialPort(std::unique_ptr<Native> native) : native(std::move(native)) {}

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& path, PortOpenFailure* failure) {
    auto fail = [&](DWORD error) -> std::shared_ptr<SerialPort> {
        if (failure)
            *failure = DescribeOpenFailure(path, static_cast<int>(error));
        return nullptr;
    };
    // Not shared: Windows refuses every other open while the program holds the port.
    HANDLE port = CreateFileW(Widened(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return fail(GetLastError());
    // A port answers what it can do or how it is set, even when it is not ready yet; a
    // file or a character device without a serial driver (NUL) answers neither. Some
    // virtual and vendor drivers give their ports no file type, so the type only chooses
    // the message: Wine opens a port name whose device has gone and gives a handle of no
    // type, which is no such port, as Windows says.
    COMMPROP properties{};
    DCB state{};
    state.DCBlength = sizeof state;
    if (!GetCommProperties(port, &properties) && !SerialDriver().getCommState(port, &state)) {
        DWORD type = SerialDriver().getFileType(port);
        CloseHandle(port);
        return fail(type == FILE_TYPE_UNKNOWN ? ERROR_FILE_NOT_FOUND : ERROR_NOT_SUPPORTED);
    }
    auto native = std::make_unique<Native>();
    native->port = port;
    if (!native->readDone) {
        DWORD error = GetLastError();
        CloseHandle(port);
        return fail(error);
    }
    return std::shared_ptr<SerialPort>(new SerialPort(std::move(native)));
}

SerialPort::~SerialPort() {
    if (native->reading) {
        CancelIoEx(native->port, &native->read);
        native->FinishRead(true);
    }
    CloseHandle(native->readDone);
    CloseHandle(native->port);
}

bool SerialPort::Refused() {
    error = static_cast<int>(GetLastError());
    return false;
}

bool SerialPort::ReadSettings() {
    DCB settings{};
    settings.DCBlength = sizeof settings;
    return SerialDriver().getCommState(native->port, &settings) || Refused();
}

bool SerialPort::WriteSettings(int baudRate) {
    if (baudRate <= 0) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!SerialDriver().getCommState(native->port, &settings))
        return Refused();
    SetupComm(native->port, QueueSize, QueueSize);
    settings.BaudRate = static_cast<DWORD>(baudRate);
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    // Unused without software flow control, but a driver refuses a state whose two are
    // equal, and some keep them both 0.
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    if (!SerialDriver().setCommState(native->port, &settings))
        return Refused();
    // Disabled lines are lowered already; a port without modem lines refuses quietly.
    SetDtr(false);
    SetRts(false);
    return true;
}

bool SerialPort::SetNoTimeouts() {
    COMMTIMEOUTS timeouts = WaitingReads;
    native->timeoutsSet = SetCommTimeouts(native->port, &timeouts);
    return native->timeoutsSet || Refused();
}

void SerialPort::DiscardInput() {
    PurgeComm(native->port, PURGE_RXCLEAR);
    native->from = native->to = 0;
}

void SerialPort::SetDtr(bool raised) {
    EscapeCommFunction(native->port, raised ? SETDTR : CLRDTR);
}

void SerialPort::SetRts(bool raised) {
    EscapeCommFunction(native->port, raised ? SETRTS : CLRRTS);
}

SerialPort::WaitResult SerialPort::WaitForInput(const WakeSignal& wake) {
    Native& n = *native;
    HANDLE events[2] = {AsHandle(wake.Native()), n.readDone};
    // A read failed by a line error leaves the driver failing reads until the error is
    // taken; taken here, the next wait reads again instead of the link being reopened.
    auto failed = [&n] {
        n.Queued();
        return WaitResult::Failed;
    };
    if (IsSignalled(events[0]))
        return WaitResult::Woken;
    while (n.Held() == 0) {
        if (!n.reading) {
            if (!n.StartRead(1))
                return failed();
        } else {
            DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (which == WAIT_OBJECT_0)
                return WaitResult::Woken;
            if (which != WAIT_OBJECT_0 + 1 || !n.FinishRead(true))
                return failed();
        }
        if (n.reading || n.Held() > 0)
            continue;
        // The read ended with nothing, at once or when its time-out passed: the next one
        // starts after a short wait on the wake, never straight away.
        if (WaitForSingleObject(events[0], EmptyReadPauseMs) == WAIT_OBJECT_0)
            return WaitResult::Woken;
    }
    return WaitResult::Readable;
}

size_t SerialPort::QueuedBytes() {
    return native->Held() + native->Queued();
}

size_t SerialPort::Read(uint8_t* buffer, size_t capacity) {
    Native& n = *native;
    if (n.reading && !n.FinishRead(false))
        return 0;
    size_t count = n.TakeHeld(buffer, capacity);
    // The rest of what is queued comes with a read of just that much, which ends at once;
    // should it not, it is the read the next wait goes on with.
    size_t queued = n.reading || count == capacity ? 0 : n.Queued();
    if (queued > 0 && n.StartRead(std::min(queued, capacity - count))) {
        if (n.reading)
            n.FinishRead(false);
        count += n.TakeHeld(buffer + count, capacity - count);
    }
    return count;
}

bool SerialPort::WriteAll(const std::string& data, int timeoutMs) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return false;
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
    size_t written = 0;
    bool ok = true;
    while (ok && written < data.size()) {
        OVERLAPPED write{};
        write.hEvent = done;
        DWORD count = 0;
        DWORD size = static_cast<DWORD>(data.size() - written);
        if (!WriteFile(native->port, data.data() + written, size, &count, &write)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                ok = false;
                break;
            }
            ULONGLONG now = GetTickCount64();
            DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
            if (WaitForSingleObject(done, left) != WAIT_OBJECT_0) {
                // The driver has not taken it in time: take the write back before its
                // record goes.
                CancelIoEx(native->port, &write);
                ok = false;
            }
            if (!GetOverlappedResult(native->port, &write, &count, TRUE))
                ok = false;
        }
        written += count;
        if (ok && count == 0 && GetTickCount64() >= deadline)
            ok = false;
    }
    CloseHandle(done);
    return ok && written == data.size();
}

std::string DevicePathForPortName(const std::string& name) {
    if (name.find_first_of("\\/") != std::string::npos)
        return name;
    return "\\\\.\\" + name;
}

namespace {

PortOpenFailure::Cause CauseOf(int error) {
    using Cause = PortOpenFailure::Cause;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
        case ERROR_DEVICE_NOT_CONNECTED:
            return Cause::NoSuchPort;
        // A port held by another program answers "access denied", not a sharing
        // violation; the system says nothing of who holds it.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return Cause::Busy;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return Cause::NotSerialPort;
        default:
            return Cause::Other;
    }
}

}  // namespace

PortOpenFailure DescribeOpenFailure(const std::string&, int error) {
    PortOpenFailure failure;
    failure.error = error;
    failure.cause = CauseOf(error);
    return failure;
}

std::string SystemErrorText(int error) {
    // The wide text: the ANSI one is converted to the ANSI code page, which turns a
    // message in another script into question marks.
    wchar_t* text = nullptr;
    DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        size ? Narrowed(std::wstring(text, size)) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

std::string FindPortHolder(const std::string&) {
    return {};
}

std::vector<SerialDeviceFolder> SerialDeviceFolders() {
    return {};
}

namespace {

int ComNumber(const std::string& port) {
    return port.compare(0, 3, "COM") == 0 ? std::atoi(port.c_str() + 3) : 0;
}

}  // namespace

std::vector<std::string> DetectedSerialDevices(const std::vector<SerialDeviceFolder>&) {
    std::vector<std::pair<int, std::string>> ports;
    HKEY map = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) !=
        ERROR_SUCCESS)
        return {};
    for (DWORD index = 0;; ++index) {
        wchar_t device[256];
        DWORD deviceSize = static_cast<DWORD>(std::size(device));
        wchar_t name[256] = {};
        DWORD nameBytes = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        LONG result = RegEnumValueW(map, index, device, &deviceSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(name), &nameBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::string port = Narrowed(name);
        ports.emplace_back(ComNumber(port), port);
    }
    RegCloseKey(map);
    std::sort(ports.begin(), ports.end());
    std::vector<std::string> names;
    for (auto& [number, port] : ports)
        names.push_back(port);
    return names;
}

namespace {

// The ports class (COM and LPT ports) and the interface of COM ports, which some virtual
// and vendor drivers register without putting their ports in that class.
constexpr GUID PortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID ComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// The port name a device was given, kept in its own registry key.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[256] = {};
    DWORD bytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    LONG result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? Narrowed(name) : std::string();
}

std::string FriendlyNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t name[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type,
                                           reinterpret_cast<BYTE*>(name),
                                           sizeof name - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return Narrowed(name);
}

std::string InstancePathOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t path[1024] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, path, static_cast<DWORD>(std::size(path) - 1),
                                     nullptr))
        return {};
    return Narrowed(path);
}

// The COM port devices present, each once, as SetupAPI knows them.
std::vector<SerialDeviceInfo> PortDevices() {
    std::vector<SerialDeviceInfo> found;
    auto collect = [&found](const GUID& kind, DWORD flags) {
        HDEVINFO set = SetupDiGetClassDevsW(&kind, nullptr, nullptr, flags | DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE)
            return;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
            SerialDeviceInfo info{PortNameOf(set, device), FriendlyNameOf(set, device),
                                  InstancePathOf(set, device)};
            bool known = std::any_of(found.begin(), found.end(), [&](const SerialDeviceInfo& d) {
                return d.instance == info.instance;
            });
            if (ComNumber(info.name) > 0 && !known)
                found.push_back(std::move(info));
        }
        SetupDiDestroyDeviceInfoList(set);
    };
    collect(PortsClass, 0);
    collect(ComPortInterface, DIGCF_DEVICEINTERFACE);
    return found;
}

}  // namespace

std::vector<SerialDeviceInfo> DescribedSerialDevices(const std::vector<SerialDeviceFolder>&) {
    std::vector<SerialDeviceInfo> devices = PortDevices();
    std::vector<SerialDeviceInfo> listed;
    for (std::string& name : DetectedSerialDevices()) {
        auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const SerialDeviceInfo& d) { return d.name == name; });
        if (device == devices.end()) {
            listed.push_back({std::move(name), {}, {}});
        } else {
            listed.push_back(std::move(*device));
            devices.erase(device);
        }
    }
    listed.insert(listed.end(), devices.begin(), devices.end());
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return ComNumber(a.name) < ComNumber(b.name);
    });
    return listed;
}
