#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// vandrel-sim as a child process: its port path, its control lines (through its stdin)
// and the log of what it received. `asUser` runs it as an ordinary user (see
// support/unprivileged.h), whose pseudo-terminal then belongs to that user.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& extraArguments = {}, bool asUser = false);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& Port() const { return port; }
    void Control(const std::string& line);
    // The received commands, in order, as the simulator logged them ("RX db3t9").
    std::vector<std::string> Received() const;
    // Commands received whose text starts with `prefix`, with their times in ms.
    std::vector<std::pair<long, std::string>> ReceivedStartingWith(const std::string& prefix) const;
    void Stop();
    // Gone at once, as when the cable is pulled: no chance to tidy up.
    void Kill();

  private:
    void End(int signal);

    pid_t pid = -1;
    int control = -1;
    std::string directory;
    std::string logPath;
    std::string port;
};
