#pragma once

#include <string>

class Program;

// Sending a firmware file to the analyzer's boot loader.
class FirmwareUpdate {
  public:
    explicit FirmwareUpdate(Program& program);
    void HandleFirmwareReply(const std::string& line);

  private:
    Program& program;
};
