// Windows implementation of the library's system services.
#include "os.h"

#include <windows.h>

namespace sign::os {

struct Lock::Impl {
    CRITICAL_SECTION section;
};

Lock::Lock() : impl_(new Impl) { InitializeCriticalSection(&impl_->section); }
Lock::~Lock()
{
    DeleteCriticalSection(&impl_->section);
    delete impl_;
}
void Lock::Acquire() { EnterCriticalSection(&impl_->section); }
void Lock::Release() { LeaveCriticalSection(&impl_->section); }

struct Event::Impl {
    HANDLE handle;
};

// The event is auto-reset and starts unsignalled, so one Set releases one wait and is then
// cleared. If creation fails the handle is null, and every method below checks for that.
Event::Event() : impl_(new Impl{CreateEventW(nullptr, FALSE, FALSE, nullptr)}) {}
Event::~Event()
{
    if (impl_->handle)
        CloseHandle(impl_->handle);
    delete impl_;
}
void Event::Set()
{
    if (impl_->handle)
        SetEvent(impl_->handle);
}
void Event::Reset()
{
    if (impl_->handle)
        ResetEvent(impl_->handle);
}
void* Event::NativeHandle() const { return impl_->handle; }

bool Event::Wait(uint32_t timeoutMs)
{
    // Without an event, Wait still sleeps for the full timeout and answers false, so a caller that
    // polls keeps its pace.
    if (!impl_->handle) {
        Sleep(timeoutMs);
        return false;
    }
    // A timeout or a failed wait both give false. A successful wait also clears the auto-reset
    // signal.
    return WaitForSingleObject(impl_->handle, timeoutMs) == WAIT_OBJECT_0;
}

namespace {
struct Start {
    ThreadProc proc;
    void* arg;
    HMODULE module;
};

DWORD WINAPI Trampoline(LPVOID raw)
{
    // The Start block is copied to the stack first, so it can be freed before proc runs and proc
    // may outlive nothing of it.
    Start start = *static_cast<Start*>(raw);
    HeapFree(GetProcessHeap(), 0, raw);
    start.proc(start.arg);
    // The thread's hold on the library ends with the thread, so that a client's FreeLibrary
    // never unmaps code a thread of ours still runs.
    if (start.module)
        FreeLibraryAndExitThread(start.module, 0);
    // This is reached only when no module reference was taken, because FreeLibraryAndExitThread
    // does not return.
    return 0;
}
}  // namespace

bool StartThread(ThreadProc proc, void* arg, ThreadHandle* handle)
{
    // Plain heap and CreateThread only: this also runs under the loader lock, from DllMain.
    auto* start = static_cast<Start*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Start)));
    if (!start)
        return false;
    start->proc = proc;
    start->arg = arg;
    // Presetting null means a failed GetModuleHandleExW leaves no reference to drop, and the
    // thread then runs without a hold.
    start->module = nullptr;
    // One reference to this module per thread, taken before the thread exists.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&Trampoline), &start->module);
    HANDLE thread = CreateThread(nullptr, 0, Trampoline, start, 0, nullptr);
    // No thread will run Trampoline, so the module reference and the block are released here.
    if (!thread) {
        if (start->module)
            FreeLibrary(start->module);
        HeapFree(GetProcessHeap(), 0, start);
        return false;
    }
    // The handle is written only on success; on failure it keeps its previous value.
    handle->value = thread;
    return true;
}

void JoinThread(ThreadHandle* handle)
{
    if (!handle->value)
        return;
    // Waits without limit, then closes and clears the handle, so a second JoinThread does nothing.
    WaitForSingleObject(static_cast<HANDLE>(handle->value), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle->value));
    handle->value = nullptr;
}

bool IsCurrentThread(const ThreadHandle& handle)
{
    // A cleared handle answers false.
    return handle.value && GetThreadId(static_cast<HANDLE>(handle.value)) == GetCurrentThreadId();
}

void SleepMs(uint32_t ms) { Sleep(ms); }

void DebugOutput(const char* text) { OutputDebugStringA(text); }

uint64_t MonotonicMs() { return GetTickCount64(); }

size_t Utf16ToOem(const char16_t* text, char* out, size_t outSize)
{
    if (!text || !out || outSize == 0)
        return 0;
    // A length of -1 converts through the terminating NUL, so the count includes it. A result that
    // does not fit outSize gives 0.
    int written = WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<const wchar_t*>(text), -1, out,
                                      static_cast<int>(outSize), nullptr, nullptr);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

size_t OemToUtf16(const char* text, char16_t* out, size_t outUnits)
{
    if (!text || !*text || outUnits == 0)
        return 0;
    int written = MultiByteToWideChar(CP_OEMCP, 0, text, -1, reinterpret_cast<wchar_t*>(out),
                                      static_cast<int>(outUnits));
    if (written <= 0)
        return 0;
    // For example, "AB" converts to 3 units, and 2 is returned.
    return static_cast<size_t>(written) - 1;  // without the NUL
}

}  // namespace sign::os
