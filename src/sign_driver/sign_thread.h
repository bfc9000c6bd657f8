// The base of the library's two worker threads: a loop of step() between onStart() and
// onExit(), stopped with WaitQuit().
#pragma once

#include "os.h"

#include <atomic>
#include <cstdint>

namespace sign {

class Thread {
public:
    virtual ~Thread() = default;

    // Starts the thread; false when it could not be created or is already running.
    bool Start();
    // Asks the loop to end, wakes it, and waits without time limit for the thread to end.
    // Must not be called on the thread itself.
    void WaitQuit();
    // Asks the loop to end without waiting (for process exit, where the thread may be gone).
    void RequestQuit();

    bool IsRunning() const { return running_.load() != 0; }
    bool IsAlive() const { return alive_.load(); }
    bool HasHandle() const { return static_cast<bool>(handle_); }
    void Wake() { wake_.Set(); }

protected:
    virtual bool OnStart() { return true; }
    virtual void OnExit() {}
    virtual void Step() = 0;
    // Waits for the wake event up to ms; answers false when the thread is being stopped.
    bool Pause(uint32_t ms);
    os::Event& WakeEvent() { return wake_; }

private:
    static void ThreadFunc(void* self);

    std::atomic<int32_t> running_{0};
    std::atomic<bool> alive_{false};
    os::Event wake_;
    os::ThreadHandle handle_;
};

}  // namespace sign
