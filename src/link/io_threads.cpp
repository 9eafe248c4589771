#include "link/io_threads.h"

#include <QMetaObject>

#include "link/serial_link.h"

struct ReadThread::Call {
    std::mutex mutex;
    std::condition_variable finished;
    std::function<void()> work;
    bool cancelled = false;
    bool done = false;
};

ReadThread::ReadThread(SerialLink& link) : link(link), mainContext(&link) {
    thread = std::thread([this] { Execute(); });
}

ReadThread::~ReadThread() {
    RequestStop();
    thread.join();
}

void ReadThread::RequestStop() {
    stopRequested = true;
    wake.Signal();
    std::shared_ptr<Call> call;
    {
        std::lock_guard lock(mutex);
        call = pending;
    }
    if (call) {
        std::lock_guard lock(call->mutex);
        call->cancelled = true;
        call->finished.notify_all();
    }
}

void ReadThread::Refresh() {
    wake.Signal();
}

bool ReadThread::RunOnMain(std::function<void()> work) {
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    {
        std::lock_guard lock(mutex);
        if (stopRequested)
            return false;
        pending = call;
    }
    QMetaObject::invokeMethod(
        mainContext.data(),
        [call] {
            {
                std::lock_guard lock(call->mutex);
                if (call->cancelled)
                    return;
            }
            call->work();
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->finished.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    call->finished.wait(lock, [&] { return call->done || call->cancelled; });
    return call->done;
}

void ReadThread::Pause() {
    if (wake.WaitFor(100) && !stopRequested)
        wake.Clear();
}

void ReadThread::Execute() {
    std::shared_ptr<SerialPort> port;
    SerialLink* target = &link;
    while (!stopRequested) {
        if (!port) {
            auto fetched = std::make_shared<std::shared_ptr<SerialPort>>();
            if (!RunOnMain([target, fetched] { *fetched = target->PortForReader(); }))
                break;
            port = *fetched;
            if (!port) {
                Pause();  // the port is missing or busy: try again shortly
                continue;
            }
        }
        switch (port->WaitForInput(wake)) {
            case SerialPort::WaitResult::Woken:
                if (stopRequested)
                    return;
                wake.Clear();
                port.reset();
                continue;
            case SerialPort::WaitResult::Failed:
                Pause();  // a hung-up device keeps failing; do not spin on it
                continue;
            case SerialPort::WaitResult::Readable:
                break;
        }
        auto batch = std::make_shared<std::vector<uint8_t>>(255);
        size_t count = port->Read(batch->data(), batch->size());
        if (count == 0) {
            Pause();
            continue;
        }
        batch->resize(count);
        if (!RunOnMain([target, batch] { target->HandOverBatch(*batch); }))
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
