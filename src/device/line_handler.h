#pragma once

#include <QString>
#include <string>

#include "formats/device_line.h"

class Program;

// The handler run on every received line, over the line's reading (formats::ParseDeviceLine):
// firmware replies, device faults, the ECU identification and the pair layout it implies, versions,
// the device's own measuring chip, and a lost contact with the battery ECU.
class LineHandler {
  public:
    explicit LineHandler(Program& program);
    // False when a value of the line does not convert: the line ends there, and nothing
    // else (the stop check included) runs on it.
    bool HandleLine();

    // A row of the identification table.
    struct Model;
    // The name of the model with the code `ecuModel` as the window shows it ("Aqua");
    // empty for none.
    static QString ModelName(int ecuModel);

  private:
    // The text shown for the model in this edition; null for a model it does not know.
    const char* Shown(const Model& model) const;
    bool Identify(const Model& model, const formats::DeviceLine& parsed);
    // False when a total-voltage field does not hold a number; the line ends there.
    bool RebuildPairLayout();
    // False when the value does not convert; the line ends there.
    bool FirmwareVersion(const formats::DeviceLine& parsed);
    bool HardwareVersion(const formats::DeviceLine& parsed);
    bool MeasuringChip(const formats::DeviceLine& parsed);
    void LostEcu();

    Program& program;
};
