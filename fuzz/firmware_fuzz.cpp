// The firmware file reader: any file the user may pick, read and split into lines, then
// sent through a whole exchange with the boot loader (its acknowledgements, errors and
// resends), the progress gauge painted as it goes.
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_program.h"

namespace {

// The device's side: the update accepted, then every line acknowledged, with an error,
// a resend request and a silent second along the way, then the end of the update.
void Exchange(Program& p) {
    FirmwareUpdate& f = p.firmware;
    for (const char* reply : {"I has received a line\r", "USART2 is ready.\r", "EraseOK\r",
                              "THIS IS A COMMAND \"UPDATE\"!!!\r", "FlashOK\r", "BeginOfStr not\r",
                              "ErrorCheckSum\r"}) {
        f.HandleFirmwareReply(reply);
    }
    f.Button8Click();
    f.Timer4Timer();
    for (int i = 0; i < 3000 && f.AdvanceFirmwareLine(); ++i)
        f.HandleFirmwareReply(i % 2 ? "CheckSumOK\r" : "FlashOK\r");
    f.HandleFirmwareReply("DecriptOK\r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzProgram& fuzz = FuzzProgram::Get();
    Program& p = *fuzz.program;
    p.state.PortHandle = 42;
    p.state.LinkMode = "work";
    QString path = fuzz.logs->filePath("firmware.hex");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    if (p.firmware.StartUpdate(path))
        Exchange(p);
    for (QTimer* timer : {&p.form.Timer1, &p.form.Timer2, &p.form.Timer3, &p.form.Timer4})
        timer->stop();
    fuzz.Paint(p.form.CGauge1);
    fuzz.app->processEvents();
    return 0;
}
