/*
 * Runs the UG-6005E signing SDK (ZCSignDll.dll) on a worker thread that owns a hidden message
 * window and a STATIC child whose device context the SDK is given. Connect allocates the shared
 * SdkWorkerContext, starts WorkerMain and waits for its startup event; the worker loads and
 * initializes the SDK, then dispatches SDK record batches, adapter commands and standby refreshes
 * in its message loop. Commands travel as reference-counted WorkerCommand objects posted to the
 * worker window, each answered through an event within a bounded wait. Stopping posts command 4 or
 * 5 and waits for the thread; a worker that does not end in time is detached and its context is
 * kept allocated.
 */
#include "devices/ug6005e/ug6005e_adapter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "app/debug_log.h"
#include "app/messages.h"
#include "devices/ug6005e/zcsign_api.h"

namespace velqorn {

// Shared by the adapter and its worker thread. Allocated by the adapter and freed by it
// only after the worker has ended; a detached worker's context is never freed.
struct SdkWorkerContext {
    // The info block is allocated without throwing, so a failed allocation leaves sdkInfo null,
    // which Connect checks before any worker starts.
    explicit SdkWorkerContext(Ug6005eSession::Hooks hooks)
        : session(std::move(hooks)), sdkInfo(new (std::nothrow) uint8_t[kZcSdkInfoRoom]) {}

    Ug6005eSession session;  // notifyWindow, workerState, generation, queue
    std::function<void(const std::wstring&)> log;
    std::wstring sdkPath;
    // Manual-reset event the worker sets once startup has either succeeded or failed; Connect
    // waits on it for at most kUg6005eWaitMs.
    HANDLE startupEvent = nullptr;
    // Set before the startup event, so Connect sees it once woken; it stays false on every failed
    // startup path.
    std::atomic<bool> startupOk{false};
    // Atomic because the adapter's thread loads it to post commands and wakes while the worker
    // sets it and, at cleanup, exchanges it to null.
    std::atomic<HWND> workerWindow{nullptr};
    HWND canvasWindow = nullptr;
    // Taken from the canvas child right after creation and released in CleanUpWorker before the
    // child is destroyed.
    HDC canvasDc = nullptr;
    HMODULE sdkModule = nullptr;
    // LoadZcSdk fills either all four pointers or none.
    ZCInitalizeFn zcInitalize = nullptr;
    ZCFinalizeFn zcFinalize = nullptr;
    ZCClearContentFn zcClearContent = nullptr;
    ZCSetModeFn zcSetMode = nullptr;
    // True from a successful ZCInitalize until FinalizeSdk; it alone decides whether a finalize is
    // due.
    bool sdkInitialized = false;
    // ZCInitalize's output block, an allocation of its own with room beyond the documented
    // 128 bytes: an SDK that writes more reaches none of the flags here.
    std::unique_ptr<uint8_t[]> sdkInfo;
    // Set by command 5 or Detach(true); after its loop the worker then skips ZCFinalize and leaves
    // the library loaded.
    std::atomic<bool> preserveDisplay{false};
    // Set when the adapter gave up on this worker; the worker then ends as soon as it is
    // back in its own loop, so that a new one may start.
    std::atomic<bool> detached{false};
};

namespace {

constexpr wchar_t kWorkerClass[] = L"VO_Vivizo_UG6005E_SdkWindow";

// Shared between the posting thread and the worker through `refs`; whichever side releases last
// closes the event and deletes the command, so a sender that timed out and a worker that handles
// the command late do not both free it.
struct WorkerCommand {
    Ug6005eCommandRefs refs;
    HANDLE doneEvent = nullptr;
    // As HandleCommand reads it: 1 and 2 rebuild an active session, 3 a standby one, 4 stops with
    // ZCFinalize, 5 stops keeping the display; other values are answered false.
    int32_t type = 0;
    // Atomic because the worker writes it and the sender reads it after the done event.
    std::atomic<bool> result{false};
};

void ReleaseCommand(WorkerCommand* command) {
    // Only when Release answers true are the event and the command freed; until then the other
    // holder still uses them.
    if (command->refs.Release()) {
        CloseHandle(command->doneEvent);
        delete command;
    }
}

void Say(SdkWorkerContext* ctx, const std::wstring& text) {
    if (ctx->log) ctx->log(text);
}

void SayWin32(SdkWorkerContext* ctx, const wchar_t* what, DWORD error) {
    wchar_t line[256];
    std::swprintf(line, 256, L"%ls failed (Win32 error=%lu).", what,
                  static_cast<unsigned long>(error));
    Say(ctx, line);
}

void SaySdk(SdkWorkerContext* ctx, const wchar_t* what, int32_t result) {
    wchar_t line[256];
    std::swprintf(line, 256, L"%ls failed (result=%ld).", what, static_cast<long>(result));
    Say(ctx, line);
}

// ZCFinalize once, clearing the flag first; true when it was not due or answered 0.
bool FinalizeSdk(SdkWorkerContext* ctx) {
    if (!ctx->sdkInitialized) return true;
    // Clearing the flag before the call means a later call, such as the cleanup after a failed
    // ZCSetMode, never finalizes a second time; with no ZCFinalize pointer the result counts as
    // unclean.
    ctx->sdkInitialized = false;
    if (!ctx->zcFinalize) return false;
    const int32_t r = ctx->zcFinalize();
    if (r != 0) SaySdk(ctx, L"ZCFinalize", r);
    return r == 0;
}

bool LoadZcSdk(SdkWorkerContext* ctx) {
    // Checked before loading so that a missing file gets its own message rather than a load error
    // code.
    if (GetFileAttributesW(ctx->sdkPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Say(ctx, L"ZCSignDll.dll is missing from the executable directory.");
        return false;
    }
    // LOAD_WITH_ALTERED_SEARCH_PATH makes Windows resolve the DLL's own dependencies starting from
    // the DLL's folder.
    ctx->sdkModule = LoadLibraryExW(ctx->sdkPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!ctx->sdkModule) {
        const DWORD error = GetLastError();
        // ERROR_BAD_EXE_FORMAT is the loader's answer to a DLL built for the other bitness.
        if (error == ERROR_BAD_EXE_FORMAT)
            Say(ctx, L"ZCSignDll.dll has an incompatible architecture.");
        else
            SayWin32(ctx, L"Loading ZCSignDll.dll", error);
        return false;
    }
    ctx->zcInitalize =
        reinterpret_cast<ZCInitalizeFn>(GetProcAddress(ctx->sdkModule, "ZCInitalize"));
    ctx->zcFinalize = reinterpret_cast<ZCFinalizeFn>(GetProcAddress(ctx->sdkModule, "ZCFinalize"));
    ctx->zcClearContent =
        reinterpret_cast<ZCClearContentFn>(GetProcAddress(ctx->sdkModule, "ZCClearContent"));
    ctx->zcSetMode = reinterpret_cast<ZCSetModeFn>(GetProcAddress(ctx->sdkModule, "ZCSetMode"));
    // All four exports or none: the pointers are cleared and the library freed, so no later call
    // reaches a half-loaded SDK.
    if (!ctx->zcInitalize || !ctx->zcFinalize || !ctx->zcClearContent || !ctx->zcSetMode) {
        Say(ctx,
            L"ZCSignDll.dll is missing one or more required exports: ZCInitalize, "
            L"ZCFinalize, ZCClearContent, ZCSetMode.");
        ctx->zcInitalize = nullptr;
        ctx->zcFinalize = nullptr;
        ctx->zcClearContent = nullptr;
        ctx->zcSetMode = nullptr;
        FreeLibrary(ctx->sdkModule);
        ctx->sdkModule = nullptr;
        return false;
    }
    return true;
}

bool InitializeSdk(SdkWorkerContext* ctx) {
    // Needs the loaded entry points, the worker window and the canvas window with its device
    // context; without any of them no ZCInitalize is attempted.
    if (!ctx->zcInitalize || !ctx->zcSetMode || !ctx->workerWindow.load() || !ctx->canvasWindow ||
        !ctx->canvasDc)
        return false;
    // The whole output block, room included, is zeroed before each initialization so nothing from
    // an earlier session is read back.
    std::memset(ctx->sdkInfo.get(), 0, kZcSdkInfoRoom);
    // The worker window given here is the one whose procedure handles the kZcBatch16 and
    // kZcBatch20 record batches.
    int32_t r = ctx->zcInitalize(ctx->workerWindow.load(), ctx->canvasWindow, ctx->canvasDc,
                                 ctx->sdkInfo.get());
    if (r != 0) {
        SaySdk(ctx, L"ZCInitalize", r);
        return false;
    }
    // The flag is set before ZCSetMode so that a failing mode call is followed by a real
    // ZCFinalize.
    ctx->sdkInitialized = true;
    r = ctx->zcSetMode(0);
    if (r != 0) {
        SaySdk(ctx, L"ZCSetMode(0)", r);
        FinalizeSdk(ctx);
        return false;
    }
    return true;
}

// Tears down any running SDK session and starts a fresh one. False when the new session failed,
// with the state set to kUgWorkerFailed, and also when the teardown reported an error although the
// new session runs; for example ZCClearContent answering 3 followed by a good finalize and init
// leaves the state active or standby but returns false.
bool RebuildSession(SdkWorkerContext* ctx, bool active) {
    ctx->session.BeginRebuild();
    bool clean = true;
    if (ctx->sdkInitialized) {
        int32_t r = ctx->zcClearContent ? ctx->zcClearContent() : -1;
        if (r != 0) {
            SaySdk(ctx, L"ZCClearContent", r);
            clean = false;
        }
        if (!FinalizeSdk(ctx)) clean = false;
    }
    if (!InitializeSdk(ctx)) {
        ctx->session.workerState = kUgWorkerFailed;
        return false;
    }
    // Pen input is accepted only once the new session is up, and only for an active rebuild.
    ctx->session.accepting = active;
    ctx->session.workerState = active ? kUgWorkerActive : kUgWorkerStandby;
    return clean;
}

// Walks the range one memory region at a time with VirtualQuery; each region touched must be
// committed and neither no-access nor a guard page. A range that wraps past the top of the address
// space fails at once, and a range inside one region needs a single query.
bool IsReadableRange(const void* address, SIZE_T bytes) {
    const auto* p = static_cast<const uint8_t*>(address);
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
    if (end < reinterpret_cast<uintptr_t>(p)) return false;
    while (reinterpret_cast<uintptr_t>(p) < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(p, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
            (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
            return false;
        // Jumps to the start of the next region, which may lie well past `p` when the region began
        // before it.
        p = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

// The SDK passes the record address in wParam and the count in lParam; CheckBatch decides whether
// the batch is empty, too long or to be processed.
void ProcessRecordBatch(SdkWorkerContext* ctx, size_t recordSize, WPARAM address, LPARAM count) {
    const uintptr_t n = static_cast<uintptr_t>(count);
    switch (CheckBatch(reinterpret_cast<const void*>(address), n)) {
        case Ug6005eBatchCheck::kNothing:
            return;
        case Ug6005eBatchCheck::kTooLong:
            Say(ctx, L"Ignoring an SDK record batch whose count exceeds 4096.");
            return;
        case Ug6005eBatchCheck::kProcess:
            break;
    }
    // The size of the private copy; 100 records of 20 bytes, for example, take 2000 bytes.
    const SIZE_T bytes = n * recordSize;
    void* buffer = HeapAlloc(GetProcessHeap(), 0, bytes);
    if (!buffer) {
        Say(ctx, L"Could not allocate a temporary SDK record buffer.");
        return;
    }
    // The SDK's address may be unreadable: the range must be committed readable memory,
    // and the copy goes through the process's own memory reader, which turns an access
    // fault (memory released meanwhile) into a failed call.
    SIZE_T copied = 0;
    if (!IsReadableRange(reinterpret_cast<const void*>(address), bytes) ||
        !ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), buffer,
                           bytes, &copied) ||
        copied != bytes) {
        HeapFree(GetProcessHeap(), 0, buffer);
        Say(ctx, L"Ignoring an unreadable SDK record pointer.");
        return;
    }
    // Records are parsed from the private copy with the current tick; an exception ends the active
    // session through FailSession, and one from FailSession itself is swallowed so that none
    // leaves the window procedure.
    try {
        ctx->session.ProcessRecords(static_cast<const uint8_t*>(buffer), n, recordSize,
                                    GetTickCount64());
    } catch (const std::exception&) {
        Say(ctx, L"Processing an SDK record batch failed; the active session was stopped.");
        try {
            ctx->session.FailSession();
        } catch (const std::exception&) {
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
}

// Runs on the worker thread; the done event is set and the worker's reference released before any
// quit, so the waiting sender wakes first.
void HandleCommand(SdkWorkerContext* ctx, WorkerCommand* command) {
    bool quit = false;
    switch (command->type) {
        case 1:
        case 2:
            command->result = RebuildSession(ctx, true);
            break;
        case 3:
            command->result = RebuildSession(ctx, false);
            break;
        case 4:
            ctx->session.BeginShutdown();
            // Command 4 reports the finalize result; the worker loop then ends through WM_QUIT.
            command->result = FinalizeSdk(ctx);
            ctx->session.workerState = kUgWorkerStopped;
            quit = true;
            break;
        case 5:
            ctx->session.BeginShutdown();
            // Command 5 skips ZCFinalize; the flag makes WorkerMain leave the SDK running and its
            // library loaded.
            ctx->preserveDisplay = true;
            command->result = true;
            ctx->session.workerState = kUgWorkerStopped;
            quit = true;
            break;
        default:
            break;
    }
    SetEvent(command->doneEvent);
    ReleaseCommand(command);
    // WM_QUIT makes GetMessageW in WorkerMain answer 0 and end the loop.
    if (quit) PostQuitMessage(0);
}

// Commands still waiting in the worker's queue when it quits: answered false and released.
void ReleaseWaitingCommands() {
    MSG msg;
    // Drains commands posted to any window of this thread; their result stays false, and a null
    // entry is skipped.
    while (PeekMessageW(&msg, nullptr, WM_WORKER_COMMAND, WM_WORKER_COMMAND, PM_REMOVE)) {
        auto* command = reinterpret_cast<WorkerCommand*>(msg.wParam);
        if (!command) continue;
        SetEvent(command->doneEvent);
        ReleaseCommand(command);
    }
}

LRESULT CALLBACK WorkerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The context pointer passed as CreateWindowExW's last argument is stored at WM_NCCREATE;
    // messages arriving before it find no context and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* ctx = reinterpret_cast<SdkWorkerContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (ctx) {
        switch (message) {
            case kZcBatch16:
                ProcessRecordBatch(ctx, 16, wParam, lParam);
                return 0;
            case kZcBatch20:
                ProcessRecordBatch(ctx, 20, wParam, lParam);
                return 0;
            case WM_WORKER_COMMAND:
                if (wParam) HandleCommand(ctx, reinterpret_cast<WorkerCommand*>(wParam));
                return 0;
            case WM_WORKER_REFRESH:
                // Cleared before the rebuild so that a refresh requested meanwhile can be posted
                // again; only a standby session is rebuilt, an active one is left alone.
                ctx->session.refreshPending = false;
                if (ctx->session.workerState == kUgWorkerStandby) RebuildSession(ctx, false);
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The SDK's surface goes first: its device context, the child and the worker window. The
// library is unloaded only after that, and only when `unload` is set: an SDK whose session
// was left running (the standby screen kept at exit, no ZCFinalize) may still have threads
// or timers of its own in its code, so it stays loaded for the rest of the process.
void CleanUpWorker(SdkWorkerContext* ctx, bool unload) {
    if (ctx->canvasDc) ReleaseDC(ctx->canvasWindow, ctx->canvasDc);
    ctx->canvasDc = nullptr;
    if (ctx->canvasWindow) DestroyWindow(ctx->canvasWindow);
    ctx->canvasWindow = nullptr;
    // Waiting commands are answered once before the worker window goes and once after, so a
    // command posted in between is still released.
    ReleaseWaitingCommands();
    // Exchanged to null so the adapter's thread stops finding a window to post to.
    HWND worker = ctx->workerWindow.exchange(nullptr);
    if (worker) DestroyWindow(worker);
    ReleaseWaitingCommands();
    // The entry points are cleared before any unload so no stale pointer into the module remains.
    ctx->zcInitalize = nullptr;
    ctx->zcFinalize = nullptr;
    ctx->zcClearContent = nullptr;
    ctx->zcSetMode = nullptr;
    // With `unload` false only the handle is forgotten; the module stays mapped.
    if (ctx->sdkModule && unload) FreeLibrary(ctx->sdkModule);
    ctx->sdkModule = nullptr;
}

DWORD WINAPI WorkerMain(void* parameter) {
    auto* ctx = static_cast<SdkWorkerContext*>(parameter);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WorkerWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWorkerClass;
    // A class left registered by an earlier worker in this process is reused.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        SayWin32(ctx, L"Registering the SDK worker window class", GetLastError());
        ctx->session.workerState = kUgWorkerFailed;
        SetEvent(ctx->startupEvent);
        return 0;
    }
    // The context travels as the creation parameter; with no WS_VISIBLE the 1x1 window is never
    // shown.
    HWND worker = CreateWindowExW(0, kWorkerClass, L"UG-6005E SDK", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  instance, ctx);
    if (!worker) {
        SayWin32(ctx, L"Creating the SDK device window", GetLastError());
        ctx->session.workerState = kUgWorkerFailed;
        SetEvent(ctx->startupEvent);
        return 0;
    }
    ctx->workerWindow = worker;
    // An 800 by 420 STATIC child, also not visible, whose device context is handed to the SDK.
    ctx->canvasWindow = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 800, 420, worker,
                                        nullptr, instance, nullptr);
    if (ctx->canvasWindow) ctx->canvasDc = GetDC(ctx->canvasWindow);

    if (ctx->canvasWindow && ctx->canvasDc && LoadZcSdk(ctx) && InitializeSdk(ctx)) {
        // Generations start at 1 for a freshly started worker.
        ctx->session.generation = 1;
        ctx->session.workerState = kUgWorkerStandby;
        ctx->startupOk = true;
        SetEvent(ctx->startupEvent);
        MSG msg;
        // The loop ends on WM_QUIT, on a GetMessageW error, or when `detached` is seen after a
        // dispatched message; Detach posts WM_NULL to wake a waiting loop.
        while (!ctx->detached && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Input is shut off and the generation advanced before the SDK is touched.
        ctx->session.accepting = false;
        ctx->session.IncrementGeneration();
        bool leftRunning = false;
        if (ctx->preserveDisplay) {
            // A session kept for its display is left unfinalized; the flag is cleared so no later
            // finalize runs, and the library then stays loaded.
            leftRunning = ctx->sdkInitialized;
            ctx->sdkInitialized = false;
        } else {
            FinalizeSdk(ctx);
        }
        CleanUpWorker(ctx, /*unload=*/!leftRunning);
        ctx->session.workerState = kUgWorkerStopped;
        return 0;
    }
    // Failure path: state is set and cleanup done before the startup event, so Connect, once
    // woken, sees startupOk false and only waits for the thread to end.
    Say(ctx, L"The SDK worker could not initialize; only UG-6005E support is unavailable.");
    ctx->session.workerState = kUgWorkerFailed;
    FinalizeSdk(ctx);
    CleanUpWorker(ctx, /*unload=*/true);
    SetEvent(ctx->startupEvent);
    return 0;
}

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Empty when the call fails or fills the whole buffer, since the path may then be cut short.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(path, n);
    const size_t cut = folder.find_last_of(L"\\/");
    // The trailing separator is kept: "C:\App\sign.exe" gives "C:\App\".
    return cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut + 1);
}

}  // namespace

Ug6005eAdapter::Environment Ug6005eAdapter::ProgramEnvironment(
    std::shared_ptr<SharedHidDevices> hid) {
    Environment env;
    // With a shared HID set the source is taken from it for the Ugee vendor id; the lambda holds
    // the shared pointer, so the source lives as long as the environment.
    std::shared_ptr<IHidDeviceSource> source =
        hid ? hid->Source({kUgeeVendorId}) : CreateHidDeviceSource();
    env.devices = [source] { return source->Enumerate(kUgeeVendorId); };
    env.tickMs = [] { return static_cast<uint64_t>(GetTickCount64()); };
    env.log = [](const std::wstring& text) { DebugLog(L"[UG-6005E] %ls\r\n", text.c_str()); };
    return env;
}

Ug6005eAdapter::Ug6005eAdapter() : Ug6005eAdapter(ProgramEnvironment()) {}

Ug6005eAdapter::Ug6005eAdapter(Environment environment) : env_(std::move(environment)) {}

// StopWorker either frees the context or detaches it; the handle of a detached worker is closed
// without waiting for it.
Ug6005eAdapter::~Ug6005eAdapter() {
    StopWorker(false);
    if (detachedThread_) CloseHandle(detachedThread_);
}

void Ug6005eAdapter::Log(const std::wstring& text) const {
    if (env_.log) env_.log(text);
}

int32_t Ug6005eAdapter::WorkerState() const {
    return context_ ? context_->session.workerState.load() : kUgWorkerStopped;
}

HWND Ug6005eAdapter::WorkerWindow() const {
    return context_ ? context_->workerWindow.load() : nullptr;
}

// A zero-timeout wait; once the thread has ended its handle is closed and forgotten, so a later
// UpdatePresence no longer reports a detached worker alive.
bool Ug6005eAdapter::DetachedWorkerAlive() {
    if (!detachedThread_) return false;
    if (WaitForSingleObject(detachedThread_, 0) == WAIT_TIMEOUT) return true;
    CloseHandle(detachedThread_);
    detachedThread_ = nullptr;
    return false;
}

// Commands are allowed only when connected with a context and a state from kUgWorkerStandby to
// kUgWorkerEnded inclusive; `state` is written whenever a context exists.
bool Ug6005eAdapter::CommandState(int32_t& state) const {
    if (!connected_ || !context_) return false;
    state = context_->session.workerState.load();
    return state >= kUgWorkerStandby && state <= kUgWorkerEnded;
}

bool Ug6005eAdapter::IsSessionActive() {
    return connected_ && context_ && context_->session.workerState == kUgWorkerActive;
}

bool Ug6005eAdapter::IsSessionInUse() {
    int32_t s = 0;
    return connected_ && context_ &&
           ((s = context_->session.workerState.load()) == kUgWorkerActive || s == kUgWorkerEnded);
}

bool Ug6005eAdapter::StartSession() {
    int32_t state = 0;
    if (!CommandState(state)) return false;
    // An already active session answers true without a command.
    return state == kUgWorkerActive ? true : SendWorkerCommand(1);
}

bool Ug6005eAdapter::RestartSession() {
    int32_t state = 0;
    // Restart always posts command 2, whatever the current state.
    return CommandState(state) && SendWorkerCommand(2);
}

bool Ug6005eAdapter::ReturnToStandbyResult() {
    int32_t state = 0;
    if (!CommandState(state)) return false;
    // An already standby session answers true without a command.
    return state == kUgWorkerStandby ? true : SendWorkerCommand(3);
}

bool Ug6005eAdapter::PopEvent(PenEvent& out) {
    if (!context_) {
        out = PenEvent();
        return false;
    }
    return context_->session.PopEvent(out);
}

// Absent pad: the gate is told and any worker stopped. Present with a commandable worker: true at
// once. Otherwise a stale context is stopped and the gate, given the tick and whether a detached
// worker lives, decides whether Connect may run now.
bool Ug6005eAdapter::UpdatePresence() {
    const Ug6005ePresence presence =
        ClassifyUg6005e(env_.devices ? env_.devices() : std::vector<HidDeviceRecord>());
    if (!presence.present) {
        gate_.Absent();
        if (context_) StopWorker(false);
        return false;
    }
    int32_t state = 0;
    if (CommandState(state)) return true;
    if (context_) StopWorker(false);
    // Falls back to GetTickCount64 when the environment gives no tick.
    const uint64_t now = env_.tickMs ? env_.tickMs() : GetTickCount64();
    if (!gate_.TryBegin(now, DetachedWorkerAlive())) {
        if (gate_.TakeDetachedNotice())
            Log(L"A detached SDK worker is still running; reconnecting once it has ended.");
        return false;
    }
    return Connect(presence);
}

bool Ug6005eAdapter::Connect(const Ug6005ePresence& presence) {
    // A live window to notify is required before anything is started.
    if (!window_ || !IsWindow(window_)) return false;
    std::wstring folder = env_.libraryFolder;
    if (folder.empty()) {
        folder = ExecutableFolder();
        if (folder.empty()) {
            wchar_t line[128];
            std::swprintf(line, 128,
                          L"Resolving the executable directory failed (Win32 error=%lu).",
                          static_cast<unsigned long>(GetLastError()));
            Log(line);
            return false;
        }
    } else if (folder.back() != L'\\' && folder.back() != L'/') {
        // A folder without a trailing separator gets one: "D:\sdk" leads to
        // "D:\sdk\ZCSignDll.dll".
        folder += L'\\';
    }

    // Built with empty hooks first because the refresh hook captures `ctx`; the real hooks are set
    // once the pointer exists.
    auto* ctx = new (std::nothrow) SdkWorkerContext(Ug6005eSession::Hooks());
    if (ctx) {
        Ug6005eSession::Hooks hooks;
        hooks.isWindow = [](WindowHandle w) { return IsWindow(w) != FALSE; };
        hooks.postWake = [](WindowHandle w) {
            return PostMessageW(w, WM_SIGN_UG6005E, 0, 0) != FALSE;
        };
        // Standby refreshes are rebuilt by the worker itself, from its own queue.
        hooks.postRefresh = [ctx] {
            PostMessageW(ctx->workerWindow.load(), WM_WORKER_REFRESH, 0, 0);
        };
        hooks.log = env_.log;
        ctx->session.SetHooks(std::move(hooks));
        ctx->startupEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // Any of the three allocation failures releases what exists; no thread has been started yet.
    if (!ctx || !ctx->startupEvent || !ctx->sdkInfo) {
        Log(L"Could not allocate the SDK worker context.");
        if (ctx && ctx->startupEvent) CloseHandle(ctx->startupEvent);
        delete ctx;
        return false;
    }
    ctx->log = env_.log;
    ctx->sdkPath = folder + L"ZCSignDll.dll";
    ctx->session.notifyWindow = window_;

    // From here the context may be freed only once the thread has ended.
    HANDLE thread = CreateThread(nullptr, 0, WorkerMain, ctx, 0, nullptr);
    if (!thread) {
        wchar_t line[128];
        std::swprintf(line, 128, L"Creating the SDK worker thread failed (Win32 error=%lu).",
                      static_cast<unsigned long>(GetLastError()));
        Log(line);
        CloseHandle(ctx->startupEvent);
        delete ctx;
        return false;
    }
    // Stored before the wait so Detach and FreeContext operate on this worker.
    context_ = ctx;
    workerThread_ = thread;
    // On timeout the worker may still use the context, so it is detached rather than freed.
    if (WaitForSingleObject(ctx->startupEvent, kUg6005eWaitMs) != WAIT_OBJECT_0) {
        Detach();
        Log(L"SDK worker startup timed out; the detached context is retained for process safety.");
        return false;
    }
    if (!ctx->startupOk) {
        // A failed startup gets another kUg6005eWaitMs to end; the context is freed only when the
        // thread has ended.
        if (WaitForSingleObject(thread, kUg6005eWaitMs) == WAIT_OBJECT_0) {
            FreeContext();
        } else {
            Detach();
            Log(L"Failed SDK startup did not exit promptly; the detached context is retained for "
                L"process safety.");
        }
        return false;
    }
    connected_ = true;
    product_ = presence.product.empty() ? std::wstring(L"UG-6005E") : presence.product;
    serial_ = presence.serial;
    wchar_t line[800];
    std::swprintf(line, 800,
                  L"Connected in illuminated standby (VID=28BD PID=6005, product=\"%ls\", "
                  L"serial=\"%ls\", X=%u Y=%u Pressure=%u).",
                  product_.c_str(), serial_.c_str(), kUg6005eXRange, kUg6005eYRange,
                  kUg6005ePressureMax);
    Log(line);
    return true;
}

// Posts a command and waits up to WaitBound for its event; the sender's release after the wait and
// the worker's release in HandleCommand share the command through `refs`. When posting fails the
// worker never saw it, so it is deleted directly.
bool Ug6005eAdapter::SendWorkerCommand(int32_t type) {
    if (!context_ || !workerThread_) return false;
    HWND worker = context_->workerWindow.load();
    if (!worker || !IsWindow(worker)) return false;
    auto* command = new (std::nothrow) WorkerCommand;
    if (!command) return false;
    command->type = type;
    command->doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!command->doneEvent) {
        delete command;
        return false;
    }
    if (!PostMessageW(worker, WM_WORKER_COMMAND, reinterpret_cast<WPARAM>(command), 0)) {
        CloseHandle(command->doneEvent);
        delete command;
        return false;
    }
    if (WaitForSingleObject(command->doneEvent, WaitBound()) == WAIT_OBJECT_0) {
        const bool result = command->result;
        ReleaseCommand(command);
        return result;
    }
    Log(L"An SDK worker command timed out.");
    // The worker releases its own reference if it ever handles the command.
    ReleaseCommand(command);
    return false;
}

// With no shutdown deadline each wait is kUg6005eWaitMs. With a deadline 300 ms ahead and a larger
// kUg6005eWaitMs the bound is 300; once it has passed the bound is 0, turning waits into polls.
DWORD Ug6005eAdapter::WaitBound() const {
    if (shutdownDeadline_ == 0) return kUg6005eWaitMs;
    const uint64_t now = GetTickCount64();
    if (now >= shutdownDeadline_) return 0;
    const uint64_t left = shutdownDeadline_ - now;
    return left < kUg6005eWaitMs ? static_cast<DWORD>(left) : kUg6005eWaitMs;
}

void Ug6005eAdapter::Detach(bool preserveDisplay) {
    if (context_) {
        // Cleared first so a detached worker no longer wakes the application window.
        context_->session.notifyWindow = nullptr;
        // Set before `detached`: the worker reads it once it has left its loop.
        if (preserveDisplay) context_->preserveDisplay = true;
        context_->detached = true;
        // Wakes a worker that waits in its loop.
        HWND worker = context_->workerWindow.load();
        if (worker) PostMessageW(worker, WM_NULL, 0, 0);
    }
    // The context stays allocated: the worker may still be using it. The thread handle is
    // kept only to learn when the worker has ended.
    if (workerThread_) {
        // Only the latest detached worker is tracked; an earlier handle is closed.
        if (detachedThread_) CloseHandle(detachedThread_);
        detachedThread_ = workerThread_;
    }
    context_ = nullptr;
    workerThread_ = nullptr;
}

void Ug6005eAdapter::FreeContext() {
    // Callers reach this only when the thread has ended or never started.
    if (workerThread_) CloseHandle(workerThread_);
    workerThread_ = nullptr;
    if (context_) {
        if (context_->startupEvent) CloseHandle(context_->startupEvent);
        delete context_;
    }
    context_ = nullptr;
}

void Ug6005eAdapter::DropWakeUps() {
    // Runs only on the window's own thread, where PeekMessageW can remove the wakes left by a
    // stopped session.
    if (!window_ || GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId()) return;
    MSG msg;
    while (PeekMessageW(&msg, window_, WM_SIGN_UG6005E, WM_SIGN_UG6005E, PM_REMOVE)) {
    }
}

void Ug6005eAdapter::StopWorker(bool preserveDisplay) {
    // Identity and `connected_` are cleared first so CommandState refuses new commands while
    // stopping.
    product_.clear();
    serial_.clear();
    connected_ = false;
    bool ok = false;
    if (context_) {
        context_->session.notifyWindow = nullptr;
        ok = SendWorkerCommand(preserveDisplay ? 5 : 4);
    }
    if (!context_) {
        if (workerThread_) CloseHandle(workerThread_);
        workerThread_ = nullptr;
        return;
    }
    // No thread handle, or a thread that ended within the bound, lets the context be freed;
    // otherwise it is detached.
    if (!workerThread_ || WaitForSingleObject(workerThread_, WaitBound()) == WAIT_OBJECT_0) {
        FreeContext();
        DropWakeUps();
        if (preserveDisplay)
            Log(ok ? L"The SDK worker exited while preserving the illuminated standby screen."
                   : L"The display-preserving SDK shutdown reported an error, but its worker "
                     L"exited safely.");
        else
            Log(ok ? L"Disconnected and finalized the SDK worker."
                   : L"The SDK reported a finalize error, but its worker exited safely.");
        return;
    }
    Log(L"SDK shutdown timed out; the detached context is retained for process safety.");
    Detach(preserveDisplay);
    DropWakeUps();
}

void Ug6005eAdapter::ShutdownPreservingStandby(uint32_t limitMs) {
    // kNoShutdownLimit leaves the deadline at 0. Otherwise all waits share it: with limit 500 at
    // tick 10000 the deadline is 10500, and a command sent at 10300 waits at most 200 ms.
    if (limitMs != kNoShutdownLimit) shutdownDeadline_ = GetTickCount64() + limitMs;
    int32_t state = 0;
    // A session that is not in standby is first returned to it, so the standby screen is what
    // command 5 leaves displayed.
    if (CommandState(state) && state != kUgWorkerStandby && !SendWorkerCommand(3))
        Log(L"Could not refresh the illuminated standby screen before application shutdown.");
    StopWorker(true);
    // Reset so later waits use the full kUg6005eWaitMs again.
    shutdownDeadline_ = 0;
}

}  // namespace velqorn
