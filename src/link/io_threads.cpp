#include "link/io_threads.h"

#include "link/serial_link.h"

HandOver::HandOver(SerialLink& link)
    : link(link), notifier(std::make_unique<WakeNotifier>(ready, [this] { Serve(); })) {}

HandOver::~HandOver() = default;

bool HandOver::Post(Request kind) {
    std::unique_lock lock(mutex);
    if (cancelled)
        return false;
    request = kind;
    lock.unlock();
    ready.Signal();
    lock.lock();
    answered.wait(lock, [&] { return request == Request::None || cancelled; });
    return !cancelled;
}

bool HandOver::Deliver(size_t count) {
    receivedSize = std::min(count, ReadSize);
    return Post(Request::Batch);
}

bool HandOver::FetchPort(PortAssignment& fetched) {
    if (!Post(Request::Port))
        return false;
    std::lock_guard lock(mutex);
    fetched = std::move(assignment);
    return true;
}

bool HandOver::DeliverOpened(PortOpening opened, std::shared_ptr<SerialPort>& fetched) {
    {
        std::lock_guard lock(mutex);
        opening = std::move(opened);
    }
    bool served = Post(Request::Opened);
    std::lock_guard lock(mutex);
    if (!served) {
        opening = {};  // not left open until the next receive thread starts
        return false;
    }
    fetched = std::move(assignment.port);
    return true;
}

void HandOver::Serve() {
    ready.Clear();
    Request kind;
    {
        std::lock_guard lock(mutex);
        kind = request;
        if (cancelled || kind == Request::None)
            return;  // a wake-up left over from a receive thread that has gone
    }
    // The receive thread waits meanwhile, so the buffer is the main thread's. The work
    // may stop that thread (a failed open closes the port): the answer is then dropped.
    if (kind == Request::Batch) {
        HandleReceived();
    } else if (kind == Request::Port) {
        PortAssignment next = link.PortForReader();
        std::lock_guard lock(mutex);
        assignment = std::move(next);
    } else {
        PortOpening opened;
        {
            std::lock_guard lock(mutex);
            opened = std::move(opening);
        }
        std::shared_ptr<SerialPort> taken = link.PortOpenedByReader(std::move(opened));
        std::lock_guard lock(mutex);
        assignment = {std::move(taken), {}, 0};
    }
    {
        std::lock_guard lock(mutex);
        if (cancelled || request != kind)
            return;
        request = Request::None;
    }
    // Woken after the unlock, the receive thread takes the mutex without waiting for it.
    answered.notify_all();
}

void HandOver::HandleReceived() {
    for (size_t at = 0; at < receivedSize; at += BatchSize) {
        size_t size = std::min(BatchSize, receivedSize - at);
        link.HandOverBatch(std::span<const uint8_t>(received.data() + at, size));
        std::lock_guard lock(mutex);
        if (cancelled)
            return;  // the link closed under this batch: the rest goes with the port
    }
}

void HandOver::Cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    answered.notify_all();
}

void HandOver::Reopen() {
    std::lock_guard lock(mutex);
    cancelled = false;
    request = Request::None;
    assignment = {};
    opening = {};
}

ReadThread::ReadThread(HandOver& handOver, PortOpener opener)
    : handOver(handOver), opener(std::move(opener)) {
    handOver.Reopen();
    thread = std::thread([this] { Execute(); });
}

ReadThread::~ReadThread() {
    RequestStop();
    bool leave = false;
    {
        std::lock_guard lock(openState->mutex);
        leave = openState->leftBehind = openState->inside;
    }
    if (leave)
        thread.detach();
    else
        thread.join();
}

void ReadThread::RequestStop() {
    stopRequested = true;
    wake.Signal();
    handOver.Cancel();
}

void ReadThread::Refresh() {
    refreshRequested = true;
    wake.Signal();
}

void ReadThread::Pause(int ms) {
    if (wake.WaitFor(ms) && !stopRequested)
        wake.Clear();
}

std::optional<PortOpening> ReadThread::Open(const std::string& path, int baudRate) {
    // Once inside the open this object may go: what the thread needs from here on is its own.
    std::shared_ptr<OpenState> state = openState;
    PortOpener open = opener;
    {
        // A stop that came first is seen here, under the lock the destructor decides under,
        // so the thread is never joined while it enters an open.
        std::lock_guard lock(state->mutex);
        if (stopRequested)
            return std::nullopt;
        state->inside = true;
    }
    PortOpening opened{path, nullptr, {}};
    opened.port = open(path, baudRate, &opened.failure);
    std::lock_guard lock(state->mutex);
    if (state->leftBehind)
        return std::nullopt;  // the port opened closes as `opened` goes
    state->inside = false;
    return opened;
}

void ReadThread::Execute() {
    std::shared_ptr<SerialPort> port;
    bool full = false;  // the last read filled the buffer, so more bytes are likely queued
    while (!stopRequested) {
        if (!port) {
            refreshRequested = false;  // a refresh from here on comes with a port to take
            PortAssignment next;
            if (!handOver.FetchPort(next))
                break;
            port = std::move(next.port);
            if (!port && !next.path.empty()) {
                std::optional<PortOpening> opened = Open(next.path, next.baudRate);
                if (!opened)
                    return;
                if (!handOver.DeliverOpened(std::move(*opened), port))
                    break;
            }
            if (!port) {
                Pause(RetryMs);  // missing or busy: asked again shortly, never in a tight loop
                continue;
            }
        }
        // In a flood each read fills the buffer: reading on without a wait first saves a
        // system call per read. A read that finds nothing leads back to the wait.
        if (!full || refreshRequested) {
            switch (port->WaitForInput(wake)) {
                case SerialPort::WaitResult::Woken:
                    if (stopRequested)
                        return;
                    wake.Clear();
                    refreshRequested = false;
                    full = false;
                    port.reset();
                    continue;
                case SerialPort::WaitResult::Failed:
                    Pause(100);  // a hung-up device keeps failing; do not spin on it
                    continue;
                case SerialPort::WaitResult::Readable:
                    break;
            }
        }
        size_t count = port->Read(handOver.Buffer().data(), HandOver::ReadSize);
        if (count == 0) {
            if (!full)
                Pause(100);
            full = false;
            continue;
        }
        full = count == HandOver::ReadSize;
        if (!handOver.Deliver(count))
            break;
    }
}

WriteThread::WriteThread() {
    thread = std::thread([this] { Execute(); });
}

WriteThread::~WriteThread() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wakeUp.notify_all();
    thread.join();
}

bool WriteThread::Enqueue(std::shared_ptr<SerialPort> port, std::string text) {
    {
        std::lock_guard lock(mutex);
        if (queue.size() >= MaxQueued)
            return false;
        queue.push_back({std::move(port), std::move(text)});
    }
    wakeUp.notify_one();
    return true;
}

void WriteThread::Execute() {
    std::unique_lock lock(mutex);
    while (true) {
        wakeUp.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        Item item = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        item.port->WriteAll(item.text, WriteTimeoutMs);
        item.port.reset();
        lock.lock();
    }
}
