// The pad over Windows HID: SetupAPI discovery of interface 0 of 256C:006D, overlapped
// 12-byte reads, indexed string requests.
#include "hid_transport_win.h"

#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <atomic>
#include <cstring>
#include <cwchar>

namespace sign {

const wchar_t kArrivalWindowClass[] = L"SignPadArrivalWatch";

namespace {

// The pad's first interface, as it appears in a device path (exact, case-sensitive).
constexpr wchar_t kPadPathTag[] = L"vid_256c&pid_006d&mi_00";
// With arrival notifications the device list is still enumerated this often, in case one
// is missed.
constexpr DWORD kFallbackEnumerationMs = 2000;

// Tells the reader when a HID interface arrives. Enumerating the HID devices every 10 ms
// costs several percent of a core, so while no pad is open the reader sleeps until the
// system announces an arrival (or two seconds have passed) and enumerates then. The window is
// created on the reader's thread when it starts waiting, never under the loader lock, and
// destroyed when a pad opens: while the reader streams it pumps no messages, and a window
// nobody services would hold up every sender of device-change messages. When notifications
// are not available the reader keeps its 10 ms cycle.
class ArrivalWatch {
public:
    ~ArrivalWatch() { Stop(); }

    bool Active()
    {
        if (!started_)
            Start();
        return notification_ != nullptr;
    }

    // Waits for an arrival, for the reader's wake event, or for the fallback interval.
    void Wait(HANDLE wake)
    {
        DWORD waited = 0;
        ULONGLONG begin = GetTickCount64();
        while (waited < kFallbackEnumerationMs) {
            DWORD result = MsgWaitForMultipleObjects(wake ? 1 : 0, &wake, FALSE,
                                                     kFallbackEnumerationMs - waited, QS_ALLINPUT);
            if (result == WAIT_OBJECT_0 && wake)
                return;  // the reader is being stopped
            if (result == WAIT_TIMEOUT || result == WAIT_FAILED)
                return;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (arrived_.exchange(false))
                return;
            waited = static_cast<DWORD>(GetTickCount64() - begin);
        }
    }

    // On the reader's thread, which created the window.
    void Stop()
    {
        if (notification_)
            UnregisterDeviceNotification(notification_);
        notification_ = nullptr;
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
        started_ = false;
        arrived_.store(false);
    }

private:
    void Start()
    {
        started_ = true;
        HINSTANCE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&ArrivalWatch::WindowProc), &module);
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &ArrivalWatch::WindowProc;
        wc.hInstance = module;
        wc.lpszClassName = kArrivalWindowClass;
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  module, nullptr);
        if (!window_)
            return;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.dbcc_classguid);
        notification_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL) {
            auto* self = reinterpret_cast<ArrivalWatch*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (self)
                self->arrived_.store(true);
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    bool started_ = false;
    HWND window_ = nullptr;
    HDEVNOTIFY notification_ = nullptr;
    std::atomic<bool> arrived_{false};
};

class HidTransport : public IPadTransport {
public:
    explicit HidTransport(PadOpener opener) : opener_(opener)
    {
        std::memset(&overlapped_, 0, sizeof overlapped_);
        // Auto-reset, created signalled.
        overlapped_.hEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    }
    ~HidTransport() override
    {
        Close();
        if (overlapped_.hEvent)
            CloseHandle(overlapped_.hEvent);
    }
    HidTransport(const HidTransport&) = delete;
    HidTransport& operator=(const HidTransport&) = delete;

    bool Open() override
    {
        Close();
        HANDLE device = static_cast<HANDLE>(opener_());
        if (device == INVALID_HANDLE_VALUE || !device)
            return false;
        device_ = device;
        watch_.Stop();
        return true;
    }

    bool IsOpen() const override { return device_ != INVALID_HANDLE_VALUE; }

    bool RequestString(uint8_t index, uint8_t* buffer, size_t size) override
    {
        if (device_ == INVALID_HANDLE_VALUE)
            return false;
        return HidD_GetIndexedString(device_, index, buffer, static_cast<ULONG>(size)) != FALSE;
    }

    Start StartRead(uint8_t* buffer, size_t size, size_t* bytes) override
    {
        if (device_ == INVALID_HANDLE_VALUE || !overlapped_.hEvent)
            return Start::Failed;
        ResetEvent(overlapped_.hEvent);
        overlapped_.Offset = overlapped_.OffsetHigh = 0;
        DWORD read = 0;
        if (ReadFile(device_, buffer, static_cast<DWORD>(size), &read, &overlapped_)) {
            *bytes = read;
            return Start::Completed;
        }
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            pending_ = true;
            return Start::Pending;
        }
        if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_INVALID_USER_BUFFER ||
            error == ERROR_NOT_ENOUGH_QUOTA)
            return Start::Retry;
        return Start::Failed;
    }

    Wait WaitRead(uint32_t timeoutMs, size_t* bytes) override
    {
        DWORD result = WaitForSingleObject(overlapped_.hEvent, timeoutMs);
        if (result == WAIT_TIMEOUT)
            return Wait::TimedOut;
        if (result != WAIT_OBJECT_0)
            return Wait::Failed;
        DWORD read = 0;
        if (!GetOverlappedResult(device_, &overlapped_, &read, FALSE)) {
            pending_ = false;
            return Wait::Failed;
        }
        pending_ = false;
        *bytes = read;
        return Wait::Completed;
    }

    bool CancelRead(size_t* bytes) override
    {
        if (!pending_ || device_ == INVALID_HANDLE_VALUE)
            return false;
        CancelIoEx(device_, &overlapped_);
        // The buffer belongs to the ring: wait until the system has let go of it.
        DWORD read = 0;
        BOOL completed = GetOverlappedResult(device_, &overlapped_, &read, TRUE);
        pending_ = false;
        if (completed) {
            *bytes = read;
            return true;
        }
        return false;
    }

    void IdleWait(os::Event& wake, uint32_t ms) override
    {
        if (watch_.Active())
            watch_.Wait(static_cast<HANDLE>(wake.NativeHandle()));
        else
            wake.Wait(ms);
    }

    void Close() override
    {
        if (device_ == INVALID_HANDLE_VALUE)
            return;
        size_t ignored = 0;
        CancelRead(&ignored);
        CloseHandle(device_);
        device_ = INVALID_HANDLE_VALUE;
    }

private:
    PadOpener opener_;
    ArrivalWatch watch_;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped_;
    bool pending_ = false;
};

void* FindAndOpen()
{
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    HANDLE found = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA itf;
    itf.cbSize = sizeof itf;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &itf); ++i) {
        DWORD needed = 0;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &needed, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            break;
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed));
        if (!detail)
            break;
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        bool ok =
            SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, needed, nullptr, nullptr) != 0;
        if (ok && std::wcsstr(detail->DevicePath, kPadPathTag)) {
            found = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
        }
        HeapFree(GetProcessHeap(), 0, detail);
        if (!ok || found != INVALID_HANDLE_VALUE)
            break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

std::unique_ptr<IPadTransport> MakeHidTransport(PadOpener opener)
{
    return std::unique_ptr<IPadTransport>(new HidTransport(opener));
}

// Never destroyed: at process exit the reader may have been ended inside a read.
IPadTransport& DefaultTransport()
{
    static IPadTransport* transport = MakeHidTransport(&FindAndOpen).release();
    return *transport;
}

}  // namespace sign
