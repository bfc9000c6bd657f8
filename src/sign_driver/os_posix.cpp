// POSIX implementation of the library's system services (Linux builds and tests).
#include "os.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace sign::os {

// Provides the POSIX system services: the re-entrant lock is a std::recursive_mutex, and the
// auto-reset event is a flag guarded by a mutex and signalled through a condition variable.
// Threads are pthreads whose handle lives on the heap until JoinThread frees it, and each starts
// through a small start block that carries proc and arg. Text conversion treats OEM text as
// Latin-1.
struct Lock::Impl {
    std::recursive_mutex mutex;
};

Lock::Lock() : impl_(new Impl) {}
Lock::~Lock() { delete impl_; }
void Lock::Acquire() { impl_->mutex.lock(); }
void Lock::Release() { impl_->mutex.unlock(); }

struct Event::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

Event::Event() : impl_(new Impl) {}
Event::~Event() { delete impl_; }

void Event::Set()
{
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        impl_->signalled = true;
    }
    // Notifying after the mutex is released lets the woken waiter take it at once; notify_one,
    // because one Wait consumes one Set.
    impl_->cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->signalled = false;
}

// There is no system handle here, so callers that ask for one get null.
void* Event::NativeHandle() const { return nullptr; }

bool Event::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(impl_->mutex);
    // The predicate returns at once when Set came before Wait and ignores spurious wakeups;
    // clearing the flag afterwards makes the event auto-reset.
    if (!impl_->cv.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return impl_->signalled; }))
        return false;
    impl_->signalled = false;
    return true;
}

namespace {
struct Start {
    ThreadProc proc;
    void* arg;
};

void* Trampoline(void* raw)
{
    // The start block is copied and freed before proc runs, since proc may run until the process
    // ends.
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.proc(start.arg);
    return nullptr;
}
}  // namespace

bool StartThread(ThreadProc proc, void* arg, ThreadHandle* handle)
{
    auto* start = new Start{proc, arg};
    auto* thread = new pthread_t;
    if (pthread_create(thread, nullptr, Trampoline, start) != 0) {
        delete start;
        delete thread;
        return false;
    }
    handle->value = thread;
    return true;
}

void JoinThread(ThreadHandle* handle)
{
    auto* thread = static_cast<pthread_t*>(handle->value);
    if (!thread)
        return;
    pthread_join(*thread, nullptr);
    delete thread;
    handle->value = nullptr;
}

bool IsCurrentThread(const ThreadHandle& handle)
{
    auto* thread = static_cast<pthread_t*>(handle.value);
    // A handle with no thread is never the current thread.
    return thread && pthread_equal(*thread, pthread_self());
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void DebugOutput(const char*) {}

uint64_t MonotonicMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Without Windows code pages the OEM text is taken as Latin-1; the library's own texts are
// plain ASCII, which every OEM code page shares.
size_t Utf16ToOem(const char16_t* text, char* out, size_t outSize)
{
    if (!text || !out || outSize == 0)
        return 0;
    size_t n = 0;
    for (; text[n] != 0; ++n) {
        // n + 1 must stay below outSize to leave room for the NUL: with outSize 4, "abc" fits and
        // returns 4, while "abcd" answers 0.
        if (n + 1 >= outSize)
            return 0;
        // Units above 0xFF have no Latin-1 byte and become '?'.
        out[n] = text[n] < 0x100 ? static_cast<char>(text[n]) : '?';
    }
    out[n] = 0;
    return n + 1;
}

size_t OemToUtf16(const char* text, char16_t* out, size_t outUnits)
{
    size_t n = 0;
    for (; text[n] != 0 && n < outUnits; ++n)
        out[n] = static_cast<unsigned char>(text[n]);
    return n;
}

}  // namespace sign::os
