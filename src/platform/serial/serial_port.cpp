#include "platform/serial/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

bool SetCustomBaudRate(int fd, int baudRate);

WakeSignal::WakeSignal() : native(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (native >= 0)
        close(static_cast<int>(native));
}

void WakeSignal::Signal() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(static_cast<int>(native), &one, sizeof one);
}

void WakeSignal::Clear() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = read(static_cast<int>(native), &count, sizeof count);
}

bool WakeSignal::WaitFor(int milliseconds) {
    pollfd p{static_cast<int>(native), POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

struct SerialPort::Native {
    int fd;
};

SerialPort::SerialPort(std::unique_ptr<Native> native) : native(std::move(native)) {}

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

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& path, PortOpenFailure* failure) {
    auto fail = [&](int error) -> std::shared_ptr<SerialPort> {
        if (failure)
            *failure = DescribeOpenFailure(path, error);
        return nullptr;
    };
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    if (!isatty(fd)) {
        int error = errno;
        close(fd);
        return fail(error);
    }
    // Both locks: TIOCEXCL keeps out ordinary users, flock keeps out other programs that
    // run as the same user (root included).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return fail(error);
    }
    ioctl(fd, TIOCEXCL);
    return std::shared_ptr<SerialPort>(new SerialPort(std::make_unique<Native>(Native{fd})));
}

SerialPort::~SerialPort() {
    // The exclusive flag belongs to the terminal, not to this descriptor: on a
    // pseudo-terminal whose other side stays open it would outlive the close and refuse
    // every later open by an ordinary user (root is never refused), this program's own
    // reconnect included.
    ioctl(native->fd, TIOCNXCL);
    close(native->fd);
}

bool SerialPort::Refused() {
    error = errno;
    return false;
}

bool SerialPort::ReadSettings() {
    termios settings{};
    return tcgetattr(native->fd, &settings) == 0 || Refused();
}

bool SerialPort::WriteSettings(int baudRate) {
    termios settings{};
    if (tcgetattr(native->fd, &settings) != 0)
        return Refused();
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    speed_t speed = StandardSpeed(baudRate);
    if (speed != 0) {
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
    }
    if (tcsetattr(native->fd, TCSANOW, &settings) != 0)
        return Refused();
    // Linux raises both modem lines on open; a device that resets on DTR would reset at
    // every reconnect. A port without modem lines refuses quietly.
    SetDtr(false);
    SetRts(false);
    if (speed != 0)
        return true;
    errno = EINVAL;
    return (baudRate > 0 && SetCustomBaudRate(native->fd, baudRate)) || Refused();
}

bool SerialPort::SetNoTimeouts() {
    termios settings{};
    if (tcgetattr(native->fd, &settings) != 0)
        return Refused();
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(native->fd, TCSANOW, &settings) == 0 || Refused();
}

void SerialPort::DiscardInput() {
    tcflush(native->fd, TCIFLUSH);
}

void SerialPort::SetDtr(bool raised) {
    int bit = TIOCM_DTR;
    ioctl(native->fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialPort::SetRts(bool raised) {
    int bit = TIOCM_RTS;
    ioctl(native->fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

SerialPort::WaitResult SerialPort::WaitForInput(const WakeSignal& wake) {
    pollfd fds[2] = {{native->fd, POLLIN, 0}, {static_cast<int>(wake.Native()), POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0)
        return errno == EINTR ? WaitResult::Woken : WaitResult::Failed;
    if (fds[1].revents & POLLIN)
        return WaitResult::Woken;
    // A device that has gone (an adapter pulled) hangs up: its reads would find nothing.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return WaitResult::Failed;
    if (fds[0].revents & POLLIN)
        return WaitResult::Readable;
    return WaitResult::Failed;
}

size_t SerialPort::QueuedBytes() {
    int queued = 0;
    if (ioctl(native->fd, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<size_t>(queued);
}

size_t SerialPort::Read(uint8_t* buffer, size_t capacity) {
    ssize_t got = read(native->fd, buffer, capacity);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

bool SerialPort::WriteAll(const std::string& data, int timeoutMs) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(native->fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{native->fd, POLLOUT, 0};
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

namespace {

PortOpenFailure::Cause CauseOf(int error) {
    using Cause = PortOpenFailure::Cause;
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:  // a /dev/ttyS node without a UART behind it
            return Cause::NoSuchPort;
        case EACCES:
        case EPERM:
            return Cause::NoPermission;
        case EBUSY:
        case EWOULDBLOCK:
            return Cause::Busy;
        case ENOTTY:
        case EINVAL:
        case EISDIR:
            return Cause::NotSerialPort;
        default:
            return Cause::Other;
    }
}

std::string GroupName(gid_t gid) {
    char buffer[4096];
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return found->gr_name;
}

// The group that grants access to `path`: its own group when that group may read and
// write it; none when no group helps (a node of root's group, or one whose group has no
// rights: only the administrator opens it, or changes the device's rules); the usual
// serial-port group of this system (dialout on Debian, uucp on Arch) when the node
// cannot be looked at.
std::string AccessGroup(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        constexpr mode_t groupReadWrite = S_IRGRP | S_IWGRP;
        if (info.st_gid == 0 || (info.st_mode & groupReadWrite) != groupReadWrite)
            return {};
        std::string name = GroupName(info.st_gid);
        if (!name.empty())
            return name;
    }
    for (const char* usual : {"dialout", "uucp"}) {
        if (getgrnam(usual))
            return usual;
    }
    return "dialout";
}

std::string ProcessName(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether a process has the file open, as far as this process may look.
enum class Sight { Holds, DoesNotHold, Hidden };

Sight HoldsFile(const std::string& pid, dev_t device, ino_t inode) {
    std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds)  // gone since the folder was listed, or another user's
        return errno == ENOENT ? Sight::DoesNotHold : Sight::Hidden;
    Sight sight = Sight::DoesNotHold;
    while (dirent* fd = readdir(fds)) {
        struct stat info {};
        if (fd->d_name[0] != '.' && stat((folder + "/" + fd->d_name).c_str(), &info) == 0 &&
            info.st_dev == device && info.st_ino == inode) {
            sight = Sight::Holds;
            break;
        }
    }
    closedir(fds);
    return sight;
}

// False when some processes are not listed to this one at all: /proc mounted with
// "hidepid" hides other users' processes, and a PID namespace of its own (a container)
// hides those outside it.
bool ListsEveryProcess() {
    // The kernel's first PID namespace has this fixed number; a container's has another.
    constexpr ino_t initialPidNamespace = 0xEFFFFFFC;
    struct stat namespaceInfo {};
    if (stat("/proc/self/ns/pid", &namespaceInfo) != 0 ||
        namespaceInfo.st_ino != initialPidNamespace)
        return false;
    std::string line;
    // mountinfo: "... <mount point> <options> ... - <type> <source> <super options>"
    std::ifstream mounts("/proc/self/mountinfo");
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        fields >> id >> parent >> numbers >> root >> point;
        size_t separator = line.find(" - proc ");
        if (point != "/proc" || separator == std::string::npos)
            continue;
        std::string options = line.substr(separator);
        size_t hidepid = options.find("hidepid=");
        if (hidepid != std::string::npos && options.compare(hidepid, 9, "hidepid=0") != 0 &&
            options.compare(hidepid, 11, "hidepid=off") != 0)
            return false;
    }
    return true;
}

std::string Named(const std::string& pid) {
    std::string name = ProcessName(pid);
    return name.empty() ? std::string() : name + " (PID " + pid + ")";
}

// The process that holds a lock on the file, from the kernel's table of locks, whose
// lines read "1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF" (numbers of
// the device in hex); empty when none does.
std::string LockHolder(dev_t device, ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, pid, file;
        if (!(fields >> number >> kind))
            continue;
        if (kind == "->")  // a waiter on the lock above
            fields >> kind;
        if (!(fields >> advisory >> access >> pid >> file))
            continue;
        unsigned long major = 0, minor = 0, node = 0;
        if (std::sscanf(file.c_str(), "%lx:%lx:%lu", &major, &minor, &node) == 3 &&
            major == ::major(device) && minor == ::minor(device) && node == inode)
            return pid;
    }
    return {};
}

}  // namespace

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

PortOpenFailure DescribeOpenFailure(const std::string& path, int error) {
    PortOpenFailure failure;
    failure.error = error;
    failure.cause = CauseOf(error);
    if (failure.cause == PortOpenFailure::Cause::NoPermission)
        failure.group = AccessGroup(path);
    return failure;
}

std::string FindPortHolder(const std::string& path) {
    struct stat port {};
    if (stat(path.c_str(), &port) != 0)
        return {};
    // The kernel names the process that took the lock; unless the number has since gone
    // to a process without the port (the locker ended and left it to a child).
    std::string locker = LockHolder(port.st_dev, port.st_ino);
    if (!locker.empty() && HoldsFile(locker, port.st_dev, port.st_ino) != Sight::DoesNotHold)
        return Named(locker);
    // Without a lock, a process that has the port open is its holder only when it is the
    // only one and no process was out of sight: another user's could hold it as well.
    DIR* processes = opendir("/proc");
    if (!processes)
        return {};
    bool everySeen = ListsEveryProcess();
    std::vector<std::string> holders;
    while (dirent* entry = readdir(processes)) {
        std::string pid = entry->d_name;
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        Sight sight = HoldsFile(pid, port.st_dev, port.st_ino);
        if (sight == Sight::Holds)
            holders.push_back(pid);
        everySeen = everySeen && sight != Sight::Hidden;
    }
    closedir(processes);
    return everySeen && holders.size() == 1 ? Named(holders.front()) : std::string();
}

std::vector<SerialDeviceFolder> SerialDeviceFolders() {
    return {{"/dev", {"ttyUSB", "ttyACM"}}, {"/dev/serial/by-id", {}}};
}

std::vector<std::string> DetectedSerialDevices(const std::vector<SerialDeviceFolder>& folders) {
    std::vector<std::string> found;
    for (const SerialDeviceFolder& folder : folders) {
        DIR* entries = opendir(folder.path.c_str());
        if (!entries)
            continue;
        std::vector<std::string> names;
        while (dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            bool wanted = folder.prefixes.empty() ? name[0] != '.' : false;
            for (const std::string& prefix : folder.prefixes)
                wanted = wanted || name.rfind(prefix, 0) == 0;
            if (wanted)
                names.push_back(folder.path + "/" + name);
        }
        closedir(entries);
        std::sort(names.begin(), names.end());
        found.insert(found.end(), names.begin(), names.end());
    }
    return found;
}

std::vector<SerialDeviceInfo> DescribedSerialDevices(
    const std::vector<SerialDeviceFolder>& folders) {
    std::vector<SerialDeviceInfo> devices;
    for (std::string& name : DetectedSerialDevices(folders))
        devices.push_back({std::move(name), {}, {}});
    return devices;
}
