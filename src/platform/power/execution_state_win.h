#pragma once

// Windows keeps the system from sleeping while a thread holds the continuous "system
// required" execution state. Held on the thread that asked (the program asks from its
// main thread only) until released there or until the thread ends.
class ExecutionStateLock {
  public:
    ExecutionStateLock() = default;
    ~ExecutionStateLock() { Release(); }
    ExecutionStateLock(const ExecutionStateLock&) = delete;
    ExecutionStateLock& operator=(const ExecutionStateLock&) = delete;

    // Nothing happens while it is held; false when the system refused.
    bool Hold();
    void Release();
    bool Held() const { return held; }

  private:
    bool held = false;
};
