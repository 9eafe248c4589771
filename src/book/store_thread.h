#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "book/book_store.h"

namespace book {

// One connection to the book on a thread of its own, for work the window must never wait
// on: a server that is slow or gone holds up this thread only. It runs the latest job it
// was given; a job given while another waits takes its place, so when the book cannot keep
// up the older jobs are dropped and nothing piles up. The connection is made by the first
// job, and made afresh by a later one while the book cannot be used (a server that was
// down comes back).
class StoreThread {
  public:
    using Job = std::function<void(Store&)>;

    StoreThread(const QString& bookPath, int waitMs, const QString& password);
    // Lets the running job finish and drops the waiting one.
    ~StoreThread();
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    // Returns at once.
    void Post(Job job);
    // Waits until no job waits or runs: for the tests.
    void Flush();

  private:
    void Work();

    const QString bookPath;
    const QString password;
    const int waitMs;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    Job next;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};

}  // namespace book
