// The library's reader over its Windows HID transport, with a named pipe standing in for the
// pad: overlapped reads, losses, and the arrival window that the idle reader services.
#include "hid_transport_win.h"
#include "sign_library.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<HANDLE> g_padEnd{INVALID_HANDLE_VALUE};  // the reader's end, taken at the next open

void* OpenPipePad() { return g_padEnd.exchange(INVALID_HANDLE_VALUE); }

std::mutex g_mutex;
std::vector<std::string> g_events;
void Add(const std::string& e)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_events.push_back(e);
}
std::vector<std::string> Events()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_events;
}
bool WaitEvents(size_t n)
{
    for (int i = 0; i < 600; ++i) {
        if (Events().size() >= n)
            return true;
        Sleep(5);
    }
    return false;
}

void SIGN_CALL OnStatus(int32_t status) { Add("status " + std::to_string(status)); }
int32_t SIGN_CALL OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t)
{
    Add("touch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(pressure));
    return 1;
}

// A pipe whose client end, opened for overlapped input, plays the pad.
class PipePad {
public:
    PipePad()
    {
        std::wstring name = L"\\\\.\\pipe\\sign-hid-test-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial_);
        server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        if (server_ == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED connect = {};
        connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        BOOL connected = ConnectNamedPipe(server_, &connect);
        DWORD error = connected ? ERROR_SUCCESS : GetLastError();
        client_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
        if (error == ERROR_IO_PENDING) {
            if (client_ == INVALID_HANDLE_VALUE)
                CancelIoEx(server_, &connect);
            DWORD ignored = 0;
            GetOverlappedResult(server_, &connect, &ignored, TRUE);
        }
        CloseHandle(connect.hEvent);
    }
    ~PipePad() { Unplug(); }
    bool Ready() const
    {
        return server_ != INVALID_HANDLE_VALUE && client_ != INVALID_HANDLE_VALUE;
    }
    // Hands the client end to the next open attempt of the reader.
    void Plug() { g_padEnd.store(client_); }
    bool WritePen(uint16_t x, uint16_t y, uint16_t pressure)
    {
        uint8_t r[12] = {0x02,
                         0x80,
                         uint8_t(x),
                         uint8_t(x >> 8),
                         uint8_t(y),
                         uint8_t(y >> 8),
                         uint8_t(pressure),
                         uint8_t(pressure >> 8),
                         0,
                         0,
                         0,
                         0};
        OVERLAPPED write = {};
        write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        bool ok =
            WriteFile(server_, r, sizeof r, nullptr, &write) || GetLastError() == ERROR_IO_PENDING;
        ok = ok && GetOverlappedResult(server_, &write, &written, TRUE) && written == sizeof r;
        CloseHandle(write.hEvent);
        return ok;
    }
    // The pad goes away: the reader's next read fails.
    void Unplug()
    {
        if (server_ != INVALID_HANDLE_VALUE)
            CloseHandle(server_);
        server_ = INVALID_HANDLE_VALUE;
    }

private:
    static inline int serial_ = 0;
    HANDLE server_ = INVALID_HANDLE_VALUE;
    HANDLE client_ = INVALID_HANDLE_VALUE;  // closed by the transport
};

HWND ArrivalWindow()
{
    return FindWindowExW(HWND_MESSAGE, nullptr, sign::kArrivalWindowClass, nullptr);
}

// Whether the arrival window, if there is one, answers a device-change message within
// half a second (the system's own senders wait on it the same way).
bool ArrivalWindowAnswers(HWND window, WPARAM event)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_DEVICECHANGE, event, 0, SMTO_BLOCK, 500, &result) != 0;
}

bool WaitArrivalWindow(bool present)
{
    for (int i = 0; i < 600; ++i) {
        if ((ArrivalWindow() != nullptr) == present)
            return true;
        Sleep(5);
    }
    return false;
}

TEST(HidTransport, ArrivalWindowIsServicedWhileIdleAndNeverLeftUnservicedWhileAPadIsOpen)
{
    std::unique_ptr<sign::IPadTransport> transport = sign::MakeHidTransport(&OpenPipePad);
    sign::SignLibrary lib(*transport);
    ASSERT_TRUE(lib.Start());
    ASSERT_EQ(lib.registry().RegisterStatus(&OnStatus), SIGN_SUCCESS);
    ASSERT_EQ(lib.registry().RegisterTouch(&OnTouch), SIGN_SUCCESS);

    // Idle: the reader waits on its arrival window and answers it.
    ASSERT_TRUE(WaitArrivalWindow(true));
    HWND idleWindow = ArrivalWindow();
    EXPECT_TRUE(ArrivalWindowAnswers(idleWindow, DBT_DEVNODES_CHANGED));

    // An arrival wakes the reader, which opens the pad at once.
    PipePad pad;
    ASSERT_TRUE(pad.Ready());
    pad.Plug();
    EXPECT_TRUE(ArrivalWindowAnswers(idleWindow, DBT_DEVICEARRIVAL));
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(Events()[0], "status 0");

    // Streaming: no window of the reader's is left waiting for an answer.
    HWND streaming = ArrivalWindow();
    EXPECT_TRUE(streaming == nullptr || ArrivalWindowAnswers(streaming, DBT_DEVNODES_CHANGED))
        << "the arrival window stays registered but is not serviced while a pad is open";

    // The reports read over the overlapped handle arrive (the newest waits for a successor).
    ASSERT_TRUE(pad.WritePen(10, 20, 30));
    ASSERT_TRUE(pad.WritePen(11, 21, 31));
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(Events()[1], "touch 10 20 30");

    // Lost: the reader is idle again and its window answers.
    pad.Unplug();
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(Events()[2], "status -2");
    ASSERT_TRUE(WaitArrivalWindow(true));
    EXPECT_TRUE(ArrivalWindowAnswers(ArrivalWindow(), DBT_DEVNODES_CHANGED));

    // And a new arrival is noticed through it.
    PipePad again;
    ASSERT_TRUE(again.Ready());
    again.Plug();
    EXPECT_TRUE(ArrivalWindowAnswers(ArrivalWindow(), DBT_DEVICEARRIVAL));
    ASSERT_TRUE(WaitEvents(4));
    EXPECT_EQ(Events()[3], "status 0");

    lib.Stop();
    EXPECT_EQ(Events().back(), "status 1");
}

}  // namespace
