#pragma once

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial/serial_port.h"

class SerialLink;

// The receive thread: waits on the port, reads at most 255 bytes a batch and hands each
// batch to the main thread, waiting until it has been handled. While it has no port it
// asks the main thread to open one, about every 100 ms. A stop request ends every wait
// at once, so the main thread can always join it.
class ReadThread {
  public:
    explicit ReadThread(SerialLink& link);
    ~ReadThread();
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    void RequestStop();
    // The link has a new port: drop the one in use and fetch it again.
    void Refresh();

  private:
    struct Call;
    void Execute();
    // About 100 ms, cut short by a stop request or a refresh.
    void Pause();
    // Runs `work` on the main thread and waits for it; false when stopped first. `work`
    // must not refer to this thread's memory: it may run after the thread has gone.
    bool RunOnMain(std::function<void()> work);

    SerialLink& link;
    QPointer<QObject> mainContext;
    std::atomic<bool> stopRequested{false};
    WakeSignal wake;
    std::mutex mutex;
    std::shared_ptr<Call> pending;
    std::thread thread;
};

// The transmit thread: a FIFO of texts written to their port one after the other, whole
// and in the order they were sent, so the main thread never waits for the device.
class WriteThread {
  public:
    WriteThread();
    ~WriteThread();
    WriteThread(const WriteThread&) = delete;
    WriteThread& operator=(const WriteThread&) = delete;

    // False when the queue is full (the device has not taken bytes for a long while).
    bool Enqueue(std::shared_ptr<SerialPort> port, std::string text);

    static constexpr size_t MaxQueued = 256;
    static constexpr int WriteTimeoutMs = 2000;

  private:
    struct Item {
        std::shared_ptr<SerialPort> port;
        std::string text;
    };
    void Execute();

    std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<Item> queue;
    bool stopping = false;
    std::thread thread;
};
