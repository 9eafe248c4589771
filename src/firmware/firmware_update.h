#pragma once

#include <QString>
#include <string>
#include <vector>

class Program;

// Sending a firmware file to the analyzer's boot loader, one line per acknowledgement,
// with resends after a second of silence, on "BeginOfStr not" and on "Продолжить".
class FirmwareUpdate {
  public:
    explicit FirmwareUpdate(Program& program);

    void Button6Click();
    // The update of the file at `path`, as after choosing it in the dialog; false when
    // the file was refused (the user has been told why).
    bool StartUpdate(const QString& path);
    bool AdvanceFirmwareLine();
    void HandleFirmwareReply(const std::string& line);
    void Timer4Timer();
    void Button8Click();

    // The folder of the firmware file last chosen, kept with the user's settings.
    static constexpr const char* FirmwareFolderKey = "firmware/folder";

  private:
    void Acknowledged();
    void Send(const std::string& text);

    Program& program;
    std::vector<std::string> FirmwareLines;
};
