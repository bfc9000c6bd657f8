// The few operating-system services the library's core needs: a re-entrant lock, an
// auto-reset event, threads, sleeping and code-page conversion. One implementation for
// Windows (os_win.cpp) and one for POSIX systems (os_posix.cpp), where the core is tested.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sign::os {

// Re-entrant: the thread that holds it may take it again.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void Acquire();
    void Release();

private:
    struct Impl;
    Impl* impl_;
};

class LockGuard {
public:
    explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Acquire(); }
    ~LockGuard() { lock_.Release(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

// Auto-reset: one Wait consumes one Set.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set();
    void Reset();
    // True when signalled within timeoutMs.
    bool Wait(uint32_t timeoutMs);
    // The system's handle of the event (a Windows HANDLE), null where there is none.
    void* NativeHandle() const;

private:
    struct Impl;
    Impl* impl_;
};

struct ThreadHandle {
    void* value = nullptr;
    explicit operator bool() const { return value != nullptr; }
};

using ThreadProc = void (*)(void* arg);
// Starts proc(arg) on a new thread. While the thread runs it keeps the library loaded.
bool StartThread(ThreadProc proc, void* arg, ThreadHandle* handle);
// Waits without time limit for the thread to end and releases the handle.
void JoinThread(ThreadHandle* handle);
bool IsCurrentThread(const ThreadHandle& handle);

void SleepMs(uint32_t ms);
// A line for a debugger (OutputDebugString); nowhere on other systems.
void DebugOutput(const char* text);
uint64_t MonotonicMs();

// UTF-16 text to the system's OEM code page, NUL-terminated, at most outSize bytes.
// Returns the bytes written including the NUL, 0 on failure.
size_t Utf16ToOem(const char16_t* text, char* out, size_t outSize);
// OEM code page text (NUL-terminated) to UTF-16; returns the units written, no NUL.
size_t OemToUtf16(const char* text, char16_t* out, size_t outUnits);

}  // namespace sign::os
