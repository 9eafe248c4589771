#pragma once

// Keeps Windows from sleeping during a cycle. A power request with its reason, «Идёт цикл
// разряда/заряда», which `powercfg /requests` shows to the user; where the system makes
// none, the thread's continuous "system required" execution state, held on the thread
// that asked (the program asks from its main thread only) until released there or until
// the thread ends.
class ExecutionStateLock {
  public:
    enum class Means { None, PowerRequest, ExecutionState };

    ExecutionStateLock() = default;
    ~ExecutionStateLock() { Release(); }
    ExecutionStateLock(const ExecutionStateLock&) = delete;
    ExecutionStateLock& operator=(const ExecutionStateLock&) = delete;

    // Nothing happens while it is held; false when the system refused.
    bool Hold();
    void Release();
    bool Held() const { return means != Means::None; }
    Means HeldBy() const { return means; }

  private:
    Means means = Means::None;
    void* request = nullptr;
};
