#include "firmware/firmware_update.h"

#include "app/program.h"

FirmwareUpdate::FirmwareUpdate(Program& program) : program(program) {}

void FirmwareUpdate::HandleFirmwareReply(const std::string&) {}
