/*
 * Drives the serial connection between the form's controls, the receive and transmit threads and
 * the program's RuntimeState. A port is opened either from the window (PortOpen) or on the receive
 * thread, whose result comes back through PortOpenedByReader; both go through PortOpened, which
 * gives out a new handle and reports failures through ShowPortProblem. Received batches are copied
 * into RxBuffer, cut into CR-ended lines by the LineAssembler, and each line goes to the device
 * handler and the stop checks. Timer1Timer supervises: while the link is closed it starts a
 * receive thread and keeps the cycle stopped; while it is open it counts silence ticks and closes
 * the link after more than 24 of them.
 */
#include "link/serial_link.h"

#include <cstring>

#include "app/program.h"
#include "platform/numtext/numtext.h"
#include "platform/serial/serial_port.h"
#include "platform/widgets/plain_text.h"

SerialLink::SerialLink(Program& program)
    : program(program),
      ports(program.form.ComboBox[1], program.options.serialDeviceFolders,
            [this] { ComboBox1Change(); }) {
    TForm1& form = program.form;
    connect(form.Button[1], &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(form.SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(form.CheckBox[1], &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(form.CheckBox[2], &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    connect(form.ComboBox[1], &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(&form.Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Single-shot and started only when idle, so the byte-count panel is written at most once per
    // LiveRepaintMs, however many batches arrive.
    byteCountTimer.setSingleShot(true);
    byteCountTimer.setInterval(LiveRepaintMs);
    connect(&byteCountTimer, &QTimer::timeout, this, [this] {
        this->program.form.StatusBar1->SetPanelText(
            2, QString("Всего принято %1 байт").arg(this->program.state.RxTotal));
    });
}

SerialLink::~SerialLink() {
    // The threads are joined before the members they were given, such as `port` and `handOver`,
    // are destroyed.
    StopThreads();
}

std::shared_ptr<SerialPort> OpenConfiguredPort(const std::string& path, int baudRate,
                                               PortOpenFailure* failure) {
    using Step = PortOpenFailure::Step;
    std::shared_ptr<SerialPort> port = SerialPort::Open(path, failure);
    if (!port)
        return nullptr;
    // Runs the setup steps in order and stops at the first one refused; Step::Open here stands for
    // "no step failed".
    Step failed = !port->ReadSettings()            ? Step::ReadSettings
                  : !port->WriteSettings(baudRate) ? Step::WriteSettings
                  : !port->SetNoTimeouts()         ? Step::Timeouts
                                                   : Step::Open;
    if (failed != Step::Open) {
        failure->cause = PortOpenFailure::Cause::Other;
        failure->step = failed;
        failure->error = port->SettingsError();
        // Returning null releases this function's reference to the port that opened.
        return nullptr;
    }
    // Drops whatever arrived before setup, so the first bytes read come after the rate was set.
    port->DiscardInput();
    return port;
}

std::string SerialLink::ChosenDevicePath() const {
    return DevicePathForPortName(
        PortNameOfEntry(program.form.ComboBox[1]->currentText()).toStdString());
}

int SerialLink::ChosenBaudRate() const {
    return numtext::ParseInteger(program.form.ComboBox[2]->currentText().toStdString()).value_or(0);
}

// From the hidden open button, and in tests that set up a port; the link opens its port on
// the receive thread.
void SerialLink::PortOpen() {
    std::string path = ChosenDevicePath();
    PortOpenFailure failure;
    // The opener comes from the options; PortOpened applies the result whichever way it ends.
    std::shared_ptr<SerialPort> opened = program.options.openPort(path, ChosenBaudRate(), &failure);
    PortOpened(path, std::move(opened), failure);
    // A read thread already running is refreshed only when this open produced a port.
    if (port && readThread)
        readThread->Refresh();
}

void SerialLink::PortOpened(const std::string& path, std::shared_ptr<SerialPort> opened,
                            const PortOpenFailure& failure) {
    RuntimeState& s = program.state;
    TForm1& form = program.form;
    port = std::move(opened);
    // Three outcomes. If the device did not open, the handle stays closed and the open button is
    // unchecked. If it opened but refused a setting, a handle is taken and PortClose resets it
    // along with the link state. On success, the problem line is cleared and the silence counters
    // are zeroed.
    if (!port && failure.step == PortOpenFailure::Step::Open) {
        ShowPortProblem(path, &failure);
        s.PortHandle = ClosedPortHandle;
        form.SpeedButton1->setChecked(false);
        return;
    }
    // Each handle is one higher than the last one given, so a reopened link never carries the
    // handle of an earlier one.
    s.PortHandle = ++lastHandle;
    if (!port) {
        // It opened and refused its settings: closed, and tried afresh by the next receive
        // thread.
        PortClose();
        // A refused timeout setting also writes a message to the connection panel, on top of the
        // problem line.
        if (failure.step == PortOpenFailure::Step::Timeouts)
            form.StatusBar1->SetPanelText(0, "Не удалось установить тайм-ауты");
        ShowPortProblem(path, &failure);
        return;
    }
    ShowPortProblem(path, nullptr);
    s.SilenceTicks = 0;
    s.EcuSilenceTicks = 0;
}

namespace {

// The step a port refused, as the line under the port choice and the full text name it.
PortProblemTexts SettingsStepText(PortOpenFailure::Step step) {
    using Step = PortOpenFailure::Step;
    // Step::Open falls through to an empty pair; PortProblemText calls this only for the other
    // steps.
    switch (step) {
        case Step::ReadSettings:
            return {"Настройки порта не читаются", "его настройки не читаются"};
        case Step::WriteSettings:
            return {"Скорость или формат 8N1 не приняты", "скорость или формат 8N1 не приняты"};
        case Step::Timeouts:
            return {"Тайм-ауты не установлены", "тайм-ауты не установлены"};
        case Step::Open:
            break;
    }
    return {};
}

}  // namespace

// Example: portName "ttyUSB0" with path "/dev/ttyUSB0" shows as "ttyUSB0 (/dev/ttyUSB0)"; when the
// two are equal, only one is shown.
PortProblemTexts PortProblemText(const QString& portName, const std::string& path,
                                 const PortOpenFailure& failure) {
    using Cause = PortOpenFailure::Cause;
    QString device = QString::fromStdString(path);
    QString port = portName == device ? device : portName + " (" + device + ")";
    QString group = QString::fromStdString(failure.group);
    QString holder = QString::fromStdString(failure.holder);
    QString reason = QString::fromStdString(SystemErrorText(failure.error));
    // Settings failures are tested before the cause, because OpenConfiguredPort sets their cause
    // to Other.
    if (failure.step != PortOpenFailure::Step::Open) {
        PortProblemTexts step = SettingsStepText(failure.step);
        return {step.brief + ": " + reason,
                "Порт " + port + " открыт, но " + step.full + ": " + reason};
    }
    switch (failure.cause) {
        case Cause::NoSuchPort:
            return {"Порт не найден: подключите анализатор или выберите другой порт",
                    "Порт " + port + " не найден: анализатор не подключён или выбран другой порт"};
        case Cause::NoPermission:
            // Without a group name the text tells the user to ask an administrator; with one, to
            // join that group and log in again.
            if (group.isEmpty())
                return {"Нет доступа к порту: открыть его может только администратор",
                        "Нет доступа к порту " + port +
                            ": устройство открыто только администратору, группа пользователя "
                            "не поможет; попросите администратора изменить права устройства "
                            "(правило udev)"};
            return {"Нет доступа к порту: нужна группа " + group,
                    "Нет доступа к порту " + port + ": добавьте пользователя в группу " + group +
                        " (sudo usermod -aG " + group + " $USER) и войдите в систему заново"};
        case Cause::Busy:
            if (holder.isEmpty())
                return {"Порт занят другой программой",
                        "Порт " + port + " занят другой программой"};
            return {"Порт занят: " + holder,
                    "Порт " + port + " занят другой программой: " + holder};
        case Cause::NotSerialPort:
            return {"Это не последовательный порт", port + " не последовательный порт"};
        case Cause::Other:
            break;
    }
    // Cause::Other ends here, with the system's text for the error.
    return {"Порт не открывается: " + reason, "Порт " + port + " не открывается: " + reason};
}

void SerialLink::ShowPortProblem(const std::string& path, const PortOpenFailure* failure) {
    if (!failure) {
        problemPath.clear();
        problem = {};
        program.form.StatusBar1->SetPanelToolTip(0, QString());
        program.form.PortProblemLine->clear();
        program.form.PortProblemLine->setToolTip(QString());
        return;
    }
    // A retry that fails with the same path, cause, step and error returns here, so FindPortHolder
    // and the new texts run once per distinct failure; the holder is not part of the comparison.
    if (path == problemPath && failure->cause == problem.cause && failure->step == problem.step &&
        failure->error == problem.error)
        return;
    problemPath = path;
    problem = *failure;
    if (problem.cause == PortOpenFailure::Cause::Busy)
        problem.holder = FindPortHolder(path);
    QLabel* line = program.form.PortProblemLine;
    PortProblemTexts text =
        PortProblemText(PortNameOfEntry(program.form.ComboBox[1]->currentText()), path, problem);
    program.form.StatusBar1->SetPanelToolTip(0, text.full);
    // Elided to the label's width at this moment.
    line->setText(line->fontMetrics().elidedText(text.brief, Qt::ElideRight, line->width()));
    line->setToolTip(PlainToolTip(text.full));
}

void SerialLink::PortClose() {
    RuntimeState& s = program.state;
    // Resets the controls and the ECU state, stops the read thread before the port reference is
    // dropped, marks the handle closed and then tells the cycle and the log.
    program.form.StatusBar1->SetPanelText(0, "Нет подключения");
    s.InternalCurrent = -1;
    s.EcuModel = 0;
    s.PreviousEcuModel = 0;
    program.measurement.ClearLiveBars();
    StopReadThread();
    port.reset();
    s.PortHandle = ClosedPortHandle;
    program.log.CloseCycleLog();
    program.cycle.AllowSleep();
    program.cycle.LinkLost();
}

void SerialLink::StopReadThread() {
    readThread.reset();  // asks it to stop and joins it; every wait of it ends at once
    program.state.CurrentReadThread = nullptr;
}

void SerialLink::StopThreads() {
    StopReadThread();
    writeThread.reset();
    program.state.CurrentWriteThread = nullptr;
}

PortAssignment SerialLink::PortForReader() {
    // While a port is open, the reader gets that port; while closed, it gets the path and rate it
    // should open itself.
    if (program.state.PortHandle != ClosedPortHandle)
        return {port, {}, 0};
    return {nullptr, ChosenDevicePath(), ChosenBaudRate()};
}

std::shared_ptr<SerialPort> SerialLink::PortOpenedByReader(PortOpening opened) {
    // Opened from the window meanwhile, or another port chosen: this outcome is stale.
    if (program.state.PortHandle != ClosedPortHandle)
        return port;
    // A result for a device no longer chosen is dropped, leaving the link closed so the reader
    // tries the current choice.
    if (opened.path != ChosenDevicePath())
        return nullptr;
    PortOpened(opened.path, std::move(opened.port), opened.failure);
    return port;
}

void SerialLink::HandOverBatch(std::span<const uint8_t> bytes) {
    RuntimeState& s = program.state;
    // A batch larger than RxBuffer is cut to its size, and RxTotal counts only the bytes copied.
    s.RxCount = static_cast<uint32_t>(std::min(bytes.size(), s.RxBuffer.size()));
    std::memcpy(s.RxBuffer.data(), bytes.data(), s.RxCount);
    s.RxTotal += s.RxCount;
    ProcessReceivedBytes();
}

void SerialLink::ProcessReceivedBytes() {
    RuntimeState& s = program.state;
    // Each complete line resets the silence count. Only a line that HandleLine accepts, and for
    // which CheckStopConditions returns false, resets the cycle mode, sample ticks and cycle
    // seconds.
    assembler.Feed(s.LineBuffer, s.RxBuffer.data(), s.RxCount, [&] {
        s.SilenceTicks = 0;
        // A line whose handling failed is discarded whole: its stale values must not
        // halt a cycle.
        if (program.device.HandleLine() && !program.stops.CheckStopConditions()) {
            s.CycleMode = 0;
            s.SampleTicks = 0;
            s.CycleSeconds = 0;
            program.cycle.AllowSleep();
        }
    });
    ShowByteCount();
    // Zeroed after each batch, so nothing of this batch is left in the buffer for the next one.
    s.RxBuffer.fill(0);
}

void SerialLink::ShowByteCount() {
    // Shown with the repaint of the live bars that the same batch changed: one repaint
    // for both, at their pace.
    if (!byteCountTimer.isActive())
        byteCountTimer.start();
}

bool SerialLink::SendCommand(const std::string& text) {
    // The terminal field holds at most 254 characters; a longer command would be cut
    // silently, so it is refused whole instead.
    if (text.size() > MaxCommandLength)
        return false;
    // Most sends repeat the one before (the mode command every 200 ms): the field is set
    // only when the text differs, as setting it costs more than the send itself.
    QString field = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    if (program.form.Edit[1]->text() != field)
        program.form.Edit[1]->setText(field);
    Button1Click();
    return true;
}

void SerialLink::Button1Click() {
    RuntimeState& s = program.state;
    // Zeroing first makes the enqueued string, which is read up to the first zero byte, end right
    // after the copied text; text holding a zero byte is cut there.
    s.TxBuffer.fill(0);
    QByteArray text = program.form.Edit[1]->text().toLatin1().left(MaxCommandLength);
    std::memcpy(s.TxBuffer.data(), text.constData(), text.size());
    if (!port)
        return;  // the null handle and a closed port take nothing
    // The write thread is created on the first send with a port and is kept after that.
    if (!writeThread)
        writeThread = std::make_unique<WriteThread>();
    s.CurrentWriteThread = writeThread.get();
    writeThread->Enqueue(port, std::string(s.TxBuffer.data()));
}

void SerialLink::Timer1Timer() {
    RuntimeState& s = program.state;
    // While closed, CurrentReadThread ensures only one receive thread is started, and each tick
    // keeps the cycle stopped and sends "s" (which only fills TxBuffer while there is no port).
    if (s.PortHandle == ClosedPortHandle) {
        if (!s.CurrentReadThread) {
            // It opens the port and tries it again while it does not open.
            readThread = std::make_unique<ReadThread>(handOver, program.options.openPort);
            s.CurrentReadThread = readThread.get();
            s.SilenceTicks = 0;
            s.EcuSilenceTicks = 0;
        }
        program.cycle.LinkClosedTick();
        s.CycleMode = 0;
        program.cycle.AllowSleep();
        SendCommand("s");
        program.form.Label[7]->setText("Остановлен");
        program.form.StatusBar1->SetPanelText(1, "Остановлен");
        return;
    }
    program.cycle.CycleTick();
    // Example: after a line, SilenceTicks is 0; ticks 1 to 25 raise it to 25, and the 26th tick
    // sees 25 > 24 and closes the link.
    if (s.SilenceTicks > 24) {
        PortClose();
        s.TotalVoltage = 0;
    }
    ++s.SilenceTicks;
    ++s.EcuSilenceTicks;
}

void SerialLink::SpeedButton1Click() {
    TForm1& form = program.form;
    // Opening resets the total byte count and applies DTR and RTS from their boxes to the new
    // port; the port and rate choices stay disabled while the link is open.
    if (form.SpeedButton1->isChecked()) {
        PortOpen();
        form.ComboBox[1]->setEnabled(false);
        form.ComboBox[2]->setEnabled(false);
        form.Button[1]->setEnabled(true);
        form.CheckBox[1]->setEnabled(true);
        form.CheckBox[2]->setEnabled(true);
        form.SpeedButton1->setText("Закрыть порт");
        program.state.RxTotal = 0;
        CheckBox1Click();
        CheckBox2Click();
    } else {
        PortClose();
        form.SpeedButton1->setText("Открыть порт");
        form.ComboBox[1]->setEnabled(true);
        form.ComboBox[2]->setEnabled(true);
        form.Button[1]->setEnabled(false);
        form.CheckBox[1]->setEnabled(false);
        form.CheckBox[2]->setEnabled(false);
    }
}

void SerialLink::CheckBox1Click() {
    if (port)
        port->SetDtr(program.form.CheckBox[1]->isChecked());
}

void SerialLink::CheckBox2Click() {
    if (port)
        port->SetRts(program.form.CheckBox[2]->isChecked());
}

void SerialLink::ComboBox1Change() {
    // With the link closed and no read thread, the next supervisor tick starts a reader that opens
    // the newly chosen port.
    PortClose();
    program.RememberChosenPort();
}
