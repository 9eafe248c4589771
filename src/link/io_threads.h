#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/serial/serial_port.h"
#include "platform/serial/wake_notifier.h"

class SerialLink;

// The synchronous hand-over from the receive thread to the main thread: one request at
// a time, in a buffer of its own, announced through a descriptor that the main thread's
// event loop watches. A request therefore costs no allocation and no queued event, and the
// receive thread waits until the main thread has handled it. A cancel ends that wait at
// once and refuses every later request until the next receive thread starts.
//
// The bytes of one read go over in a single request, and the main thread handles them
// batch after batch, at most 255 bytes each, as if each batch had been read alone. A
// flood thus costs one round trip between the threads per read, not per 255 bytes: the
// round trip (a descriptor write, a wait and a wake-up on each side) costs several times
// what handling a line does.
class HandOver {
  public:
    // Created on the main thread, which serves the requests.
    explicit HandOver(SerialLink& link);
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    static constexpr size_t BatchSize = 255;
    // About the port's input queue of 2000 bytes.
    static constexpr size_t ReadSize = 8 * BatchSize;

    // Receive thread. The buffer the next read goes into.
    std::span<uint8_t, ReadSize> Buffer() { return received; }
    // Has the main thread handle the first `count` bytes of the buffer; false when
    // cancelled first.
    bool Deliver(size_t count);
    // Asks the main thread for the port to wait on (none while it cannot be opened);
    // false when cancelled first.
    bool FetchPort(std::shared_ptr<SerialPort>& port);

    // Any thread.
    void Cancel();
    // Main thread, before a new receive thread starts.
    void Reopen();

  private:
    enum class Request { None, Port, Batch };
    bool Post(Request kind);
    void Serve();
    // Main thread: the bytes of the last read, batch after batch, until a cancel.
    void HandleReceived();

    SerialLink& link;
    std::mutex mutex;
    std::condition_variable answered;
    Request request = Request::None;
    bool cancelled = false;
    std::array<uint8_t, ReadSize> received{};
    size_t receivedSize = 0;
    std::shared_ptr<SerialPort> port;
    WakeSignal ready;
    std::unique_ptr<WakeNotifier> notifier;
};

// The receive thread: waits on the port, reads what is queued and hands it to the main
// thread in batches of at most 255 bytes, waiting until they have been handled. It asks the main
// thread for the port, which opens it; while there is none, it waits to be woken with one. A stop
// request ends every wait at once, so the main thread can always join it.
class ReadThread {
  public:
    explicit ReadThread(HandOver& handOver);
    ~ReadThread();
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    void RequestStop();
    // The link has a new port: drop the one in use and fetch it again.
    void Refresh();

  private:
    void Execute();
    // About `ms`, cut short by a stop request or a refresh.
    void Pause(int ms);
    static constexpr int LonelyRetryMs = 2000;

    HandOver& handOver;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> refreshRequested{false};
    WakeSignal wake;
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
