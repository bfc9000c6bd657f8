// Pen to pixels: the stand-in CS06 reports 1000 pen reports per second for 10 s into the
// real signing window (CDlgSign with the program's adapters, run modelessly here). Latency
// runs from the stand-in's callback call for a report to the end of the first present that
// shows it; a present shows every report drawn up to the canvas's last sample.
#include <windows.h>
#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/profile_store_win.h"
#include "signing/dlg_sign.h"

namespace {

constexpr int kRate = 1000;
constexpr int kReports = 10000;
constexpr uint32_t kXRange = 32000;

struct StandIn {
    void(__stdcall* release)() = nullptr;
    int32_t(__stdcall* callCount)(const char*) = nullptr;
    int32_t(__stdcall* waitFinished)(int32_t) = nullptr;
    LONGLONG(__stdcall* reportTime)(int32_t) = nullptr;

    bool Load() {
        HMODULE sim = GetModuleHandleW(L"libSign.dll");
        if (sim == nullptr) return false;
        release = reinterpret_cast<decltype(release)>(GetProcAddress(sim, "SimLibSign_Release"));
        callCount =
            reinterpret_cast<decltype(callCount)>(GetProcAddress(sim, "SimLibSign_CallCount"));
        waitFinished = reinterpret_cast<decltype(waitFinished)>(
            GetProcAddress(sim, "SimLibSign_WaitFinished"));
        reportTime =
            reinterpret_cast<decltype(reportTime)>(GetProcAddress(sim, "SimLibSign_ReportTime"));
        return release && callCount && waitFinished && reportTime;
    }
};

struct Run {
    StandIn sim;
    bool released = false;
    long presents = 0;
    int shownUpTo = -1;  // every report up to this index was on screen
    double ticksPerMs = 1.0;
    std::vector<double> latencyMs;
};
Run g;

void OnPresent(const InkSample& lastDrawn) {
    if (!g.released) return;
    GdiFlush();  // the present is over when GDI has handed it on
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ++g.presents;
    const int last = static_cast<int>(std::lround(lastDrawn.x * kXRange));
    if (last < 0 || last >= kReports || last <= g.shownUpTo || g.sim.reportTime(last) == 0) return;
    for (int i = g.shownUpTo + 1; i <= last; ++i) {
        const LONGLONG sent = g.sim.reportTime(i);
        if (sent != 0)
            g.latencyMs.push_back(static_cast<double>(now.QuadPart - sent) / g.ticksPerMs);
    }
    g.shownUpTo = last;
}

// Runs the window's messages for up to `ms`, or until `done` says so.
template <class Done>
bool Pump(DWORD ms, Done done) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(ms - spent, 20), QS_ALLINPUT);
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * v.size()));
    return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}

bool WriteText(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == text.size();
}

}  // namespace

int main() {
    // A working folder of its own: the window reads and writes cfg\vq_sign.ini there.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"sigvane_pen_to_pixels";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\cfg").c_str(), nullptr);
    CreateDirectoryW((folder + L"\\pic").c_str(), nullptr);
    SetCurrentDirectoryW(folder.c_str());

    // The pad is attached; its reports wait for the gate, then stream, then the pen lifts
    // where the stream ended (which presents at once).
    char text[512];
    std::snprintf(text, sizeof(text),
                  "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06\" description=\"USB Input "
                  "Device\" serial=\"P2P\"\n"
                  "device product=\"UGEE CS06\" serial=\"P2P\" x=0..%u y=0..20000 "
                  "pressure=8191\n"
                  "gate\nstream rate=%d count=%d x=0 y=10000 pressure=4000\n"
                  "pen status=3 x=%d y=10000 pressure=0\n",
                  kXRange, kRate, kReports, kReports - 1);
    const std::wstring scenario = folder + L"\\pen_to_pixels.scenario";
    if (!WriteText(scenario, text)) {
        std::printf("pen to pixels: cannot write the scenario\n");
        return 1;
    }
    SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", scenario.c_str());

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g.ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
    g.latencyMs.reserve(kReports);

    CoInitialize(nullptr);
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);

    int status = 0;
    {
        PrivateProfileStore store;
        CDlgSign window(store, CreateProgramDevices());
        window.canvas().SetPresentObserver(OnPresent);
        if (!window.Create(nullptr)) {
            std::printf("pen to pixels: the signing window could not be created\n");
            return 1;
        }
        // The window finds the pad, shows itself, builds its canvas and starts the session.
        const bool ready = Pump(20000, [&] {
            return IsWindowVisible(window.Hwnd()) && window.canvas().HasCanvas() &&
                   (g.sim.release != nullptr || g.sim.Load()) &&
                   g.sim.callCount("signRegisterDataCallBack") > 0;
        });
        // Let the start-up timers run out, so the session is not restarted during the stream.
        if (ready) Pump(1500, [] { return false; });
        const int registrations = ready ? g.sim.callCount("signRegisterDataCallBack") : 0;
        if (!ready || !window.canvas().HasCanvas()) {
            std::printf("pen to pixels: the signing window did not start a CS06 session\n");
            status = 1;
        } else {
            g.released = true;
            g.sim.release();
            const DWORD started = GetTickCount();
            // Until every report was delivered and the lift's present showed the last one.
            Pump(60000, [&] { return g.sim.waitFinished(0) == 1 && g.shownUpTo >= kReports - 1; });
            if (GetTickCount() - started >= 60000)
                std::fprintf(stderr, "pen to pixels: stopped after 60 s\n");
            // The stream's reports (the lift after them is not one).
            long reports = 0;
            for (int i = 0; i < kReports; ++i)
                if (g.sim.reportTime(i) != 0) ++reports;
            std::printf("pen to pixels: %ld reports, %ld presents, p50 %.2f ms, p99 %.2f ms\n",
                        reports, g.presents, Percentile(g.latencyMs, 0.50),
                        Percentile(g.latencyMs, 0.99));
            const long unshown = static_cast<long>(kReports - g.latencyMs.size());
            if (unshown != 0 || g.sim.callCount("signRegisterDataCallBack") != registrations)
                std::fprintf(
                    stderr, "pen to pixels: %ld reports never shown, session restarted: %s\n",
                    unshown,
                    g.sim.callCount("signRegisterDataCallBack") != registrations ? "yes" : "no");
        }
        window.canvas().SetPresentObserver(nullptr);
        window.Destroy();
    }
    Gdiplus::GdiplusShutdown(gdiplusToken);
    CoUninitialize();
    DeleteFileW(scenario.c_str());
    return status;
}
