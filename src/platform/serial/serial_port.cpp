#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool SetCustomBaudRate(int fd, int baudRate);

WakeSignal::WakeSignal() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd >= 0)
        close(fd);
}

void WakeSignal::Signal() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

void WakeSignal::Clear() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = read(fd, &count, sizeof count);
}

bool WakeSignal::WaitFor(int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

namespace {

speed_t StandardSpeed(int baudRate) {
    switch (baudRate) {
        case 110:
            return B110;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return 0;
    }
}

}  // namespace

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return nullptr;
    }
    // Both locks: TIOCEXCL keeps out ordinary users, flock keeps out other programs that
    // run as the same user (root included).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !isatty(fd)) {
        if (error)
            *error = isatty(fd) ? "port in use" : "not a serial port";
        close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    return std::shared_ptr<SerialPort>(new SerialPort(fd));
}

SerialPort::~SerialPort() {
    close(fd);
}

bool SerialPort::ReadSettings() {
    termios settings{};
    return tcgetattr(fd, &settings) == 0;
}

bool SerialPort::WriteSettings(int baudRate) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    speed_t speed = StandardSpeed(baudRate);
    if (speed != 0) {
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return false;
    // Linux raises both modem lines on open; a device that resets on DTR would reset at
    // every reconnect. A port without modem lines refuses quietly.
    SetDtr(false);
    SetRts(false);
    return speed != 0 || (baudRate > 0 && SetCustomBaudRate(fd, baudRate));
}

bool SerialPort::SetNoTimeouts() {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

void SerialPort::DiscardInput() {
    tcflush(fd, TCIFLUSH);
}

void SerialPort::SetDtr(bool raised) {
    int bit = TIOCM_DTR;
    ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialPort::SetRts(bool raised) {
    int bit = TIOCM_RTS;
    ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

SerialPort::WaitResult SerialPort::WaitForInput(const WakeSignal& wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.Descriptor(), POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0)
        return errno == EINTR ? WaitResult::Woken : WaitResult::Failed;
    if (fds[1].revents & POLLIN)
        return WaitResult::Woken;
    if (fds[0].revents & POLLIN)
        return WaitResult::Readable;
    return WaitResult::Failed;
}

size_t SerialPort::QueuedBytes() {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<size_t>(queued);
}

size_t SerialPort::Read(uint8_t* buffer, size_t capacity) {
    ssize_t got = read(fd, buffer, capacity);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

bool SerialPort::WriteAll(const std::string& data, int timeoutMs) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
    }
    return true;
}

std::string DevicePathForPortName(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    if (name.size() > 3 && name.size() <= 8 && name.compare(0, 3, "COM") == 0 &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int number = std::stoi(name.substr(3));
        if (number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "/dev/" + name;
}

std::vector<std::string> DetectedSerialDevices() {
    std::vector<std::string> found;
    for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/serial/by-id/*"}) {
        glob_t matches{};
        if (glob(pattern, 0, nullptr, &matches) == 0) {
            for (size_t i = 0; i < matches.gl_pathc; ++i)
                found.emplace_back(matches.gl_pathv[i]);
        }
        globfree(&matches);
    }
    return found;
}
