// What one poll of the pads costs each family with no pad attached, under Wine: the calls
// the device hub makes every 500 ms (PollDevices with nothing found), adapter by adapter,
// built as the program builds them (CreateProgramDevices, the machine's HID devices), and
// the readings of the device lists that the shared HID list makes while nothing changed
// (every 30 s while the signing window receives the system's device notifications).
// Wall time stands for the whole cost: a Wine call that needs the server waits for it, so
// the server's share shows there and not in this thread's processor time.
//
// Prints one line per part, "poll NAME: W us wall, C us cpu per call; P % of a core", where
// P is W at the part's rate (2 polls a second, or one reading per 30 s), and the sum. Each
// part begins and ends with the creation of an event named "bench_win_poll part NAME" and
// "bench_win_poll end", so that the trace of a Wine server started with -d1 shows the server
// requests of each part: how many a call makes does not depend on how busy the machine is,
// unlike the times.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "devices/hid_device_list.h"
#include "devices/ug1040/ug1040_adapter.h"
#include "signing/dlg_sign.h"

using namespace velqorn;

namespace {

double Seconds(LONGLONG counts) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(counts) / static_cast<double>(f.QuadPart);
}

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// This thread's processor time in seconds.
double ThreadCpu() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime) *
               1e-7;
    };
    return value(kernel) + value(user);
}

struct Part {
    const char* name;
    double perSecond;  // calls a second in the program
    int calls;         // calls measured
    std::function<void()> call;
};

}  // namespace

int wmain() {
    HWND window = CreateWindowExW(0, L"STATIC", L"Sigvane", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    SigningDevices devices = CreateProgramDevices();
    devices.yz->SetWindow(window);
    devices.remoteGo->SetWindow(window);
    devices.ug05->SetWindow(window);
    devices.ug6005e->SetWindow(window);
    devices.ug1040->SetWindow(window);
    devices.cs->SetWindow(window);
    devices.yz->TryConnect();

    // One poll first: the shared list is read, libraries looked for.
    devices.ug6005e->UpdatePresence();
    devices.ug05->UpdatePresence();
    devices.ug1040->IsPresent();
    devices.cs->IsDevicePresent();
    devices.remoteGo->TryConnect();

    std::unique_ptr<IHidDeviceSource> hidSource = CreateHidDeviceSource();
    std::unique_ptr<IDeviceInstanceIdSource> instanceIds = CreateDeviceInstanceIdSource();
    const std::vector<uint16_t> vendors = {kUgeeVendorId, 0x256C};

    const double polls = 2.0;  // timer 6, 500 ms
    const double readings = 1000.0 / HidRescanPolicy::kNotifiedFallbackMs;
    std::vector<Part> parts = {
        {"ug6005e (UpdatePresence)", polls, 400, [&] { devices.ug6005e->UpdatePresence(); }},
        {"ug05 (UpdatePresence)", polls, 400, [&] { devices.ug05->UpdatePresence(); }},
        {"ug1040 (IsPresent)", polls, 400, [&] { devices.ug1040->IsPresent(); }},
        {"cs06/cs03 (IsDevicePresent)", polls, 400, [&] { devices.cs->IsDevicePresent(); }},
        {"yz (IsConnected, TryConnect)", polls, 400,
         [&] {
             if (!devices.yz->IsConnected()) devices.yz->TryConnect();
         }},
        {"remotego (TryConnect)", polls, 400, [&] { devices.remoteGo->TryConnect(); }},
        {"hid list reading (every 30 s)", readings, 10, [&] { hidSource->List(vendors); }},
        {"instance ids reading (every 30 s)", readings, 10,
         [&] { instanceIds->PresentInstanceIds(); }},
    };
    double total = 0.0;
    for (const Part& part : parts) {
        // The shared list is not read again during a part: each part takes far less than
        // the 5 s after which it would be.
        devices.hid->Devices({});
        CloseHandle(CreateEventA(nullptr, FALSE, FALSE,
                                 (std::string("bench_win_poll part ") + part.name).c_str()));
        const double cpu0 = ThreadCpu();
        const LONGLONG t0 = Now();
        for (int i = 0; i < part.calls; ++i) part.call();
        const double wall = Seconds(Now() - t0) / part.calls;
        const double cpu = (ThreadCpu() - cpu0) / part.calls;
        CloseHandle(CreateEventA(nullptr, FALSE, FALSE, "bench_win_poll end"));
        const double share = 100.0 * wall * part.perSecond;
        total += share;
        std::printf("poll %s: %.1f us wall, %.1f us cpu per call; %.4f %% of a core\n", part.name,
                    wall * 1e6, cpu * 1e6, share);
    }
    std::printf("poll total: %.4f %% of a core\n", total);
    std::fflush(stdout);
    DestroyWindow(window);
    return 0;
}
