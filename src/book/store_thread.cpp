/*
 * Runs jobs against one Store on a worker thread started by the constructor. Post replaces the
 * single waiting job and wakes the worker; Work takes that job under the mutex, runs it with the
 * mutex released, and tells Flush when it is idle. The destructor sets `stopping`, drops the
 * waiting job and joins the worker, which destroys the store on its own thread.
 */
#include "book/store_thread.h"

namespace book {

// `worker` is declared last, so the thread starts only once every other member, the mutex and the
// condition variables included, has been built.
StoreThread::StoreThread(const QString& bookPath, int waitMs, const QString& password)
    : bookPath(bookPath), password(password), waitMs(waitMs), worker([this] { Work(); }) {}

StoreThread::~StoreThread() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        next = nullptr;
    }
    wake.notify_all();
    worker.join();
}

void StoreThread::Post(Job job) {
    {
        std::lock_guard lock(mutex);
        next = std::move(job);
    }
    wake.notify_all();
}

void StoreThread::Flush() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return !next && !busy; });
}

void StoreThread::Work() {
    // The connection lives and dies on this thread, as Qt SQL wants.
    std::unique_ptr<Store> store;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || next; });
        if (stopping)
            break;
        Job job = std::move(next);
        next = nullptr;
        busy = true;
        lock.unlock();
        // The store is made on the first job and made again when the previous one is not usable.
        if (!store || !store->usable())
            store = std::make_unique<Store>(bookPath, waitMs, password);
        job(*store);
        lock.lock();
        busy = false;
        // Idle is signalled only when no new job came in while this one ran, so Flush never
        // returns between two jobs.
        if (!next)
            idle.notify_all();
    }
    busy = false;
    idle.notify_all();
    lock.unlock();
    store.reset();
}

}  // namespace book
