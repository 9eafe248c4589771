// Received bytes through the hand-over, as the receive thread passes them, with the
// sampling and supervisor ticks in between and every chart painted at the end; in every
// link mode and cycle state.
//
// Input: four bytes of set-up, then the bytes as the device sent them.
//   0: link mode (work most of the time, else one of the boot-loader modes)
//   1: cycle state (stopped, discharging, charging, either paused, interrupted)
//   2: bit 0 a cycle log open, bit 1 the null port handle instead of an open one,
//      bit 2 a disk that takes only a few bytes, bit 3 the 3D view
//   3: batch size, 1 to 255 bytes
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_program.h"

namespace {

struct CycleState {
    uint8_t mode;
    const char* discharge;
    const char* charge;
    const char* stop;
};

const CycleState States[] = {
    {0, "Разряд", "Заряд", "Стоп"},
    {1, "Разряд", "Заряд", "Пауза"},
    {2, "Разряд", "Заряд", "Пауза"},
    {0, "Продолжить разряд", "Заряд", "Стоп"},
    {0, "Разряд", "Продолжить заряд", "Стоп"},
    {0, "Разряд", "Заряд", "Пауза"},
};
const char* LinkModes[] = {"work", "work", "work", "work", "work", "begin", "erase", "update"};

// What one input may leave behind is put back, so every input starts alike and a finding
// replays from its own bytes.
void Reset(Program& p) {
    RuntimeState& s = p.state;
    p.log.CloseCycleLog();
    p.diskRoom.reset();
    s.LineBuffer.clear();
    s.SilenceTicks = s.EcuSilenceTicks = 0;
    s.SampleTicks = s.CycleSeconds = 0;
    s.CapacityMah = s.LastChartedCapacity = 0;
    s.LastLoggedCapacity = -1;
    s.PackCurrent = s.CurrentOffset = s.TotalVoltage = s.AveragePairVoltage = 0;
    s.EcuModel = s.PreviousEcuModel = 0;
    for (int i = 0; i < p.form.Chart3()->SeriesCount(); ++i)
        p.form.Chart3()->SeriesAt(i).Clear();
}

void SetUp(Program& p, const uint8_t* setup) {
    RuntimeState& s = p.state;
    s.LinkMode = LinkModes[setup[0] % 8];
    const CycleState& state = States[setup[1] % 6];
    s.CycleMode = state.mode;
    p.form.Button[2]->setText(state.discharge);
    p.form.Button[4]->setText(state.charge);
    p.form.Button[5]->setText(state.stop);
    s.PortHandle = setup[2] & 2 ? NullPortHandle : 42;
    if (setup[2] & 1) {
        bool charge = state.mode == 2 || QString(state.charge) != "Заряд";
        p.log.OpenCycleLog(charge ? CycleLog::Kind::Charge : CycleLog::Kind::Discharge);
    }
    if (setup[2] & 4)
        p.diskRoom = 200;
    p.form.CheckBox[24]->setChecked(setup[2] & 8);
    p.chartView.CheckBox24Click();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    FuzzProgram& fuzz = FuzzProgram::Get();
    Program& p = *fuzz.program;
    Reset(p);
    SetUp(p, data);
    size_t batch = 1 + data[3] % 255;
    int n = 0;
    for (size_t at = 4; at < size; at += batch, ++n) {
        size_t count = std::min(batch, size - at);
        p.link.HandOverBatch(std::vector<uint8_t>(data + at, data + at + count));
        p.log.Timer2Timer();
        // The watchdog would close the port and start a real receive thread.
        if (n % 2 == 0 && p.state.SilenceTicks < 20 && p.state.PortHandle != ClosedPortHandle) {
            p.link.Timer1Timer();
        }
        if (p.state.LinkMode != "work")
            p.firmware.Timer4Timer();
    }
    for (QTimer* timer : {&p.form.Timer1, &p.form.Timer2, &p.form.Timer3, &p.form.Timer4})
        timer->stop();
    fuzz.PaintCharts();
    fuzz.app->processEvents();
    return 0;
}
