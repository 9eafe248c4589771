#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "pack_model.h"

struct SimOptions {
    std::string model = "Prius";
    int intervalMs = 200;
    std::string linkPath;     // a symlink to the port, for a fixed name
    std::string controlPath;  // a FIFO that takes control lines besides stdin
    std::string logPath;      // what was received, with time stamps
    std::string imagePath;    // the firmware lines the boot loader took, one per line
    std::string firmwareVersion = "3.1";
    std::string hardwareVersion = "1.10";
    int weakPair = 3;
    double capacityMah = 6500;
    std::map<int, double> resistanceOhms;  // pair -> its own internal resistance
    std::map<int, double> capacityShare;   // pair -> its share of capacityMah
    double stateOfCharge = 0.8;
    double speed = 1;
    uint32_t seed = 1;
};

// The analyzer on a pseudo-terminal: it sends identification and measurement lines at a
// set interval, obeys the mode commands and drops the load when they stop for a second,
// and takes control lines that make it misbehave on purpose.
class Simulator {
  public:
    explicit Simulator(SimOptions options);
    ~Simulator();

    bool Start(std::string* error);
    const std::string& PortPath() const { return portPath; }
    int Run();

    // Control lines: "fault reverse|mosfet|load", "lose-ecu", "restore-ecu",
    // "model NAME", "silent SECONDS", "flood SECONDS", "send TEXT", "soc VALUE",
    // "speed VALUE", "fw-inject KIND N" (KIND: beginofstr, flasherror, checksum, silent,
    // double, terminate; N: the number of data lines taken before it), "quit".
    // Returns false for a line it does not know.
    bool Control(const std::string& line);

  private:
    using Clock = std::chrono::steady_clock;

    void Tick();
    void Send(const std::string& line);
    void OnBytes(const char* data, size_t count);
    void TakeCommands();
    void OnCommand(const std::string& command);
    void Log(const std::string& what);
    void FlushOutput();
    void ReadControl(int fd, std::string& pending, bool& open);
    void BootLoaderLine(const std::string& line);
    void DataLine(const std::string& line);
    void SaveImageLine(const std::string& line, bool truncate);
    double Seconds(Clock::time_point from) const;

    SimOptions options;
    PackModel pack;
    int master = -1;
    int slaveKeeper = -1;
    int controlFd = -1;
    std::string portPath;
    std::ofstream log;
    Clock::time_point started;
    Clock::time_point lastTick;
    Clock::time_point lastModeCommand;
    Clock::time_point silentUntil;
    Clock::time_point floodUntil;
    std::string received;
    Clock::time_point receivedAt;
    std::string output;
    bool ecuLost = false;
    enum class Boot { Off, Begin, Erased, Update } boot = Boot::Off;
    size_t imageLines = 0;
    std::map<size_t, std::string> injections;  // data lines taken -> reply to inject
    bool quit = false;
    uint64_t ticks = 0;
};
