#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/serial/serial_port.h"
#include "platform/serial/wake_notifier.h"

class SerialLink;

// Opens the device `path` and sets it up for the link; nothing when it cannot, with
// `failure` saying why. The program's is OpenConfiguredPort; a test may give one whose
// open blocks.
using PortOpener = std::function<std::shared_ptr<SerialPort>(const std::string& path, int baudRate,
                                                             PortOpenFailure* failure)>;

// What the receive thread is to do for its port: wait on `port`; or, when there is none,
// open the device `path` at `baudRate` itself; or, with neither, ask again a little later.
struct PortAssignment {
    std::shared_ptr<SerialPort> port;
    std::string path;
    int baudRate = 0;
};

// The outcome of an open the receive thread made of `path`: the port, or why there is none.
struct PortOpening {
    std::string path;
    std::shared_ptr<SerialPort> port;
    PortOpenFailure failure;
};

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
    // Asks the main thread for the port to wait on, or for the device to open; false when
    // cancelled first.
    bool FetchPort(PortAssignment& assignment);
    // Hands the outcome of an open to the main thread, which answers with the port to wait
    // on (none when the open failed or came too late); false when cancelled first, and the
    // port opened is then let go.
    bool DeliverOpened(PortOpening opened, std::shared_ptr<SerialPort>& port);

    // Any thread.
    void Cancel();
    // Main thread, before a new receive thread starts.
    void Reopen();

  private:
    enum class Request { None, Port, Opened, Batch };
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
    PortAssignment assignment;
    PortOpening opening;
    WakeSignal ready;
    std::unique_ptr<WakeNotifier> notifier;
};

// The receive thread: waits on the port, reads what is queued and hands it to the main
// thread in batches of at most 255 bytes, waiting until they have been handled. When the link
// has no port it opens the chosen one itself, since an open may block for seconds (a Bluetooth
// port connects inside it, a stuck driver never answers), and hands the outcome over; a port
// that does not open is tried again about every 100 ms. A stop request ends every wait at
// once, so closing the program, the port or choosing another never waits for the device.
class ReadThread {
  public:
    ReadThread(HandOver& handOver, PortOpener opener);
    ~ReadThread();
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    void RequestStop();
    // The link has a new port: drop the one in use and fetch it again.
    void Refresh();

    static constexpr int RetryMs = 100;

  private:
    // An open cannot be interrupted: neither a blocked open() nor CreateFile() ends for a
    // signal or a closed handle in every driver. So a thread stopped inside one is not
    // joined but left behind; it lets go of what it opened once the open returns and ends
    // without touching this object. The record of that is shared with the thread.
    struct OpenState {
        std::mutex mutex;
        bool inside = false;
        bool leftBehind = false;
    };

    void Execute();
    // The outcome of opening `path`; nothing when the thread was stopped before or during
    // the open, and then it must end at once, as this object may be gone.
    std::optional<PortOpening> Open(const std::string& path, int baudRate);
    // About `ms`, cut short by a stop request or a refresh.
    void Pause(int ms);

    HandOver& handOver;
    const PortOpener opener;
    const std::shared_ptr<OpenState> openState = std::make_shared<OpenState>();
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
