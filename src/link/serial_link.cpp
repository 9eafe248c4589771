#include "link/serial_link.h"

#include <cstring>

#include "app/program.h"
#include "platform/numtext/numtext.h"
#include "platform/serial/serial_port.h"

SerialLink::SerialLink(Program& program) : program(program) {
    TForm1& form = program.form;
    connect(form.Button[1], &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(form.SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(form.CheckBox[1], &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(form.CheckBox[2], &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    connect(form.ComboBox[1], &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(&form.Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    for (const std::string& device : DetectedSerialDevices()) {
        form.ComboBox[1]->addItem(QString::fromStdString(device));
    }
}

SerialLink::~SerialLink() {
    StopThreads();
}

void SerialLink::PortOpen() {
    RuntimeState& s = program.state;
    TForm1& form = program.form;
    std::string name = form.ComboBox[1]->currentText().toStdString();
    port = SerialPort::Open(DevicePathForPortName(name), nullptr);
    if (!port) {
        s.PortHandle = ClosedPortHandle;
        form.SpeedButton1->setChecked(false);
        return;
    }
    s.PortHandle = ++lastHandle;
    if (!port->ReadSettings())
        return PortClose();
    auto baud = numtext::ParseInteger(form.ComboBox[2]->currentText().toStdString());
    if (!baud || !port->WriteSettings(*baud))
        return PortClose();
    if (!port->SetNoTimeouts()) {
        PortClose();
        form.StatusBar1->SetPanelText(0, "Не удалось установить тайм-ауты");
        return;
    }
    port->DiscardInput();
    s.SilenceTicks = 0;
    s.EcuSilenceTicks = 0;
    if (readThread)
        readThread->Refresh();
}

void SerialLink::PortClose() {
    RuntimeState& s = program.state;
    program.form.StatusBar1->SetPanelText(0, "Нет подключения");
    s.InternalCurrent = -1;
    s.EcuModel = 0;
    s.PreviousEcuModel = 0;
    program.measurement.ClearLiveBars();
    StopReadThread();
    port.reset();
    s.PortHandle = ClosedPortHandle;
    program.log.CloseCycleLog();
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

std::shared_ptr<SerialPort> SerialLink::PortForReader() {
    if (program.state.PortHandle == ClosedPortHandle)
        PortOpen();
    return port;
}

void SerialLink::HandOverBatch(const std::vector<uint8_t>& bytes) {
    RuntimeState& s = program.state;
    s.RxCount = static_cast<uint32_t>(std::min(bytes.size(), s.RxBuffer.size()));
    std::memcpy(s.RxBuffer.data(), bytes.data(), s.RxCount);
    s.RxTotal += static_cast<int32_t>(s.RxCount);
    ProcessReceivedBytes();
}

void SerialLink::ProcessReceivedBytes() {
    RuntimeState& s = program.state;
    assembler.Feed(s.LineBuffer, s.RxBuffer.data(), s.RxCount, [&] {
        s.SilenceTicks = 0;
        // A line whose handling failed is discarded whole: its stale values must not
        // halt a cycle.
        if (program.device.HandleLine() && !program.stops.CheckStopConditions()) {
            s.CycleMode = 0;
            s.SampleTicks = 0;
            s.CycleSeconds = 0;
        }
    });
    program.form.StatusBar1->SetPanelText(2, QString("Всего принято %1 байт").arg(s.RxTotal));
    s.RxBuffer.fill(0);
}

bool SerialLink::SendCommand(const std::string& text) {
    // The terminal field holds at most 254 characters; a longer command would be cut
    // silently, so it is refused whole instead.
    if (text.size() > MaxCommandLength)
        return false;
    program.form.Edit[1]->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
    Button1Click();
    return true;
}

void SerialLink::Button1Click() {
    RuntimeState& s = program.state;
    s.TxBuffer.fill(0);
    QByteArray text = program.form.Edit[1]->text().toLatin1().left(MaxCommandLength);
    std::memcpy(s.TxBuffer.data(), text.constData(), text.size());
    if (!port)
        return;  // the null handle and a closed port take nothing
    if (!writeThread)
        writeThread = std::make_unique<WriteThread>();
    s.CurrentWriteThread = writeThread.get();
    writeThread->Enqueue(port, std::string(s.TxBuffer.data()));
}

void SerialLink::Timer1Timer() {
    RuntimeState& s = program.state;
    if (s.PortHandle == ClosedPortHandle) {
        if (!s.CurrentReadThread) {
            readThread = std::make_unique<ReadThread>(*this);
            s.CurrentReadThread = readThread.get();
            s.SilenceTicks = 0;
            s.EcuSilenceTicks = 0;
        }
        s.CycleMode = 0;
        SendCommand("s");
        program.form.Label[7]->setText("Остановлен");
        program.form.StatusBar1->SetPanelText(1, "Остановлен");
        return;
    }
    program.cycle.CycleTick();
    if (s.SilenceTicks > 24) {
        PortClose();
        s.TotalVoltage = 0;
    }
    ++s.SilenceTicks;
    ++s.EcuSilenceTicks;
}

void SerialLink::SpeedButton1Click() {
    TForm1& form = program.form;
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
    PortClose();
}
