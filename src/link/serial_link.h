#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "link/io_threads.h"
#include "link/line_assembly.h"

class Program;
class SerialPort;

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

    // Main-thread side of the receive thread: the port to wait on, opening it when the
    // link is closed; and one received batch of at most 255 bytes.
    std::shared_ptr<SerialPort> PortForReader();
    void HandOverBatch(const std::vector<uint8_t>& bytes);

    static constexpr size_t MaxCommandLength = 254;

  private:
    void StopReadThread();

    Program& program;
    std::shared_ptr<SerialPort> port;
    std::unique_ptr<ReadThread> readThread;
    std::unique_ptr<WriteThread> writeThread;
    LineAssembler assembler;
    intptr_t lastHandle = 0;
};
