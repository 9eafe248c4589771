#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <span>
#include <string>

#include <QString>

#include "link/io_threads.h"
#include "link/line_assembly.h"
#include "link/port_list.h"

#include "platform/serial/serial_port.h"

class Program;

// The serial link: opening and closing the port, the receive and transmit threads,
// line assembly, the one send path of the program and the 200 ms supervisor tick that
// closes a silent link and opens it again.
class SerialLink : public QObject {
  public:
    explicit SerialLink(Program& program);
    ~SerialLink() override;

    void PortOpen();
    void PortClose();
    // Sends `text` unchanged, without a line end; refused (false) above 254 characters.
    bool SendCommand(const std::string& text);
    void ProcessReceivedBytes();
    void Timer1Timer();

    void Button1Click();
    void SpeedButton1Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void ComboBox1Change();

    // Stop requests to both threads and the waits for them: the first step of shutdown.
    void StopThreads();

    // Main-thread side of the receive thread: the port to wait on, or the device to open
    // while the link is closed; the outcome of that open, answered with the port to wait on;
    // and one received batch of at most 255 bytes.
    PortAssignment PortForReader();
    std::shared_ptr<SerialPort> PortOpenedByReader(PortOpening opened);
    void HandOverBatch(std::span<const uint8_t> bytes);

    static constexpr size_t MaxCommandLength = 254;

  private:
    // The device of the chosen port and the chosen rate.
    std::string ChosenDevicePath() const;
    int ChosenBaudRate() const;
    // The rest of an open, wherever it was made: the link's state, controls and messages.
    void PortOpened(const std::string& path, std::shared_ptr<SerialPort> opened,
                    const PortOpenFailure& failure);
    void StopReadThread();
    // Tells why the last open of the chosen port failed, in the tooltip of the connection
    // panel and in a line under the port choice; the failure is looked at again only when it
    // changes, not on every retry. Nothing at all after an open that succeeded.
    void ShowPortProblem(const std::string& path, const PortOpenFailure* failure);
    // The byte count follows every batch, but is shown at the live bars' pace.
    void ShowByteCount();

    Program& program;
    PortList ports;
    std::shared_ptr<SerialPort> port;
    HandOver handOver{*this};
    std::unique_ptr<ReadThread> readThread;
    std::unique_ptr<WriteThread> writeThread;
    LineAssembler assembler;
    intptr_t lastHandle = 0;
    std::string problemPath;
    PortOpenFailure problem;
    QTimer byteCountTimer;
};

// Opens the device `path` and sets it up for the link (the rate, 8N1 raw, reads that
// never wait, its input discarded). Nothing when it cannot, with `failure` saying at
// which step and why; a port that opened and refused a step is closed again.
std::shared_ptr<SerialPort> OpenConfiguredPort(const std::string& path, int baudRate,
                                               PortOpenFailure* failure);

// The user's words for a failed open of `portName`, which is the device `path`: a brief
// line for under the port choice, which shows the port already, and the full text with
// the port and what to do.
struct PortProblemTexts {
    QString brief;
    QString full;
};
PortProblemTexts PortProblemText(const QString& portName, const std::string& path,
                                 const PortOpenFailure& failure);
