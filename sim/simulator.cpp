/*
 * Plays the analyzer on a pseudo-terminal, and Start must succeed before Run. Run polls the master
 * side, stdin and the control FIFO, passes received bytes to TakeCommands, and calls Tick each
 * interval to advance the pack and queue measurement lines. Every byte to the port goes through
 * Send into a bounded buffer, which FlushOutput drains while the master accepts writes. After a
 * firmware update command, the received bytes are read as boot-loader lines until the HEX end
 * record. Control lines set faults, the model, the timing and injected boot-loader replies.
 */
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "point_text.h"

namespace {

// The signal handler writes only this volatile sig_atomic_t, and Run checks it on every loop pass.
volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int) {
    stopSignal = 1;
}

// Once 64 KiB are queued and unread, Send drops whole lines rather than grow the buffer.
constexpr size_t MaxOutput = 64 * 1024;

// Five characters: a mode letter, 'b', a digit, 't' and a digit. OnCommand takes the first digit
// as the fan level and the second as the duty, so "db3t9" means discharge at fan 3 and duty 9.
bool IsModeCommand(const std::string& s, size_t at) {
    return s.size() >= at + 5 && (s[at] == 'd' || s[at] == 's' || s[at] == 'c') &&
           s[at + 1] == 'b' && std::isdigit(static_cast<unsigned char>(s[at + 2])) &&
           s[at + 3] == 't' && std::isdigit(static_cast<unsigned char>(s[at + 4]));
}

// Escapes CR, LF and other control bytes so that each log entry stays on one line. Bytes from 128
// up pass through unchanged.
std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 32) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Simulator::Simulator(SimOptions opts)
    : options(std::move(opts)),
      pack(*FindEcuModel(options.model), options.weakPair, options.capacityMah, options.seed) {
    // The overrides run after the constructor's defaults, so they win over the weak pair's values.
    // SetStateOfCharge then resets every pair's charge, which removes the random spread.
    for (const auto& [pair, ohms] : options.resistanceOhms)
        pack.SetResistance(pair, ohms);
    for (const auto& [pair, share] : options.capacityShare)
        pack.SetCapacityShare(pair, share);
    pack.SetStateOfCharge(options.stateOfCharge);
}

Simulator::~Simulator() {
    if (controlFd >= 0)
        close(controlFd);
    if (slaveKeeper >= 0)
        close(slaveKeeper);
    if (master >= 0)
        close(master);
    if (!options.linkPath.empty())
        unlink(options.linkPath.c_str());
}

bool Simulator::Start(std::string* error) {
    // The master is non-blocking, so reads and writes in Run never wait. The slave side can be
    // opened only after grantpt and unlockpt.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    // The result of ptsname is copied into a string at once.
    portPath = ptsname(master);
    // Raw, so nothing the analyzer writes is echoed back or turned into other bytes
    // before the program has configured the port itself.
    termios settings{};
    tcgetattr(master, &settings);
    cfmakeraw(&settings);
    tcsetattr(master, TCSANOW, &settings);
    // Holding the port open keeps the pseudo-terminal alive between the program's opens.
    slaveKeeper = open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (!options.linkPath.empty()) {
        // The old link is removed first, so a link left over from an earlier run does not make
        // symlink fail.
        unlink(options.linkPath.c_str());
        if (symlink(portPath.c_str(), options.linkPath.c_str()) != 0) {
            *error = "cannot link " + options.linkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!options.controlPath.empty()) {
        // A failing mkfifo, for example when the FIFO already exists, is ignored. Only the open
        // decides.
        mkfifo(options.controlPath.c_str(), 0600);
        // Opening for reading and writing keeps a writer on the FIFO, so the read side does not
        // see end of file each time an outside writer closes.
        controlFd = open(options.controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (controlFd < 0) {
            *error = "cannot open control FIFO " + options.controlPath;
            return false;
        }
    }
    if (!options.logPath.empty())
        log.open(options.logPath, std::ios::app);
    // silentUntil and floodUntil start at the present time, so neither silence nor flooding is
    // active at start.
    started = lastTick = lastModeCommand = silentUntil = floodUntil = Clock::now();
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Ignoring SIGPIPE makes a failed write return an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

double Simulator::Seconds(Clock::time_point from) const {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Simulator::Log(const std::string& what) {
    if (!log.is_open())
        return;
    log << static_cast<long long>(Seconds(started) * 1000) << ' ' << what << '\n';
    log.flush();
}

void Simulator::Send(const std::string& line) {
    // The 2 counts the CR LF. A line is either queued whole or dropped.
    if (output.size() + line.size() + 2 > MaxOutput)
        return;  // nobody reads: drop it
    output += line;
    output += "\r\n";
}

void Simulator::FlushOutput() {
    while (!output.empty()) {
        ssize_t n = write(master, output.data(), output.size());
        // This covers a full pseudo-terminal buffer. The rest waits for the next POLLOUT.
        if (n <= 0)
            return;
        output.erase(0, static_cast<size_t>(n));
    }
}

bool Simulator::Control(const std::string& line) {
    std::istringstream in(line);
    std::string verb, argument;
    in >> verb;
    // The verb is the first word, and the argument is the rest of the line with leading blanks
    // removed.
    std::getline(in >> std::ws, argument);
    // "2.5" gives 2500 ms. Text that is not a number gives 0, which ends the period at once.
    auto seconds = [&] {
        return std::chrono::milliseconds(static_cast<long>(PointNumber(argument) * 1000));
    };
    if (verb == "fault") {
        if (argument == "reverse")
            Send("ReversConnection");
        else if (argument == "mosfet")
            Send("Breakdown MOSFET");
        else if (argument == "load")
            Send("Load not connected");
        else
            return false;
    } else if (verb == "lose-ecu") {
        // While this is set, Tick sends the controller message in place of measurements.
        ecuLost = true;
    } else if (verb == "restore-ecu") {
        ecuLost = false;
    } else if (verb == "model") {
        const EcuModelInfo* model = FindEcuModel(argument);
        if (!model)
            return false;
        // Switching the model keeps the state of every pair.
        pack.SetModel(*model);
    } else if (verb == "silent") {
        silentUntil = Clock::now() + seconds();
    } else if (verb == "flood") {
        floodUntil = Clock::now() + seconds();
    } else if (verb == "send") {
        Send(argument);
    } else if (verb == "soc") {
        pack.SetStateOfCharge(PointNumber(argument));
    } else if (verb == "speed") {
        options.speed = PointNumber(argument);
    } else if (verb == "fw-inject") {
        std::istringstream words(argument);
        std::string kind;
        size_t at = 0;
        words >> kind >> at;
        // An empty reply makes the boot loader say nothing for that line. DataLine treats "double"
        // on its own.
        static const std::map<std::string, std::string> replies = {
            {"beginofstr", "BeginOfStr not"},
            {"flasherror", "FlashError"},
            {"checksum", "ErrorCheckSum"},
            {"silent", ""},
            {"double", "double"},
            {"terminate", "UpdateTerminate"}};
        auto reply = replies.find(kind);
        if (reply == replies.end())
            return false;
        // Keyed by the count of image lines taken. A missing index reads as 0, the first data
        // line, and a second injection at the same index replaces the first.
        injections[at] = reply->second;
    } else if (verb == "quit") {
        quit = true;
    } else {
        // Unknown lines are not logged here, because ReadControl reports them instead.
        return false;
    }
    Log("CONTROL " + line);
    return true;
}

void Simulator::Tick() {
    // The pack advances by the real elapsed time, so a late tick moves more charge.
    double dt = Seconds(lastTick);
    lastTick = Clock::now();
    // The analyzer drops its load when the program stops commanding it.
    if (pack.Mode() != PackMode::Stop && Seconds(lastModeCommand) > 1.0) {
        pack.Command(PackMode::Stop, 0, 9);
        Log("EVENT load dropped");
    }
    pack.Advance(dt, options.speed);
    ++ticks;
    // Silence stops only the output, and the pack and the tick count keep going.
    if (Clock::now() < silentUntil)
        return;
    // ticks is 1 on the first call, so the versions go out on ticks 1, 26, 51 and so on.
    if (ticks % 25 == 1) {
        Send("FW_Ver " + options.firmwareVersion);
        Send("HW_Ver " + options.hardwareVersion);
    }
    if (ecuLost) {
        Send("Communication with the HV controller");
        return;
    }
    Send(pack.MeasurementLine());
    if (ticks % 5 == 0) {
        // The reported voltage is pair 1 times the pair count, and the current has its sign
        // flipped.
        Send("INA226 U_1=" + PointFixed(pack.PairVoltage(1) * pack.Model().pairs, 2) +
             ",I_1=" + PointFixed(-pack.Current(), 3) + ",");
    }
}

void Simulator::OnBytes(const char* data, size_t count) {
    received.append(data, count);
    // TakeCommands uses receivedAt to decide how long a lone "s" waits.
    receivedAt = Clock::now();
    TakeCommands();
}

void Simulator::TakeCommands() {
    while (!received.empty()) {
        // The boot loader takes only complete CR LF lines.
        if (boot != Boot::Off) {
            size_t end = received.find("\r\n");
            if (end == std::string::npos)
                return;
            std::string line = received.substr(0, end);
            received.erase(0, end + 2);
            Log("RX " + Printable(line + "\r\n"));
            BootLoaderLine(line);
        } else if (received.compare(0, 3, "CM_") == 0 ||
                   (received.size() < 3 &&
                    received == std::string("CM_").substr(0, received.size()))) {
            size_t end = received.find("\r\n");
            if (end == std::string::npos)
                return;
            OnCommand(received.substr(0, end + 2));
            received.erase(0, end + 2);
        } else if (IsModeCommand(received, 0)) {
            OnCommand(received.substr(0, 5));
            received.erase(0, 5);
        } else if (received[0] == 's' && (received.size() == 1 || received[1] != 'b')) {
            if (received.size() == 1 && Seconds(receivedAt) < 0.05)
                return;  // maybe "sb..." follows
            OnCommand("s");
            received.erase(0, 1);
        } else if (received.size() < 5 &&
                   (received[0] == 'd' || received[0] == 'c' || received[0] == 's')) {
            return;  // the rest of a mode command is on its way
        } else {
            // Bytes are skipped up to the next possible command start after the first byte and
            // logged as unknown.
            size_t next = received.find_first_of("dscC", 1);
            Log("RX-UNKNOWN " + Printable(received.substr(0, next)));
            received.erase(0, next == std::string::npos ? received.size() : next);
        }
    }
}

void Simulator::OnCommand(const std::string& command) {
    Log("RX " + Printable(command));
    if (IsModeCommand(command, 0)) {
        PackMode mode = command[0] == 'd'   ? PackMode::Discharge
                        : command[0] == 'c' ? PackMode::Charge
                                            : PackMode::Stop;
        // The digit characters become levels 0..9.
        pack.Command(mode, command[2] - '0', command[4] - '0');
        lastModeCommand = Clock::now();
    } else if (command == "CM_FIRMWAREUPDATE\r\n") {
        boot = Boot::Begin;
        imageLines = 0;
        // This empties the image file and restarts the line count for a new update.
        SaveImageLine("", true);
        Send("I has received a line");
    } else if (command == "CM_ECU_Sai\r\n" || command == "CM_ECU_GS450h\r\n") {
        // Removes the 7 characters "CM_ECU_" and the trailing CR LF, giving "Sai" or "GS450h".
        pack.SetModel(*FindEcuModel(command.substr(7, command.size() - 9)));
    }
}

void Simulator::SaveImageLine(const std::string& line, bool truncate) {
    if (options.imagePath.empty())
        return;
    // Opening with trunc and writing nothing leaves the file empty.
    std::ofstream image(options.imagePath, truncate ? std::ios::trunc : std::ios::app);
    if (!truncate)
        image << line << '\n';
}

// The boot loader: "erase", then "update", then Intel HEX lines, each checked and
// acknowledged; the end-of-file record finishes the update.
void Simulator::BootLoaderLine(const std::string& line) {
    // A repeated update command restarts the image without changing the boot state.
    if (line == "CM_FIRMWAREUPDATE") {
        imageLines = 0;
        SaveImageLine("", true);
        Send("I has received a line");
    } else if (line == "erase") {
        boot = Boot::Erased;
        Send("EraseOK");
    } else if (line == "update") {
        boot = Boot::Update;
        Send("THIS IS A COMMAND \"UPDATE\"!!!");
    } else if (boot == Boot::Update) {
        DataLine(line);
    }
}

namespace {

// An Intel HEX record whose bytes, checksum included, add up to 0 modulo 256.
bool ValidHexRecord(const std::string& line) {
    // The shortest record, ":LLAAAATTCC", has 11 characters, and any valid one has an odd length.
    // Every hex pair is summed, and the length field must give 11 + 2 × length. The end-of-file
    // record ":00000001FF" sums to 0x100, whose low byte is 0.
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0)
        return false;
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        char* end = nullptr;
        std::string pair = line.substr(i, 2);
        unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        sum += static_cast<unsigned>(byte);
    }
    unsigned long length = std::strtoul(line.substr(1, 2).c_str(), nullptr, 16);
    return (sum & 0xFF) == 0 && line.size() == 11 + 2 * length;
}

}  // namespace

void Simulator::DataLine(const std::string& line) {
    // An injection fires on the line whose index equals the number of lines taken so far, then is
    // removed. A resent line therefore goes through the normal checks.
    auto injected = injections.find(imageLines);
    if (injected != injections.end()) {
        std::string reply = injected->second;
        injections.erase(injected);
        if (reply != "double") {
            if (!reply.empty())
                Send(reply);
            return;  // the line is not taken
        }
        // The line is stored and counted once but acknowledged with both replies.
        SaveImageLine(line, false);
        ++imageLines;
        Send("FlashOK");
        Send("CheckSumOK");
        return;
    }
    if (!ValidHexRecord(line)) {
        Send("ErrorCheckSum");
        return;
    }
    SaveImageLine(line, false);
    ++imageLines;
    // Odd counts get FlashOK and even counts get CheckSumOK.
    Send(imageLines % 2 ? "FlashOK" : "CheckSumOK");
    // Characters 7 and 8 hold the record type, and type 01 ends the update and leaves boot mode.
    if (line.substr(7, 2) == "01") {
        Send("DecriptOK");
        boot = Boot::Off;
        Log("EVENT firmware updated, " + std::to_string(imageLines) + " lines");
    }
}

void Simulator::ReadControl(int fd, std::string& pending, bool& open) {
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // End of file clears `open`, so Run stops polling stdin.
    if (n == 0) {
        open = false;
        return;
    }
    if (n < 0)
        return;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // Lines are split on LF. A trailing CR is removed, and blank lines are skipped.
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && !Control(line))
            std::fprintf(stderr, "vandrel-sim: unknown control line: %s\n", line.c_str());
    }
}

int Simulator::Run() {
    bool stdinOpen = true;
    std::string stdinPending, fifoPending;
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    auto nextTick = Clock::now();
    while (!quit && !stopSignal) {
        bool flooding = Clock::now() < floodUntil;
        // Flooding refills the buffer to at least 4096 bytes on every pass, whatever the silence
        // setting.
        if (flooding) {
            while (output.size() < 4096)
                Send(pack.MeasurementLine());
        }
        // POLLOUT is requested only while output is pending, so poll does not return at once on an
        // idle port. Descriptor -1, for closed stdin or no FIFO, is ignored by poll.
        pollfd fds[3] = {{master, static_cast<short>(POLLIN | (output.empty() ? 0 : POLLOUT)), 0},
                         {stdinOpen ? 0 : -1, POLLIN, 0},
                         {controlFd, POLLIN, 0}};
        int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count());
        // With one byte pending, poll waits at most 50 ms, so a lone "s" is settled on time.
        if (received.size() == 1)
            wait = std::min(wait, 50);
        poll(fds, 3, std::max(0, wait));
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                OnBytes(buffer, static_cast<size_t>(n));
        }
        if (fds[0].revents & POLLOUT)
            FlushOutput();
        if (fds[1].revents & (POLLIN | POLLHUP))
            ReadControl(0, stdinPending, stdinOpen);
        if (fds[2].revents & POLLIN) {
            bool keep = true;
            // The FIFO stays polled even when a read reports end of file.
            ReadControl(controlFd, fifoPending, keep);
        }
        if (received.size() == 1)
            TakeCommands();
        // The next tick keeps a steady cadence. When the loop has fallen more than an interval
        // behind, it restarts from now instead of firing a burst of ticks.
        if (Clock::now() >= nextTick) {
            nextTick += interval;
            if (nextTick < Clock::now())
                nextTick = Clock::now() + interval;
            Tick();
        }
        // Lines queued by this pass's tick or commands go out without waiting for another poll.
        if (!output.empty())
            FlushOutput();
    }
    return 0;
}
