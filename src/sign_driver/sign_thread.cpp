#include "sign_thread.h"

namespace sign {

bool Thread::Start()
{
    if (alive_.load() || handle_)
        return false;
    wake_.Reset();
    // The flag is raised before the thread exists, so that a WaitQuit that follows Start at
    // once is never undone by the new thread.
    running_.store(1);
    alive_.store(true);
    if (!os::StartThread(&Thread::ThreadFunc, this, &handle_)) {
        running_.store(0);
        alive_.store(false);
        return false;
    }
    return true;
}

void Thread::ThreadFunc(void* raw)
{
    auto* self = static_cast<Thread*>(raw);
    bool started = false;
    try {
        started = self->OnStart();
    } catch (...) {
        started = false;
    }
    if (started) {
        while (self->running_.load()) {
            try {
                self->Step();
            } catch (...) {
                self->running_.store(0);
            }
        }
    }
    try {
        self->OnExit();
    } catch (...) {
    }
    self->running_.store(0);
    self->wake_.Set();
    self->alive_.store(false);
}

void Thread::RequestQuit()
{
    running_.store(0);
    wake_.Set();
    running_.store(0);
    wake_.Set();
}

void Thread::WaitQuit()
{
    RequestQuit();
    if (handle_)
        os::JoinThread(&handle_);
}

bool Thread::Pause(uint32_t ms)
{
    if (!running_.load())
        return false;
    wake_.Wait(ms);
    return running_.load() != 0;
}

}  // namespace sign
