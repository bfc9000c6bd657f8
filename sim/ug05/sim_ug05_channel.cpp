// The UG05's HID interface in test and demo builds: a message-mode named pipe whose far end
// a thread of ours writes the scenario's 64-byte reports into, paced as scripted. The
// program's reader uses it exactly like the device: overlapped reads, cancellation, and a
// failing read when the script says "error". Linked in place of the device's opener. Where
// the script stops, the channel says how many reports the program took (ug05_scenario.h).
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "devices/ug05/ug05_adapter.h"
#include "ug05_scenario.h"

namespace {

std::mutex g_cursorLock;
size_t g_cursor = 0;  // where the next opening continues in the script

struct Channel {
    HANDLE server;
    HANDLE client;  // our own handle on the program's end, to see what it has not read yet
    std::vector<ug05_sim::ReportStep> steps;
    size_t start;
    int written = 0;  // reports of the script written so far
};

bool Write(HANDLE server, const uint8_t (&report)[64]) {
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    BOOL ok = WriteFile(server, report, 64, &written, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(server, &ov, &written, TRUE);
    CloseHandle(ov.hEvent);
    return ok && written == 64;
}

// Handles open on the program's end of the pipe, ours among them.
ULONG HandleCount(HANDLE handle) {
    struct BasicInformation {
        ULONG attributes;
        ACCESS_MASK access;
        ULONG handles;
        ULONG references;
        ULONG reserved[10];
    } info = {};
    using Query = NTSTATUS(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    ULONG size = 0;
    if (query == nullptr || query(handle, 0 /* ObjectBasicInformation */, &info, sizeof info,
                                  &size) != 0)
        return 0;
    return info.handles;
}

// The program has taken every report written so far: it read them all and then asked for
// more (it read the idle report written after them, which its reader passes over), or it
// closed its end. Answers how many of the script's reports it took.
int WaitTaken(Channel& channel) {
    uint8_t idle[64] = {};
    idle[0] = 0x01;  // a report of another kind than the pen's
    Write(channel.server, idle);
    DWORD unread = 0;
    for (;;) {
        if (!PeekNamedPipe(channel.client, nullptr, 0, nullptr, &unread, nullptr)) break;
        if (unread == 0 || HandleCount(channel.client) <= 1) break;
        Sleep(2);
    }
    const int left = unread >= 64 ? static_cast<int>(unread / 64) - 1 : 0;
    return channel.written - left;
}

void Announce(Channel& channel, const std::string& gate) {
    std::string text = "delivered " + std::to_string(WaitTaken(channel));
    if (!gate.empty()) text += ", waiting for " + gate;
    text += "\r\n";
    HANDLE file = CreateFileW((ug05_sim::ProgramFolder() + L"UG05Sign.delivered").c_str(),
                              GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(file);
}

// Waits for a gate's file; false when the program closed the channel first.
bool WaitGate(Channel& channel, const std::string& name) {
    const bool full = name.find(':') != std::string::npos || name[0] == '\\';
    const std::wstring file =
        full ? std::wstring(name.begin(), name.end())
             : ug05_sim::ProgramFolder() + std::wstring(name.begin(), name.end());
    while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (HandleCount(channel.client) <= 1) return false;
        Sleep(20);
    }
    return true;
}

// Blocks until the program closes its end.
void WaitForClose(HANDLE server) {
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    uint8_t byte;
    DWORD got = 0;
    if (!ReadFile(server, &byte, 1, &got, &ov) && GetLastError() == ERROR_IO_PENDING)
        GetOverlappedResult(server, &ov, &got, TRUE);
    CloseHandle(ov.hEvent);
}

DWORD WINAPI Play(void* param) {
    Channel* channel = static_cast<Channel*>(param);
    int pace = 0;
    size_t i = channel->start;
    bool open = true;
    for (; i < channel->steps.size() && open; ++i) {
        const ug05_sim::ReportStep& st = channel->steps[i];
        uint8_t report[64] = {};
        report[0] = 0x02;
        switch (st.kind) {
            case ug05_sim::ReportStep::Pace:
                pace = st.ms;
                break;
            case ug05_sim::ReportStep::Wait:
                Sleep(st.ms);
                break;
            case ug05_sim::ReportStep::Gate:
                Announce(*channel, st.file);
                open = WaitGate(*channel, st.file);
                break;
            case ug05_sim::ReportStep::Pen:
                for (int r = 0; r < st.repeat && open; ++r) {
                    const int x = st.x + r * st.step;
                    report[1] = static_cast<uint8_t>(st.status);
                    report[2] = static_cast<uint8_t>(x);
                    report[3] = static_cast<uint8_t>(x >> 8);
                    report[4] = static_cast<uint8_t>(st.y);
                    report[5] = static_cast<uint8_t>(st.y >> 8);
                    report[6] = static_cast<uint8_t>(st.pressure);
                    report[7] = static_cast<uint8_t>(st.pressure >> 8);
                    if (pace > 0) Sleep(pace);
                    open = Write(channel->server, report);
                    channel->written += open;
                }
                break;
            case ug05_sim::ReportStep::Clear:
            case ug05_sim::ReportStep::Cancel: {
                const char* letters = st.kind == ug05_sim::ReportStep::Clear ? "CL" : "CNCL";
                report[1] = 0x80;
                std::memcpy(report + 2, letters, std::strlen(letters));
                if (pace > 0) Sleep(pace);
                open = Write(channel->server, report);
                channel->written += open;
                break;
            }
            case ug05_sim::ReportStep::Confirm: {
                HANDLE confirm =
                    CreateEventW(nullptr, FALSE, FALSE, ug05_sim::ConfirmEventName().c_str());
                SetEvent(confirm);
                CloseHandle(confirm);
                break;
            }
            case ug05_sim::ReportStep::Error:
                // The far end goes away: the program's pending read fails.
                DisconnectNamedPipe(channel->server);
                open = false;
                break;
            case ug05_sim::ReportStep::Unplug:
                SetEnvironmentVariableW(L"SIGVANE_SIM_UNPLUGGED_PID", L"0x600C");
                break;
            case ug05_sim::ReportStep::Session: {
                // The next opening continues after this step, also when it comes before the
                // program has taken everything here.
                std::lock_guard<std::mutex> lock(g_cursorLock);
                if (i + 1 > g_cursor) g_cursor = i + 1;
            }
                Announce(*channel, "");
                open = false;
                break;
        }
    }
    if (open) Announce(*channel, "");  // the script's end
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        if (i > g_cursor) g_cursor = i;
    }
    CloseHandle(channel->client);
    WaitForClose(channel->server);
    CloseHandle(channel->server);
    delete channel;
    return 0;
}

}  // namespace

HANDLE OpenUg05ReportChannel(const std::wstring& devicePath) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\sigvane-ug05-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(server);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), client, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        const DWORD error = GetLastError();
        CloseHandle(server);
        CloseHandle(client);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    DeleteFileW((ug05_sim::ProgramFolder() + L"UG05Sign.delivered").c_str());
    auto* channel = new Channel{server, own, ug05_sim::LoadScenario().reports, 0};
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        channel->start = g_cursor;
    }
    HANDLE thread = CreateThread(nullptr, 0, &Play, channel, 0, nullptr);
    if (thread == nullptr) {
        CloseHandle(server);
        CloseHandle(own);
        CloseHandle(client);
        delete channel;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    CloseHandle(thread);
    return client;
}
