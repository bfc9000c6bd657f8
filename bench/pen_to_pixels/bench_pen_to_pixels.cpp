// Pen to pixels: the stand-in CS06 reports 1000 pen reports per second for 10 s into the
// real signing window (CDlgSign with the program's adapters, run modelessly here), once with
// the window's own canvas and once with the canvas control grown to give a 1920 x 1080 canvas
// (a large pen display). Latency runs from the stand-in's callback call for a report to the
// end of the first present after the report was drawn. The present's own time is measured too.
// A run fails (its line says why, the program exits non-zero) when it hits its 60 s cap, when
// the stand-in delivered fewer reports than scripted, when the window dropped reports it was
// handed (a restarted session drops them) or drew reports no present ever showed.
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
#include "app/resource.h"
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
    long drawn = 0;            // stream reports drawn on the canvas
    std::vector<int> unshown;  // drawn since the last present
    double ticksPerMs = 1.0;
    std::vector<double> latencyMs;
    std::vector<double> presentMs;
};
Run g;

// The stream's report index a sample stands for (its x is the report's index on the pad).
int ReportIndex(const InkSample& sample) {
    return static_cast<int>(std::lround(sample.x * kXRange));
}

void OnDraw(const InkSample& sample) {
    if (!g.released) return;
    const int index = ReportIndex(sample);
    if (index < 0 || index >= kReports || g.sim.reportTime(index) == 0) return;
    ++g.drawn;
    g.unshown.push_back(index);
}

void OnPresent(const InkSample&, double presentMs) {
    if (!g.released) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ++g.presents;
    g.presentMs.push_back(presentMs);
    for (int index : g.unshown) {
        const LONGLONG sent = g.sim.reportTime(index);
        if (sent != 0)
            g.latencyMs.push_back(static_cast<double>(now.QuadPart - sent) / g.ticksPerMs);
    }
    g.unshown.clear();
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

// Grows the window and its canvas control so that the canvas is 1920 x 1080 (1.4 times the
// view), as a large pen display would give, and builds the canvas anew for it.
bool GrowToLargeCanvas(CDlgSign& window) {
    constexpr int kViewWidth = 1372;  // 1372 * 1.4 = 1920.8
    constexpr int kViewHeight = 772;  // 772 * 1.4 = 1080.8
    HWND dialog = window.Hwnd();
    HWND view = GetDlgItem(dialog, IDC_CANVAS);
    RECT viewRect;
    RECT frame;
    if (view == nullptr || !GetWindowRect(view, &viewRect) || !GetWindowRect(dialog, &frame))
        return false;
    // The window first (its layout puts the control back to the pad's size), then the control.
    SetWindowPos(dialog, nullptr, 0, 0,
                 frame.right - frame.left + kViewWidth - (viewRect.right - viewRect.left),
                 frame.bottom - frame.top + kViewHeight - (viewRect.bottom - viewRect.top),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Pump(300, [] { return false; });
    SetWindowPos(view, HWND_TOP, 0, 0, kViewWidth, kViewHeight, SWP_NOMOVE | SWP_NOACTIVATE);
    if (!window.canvas().CreateCanvas(view, kViewWidth, kViewHeight)) return false;
    window.canvas().PresentCanvas(true, true);
    return window.canvas().canvasWidth() == 1920 && window.canvas().canvasHeight() == 1080;
}

// One stream into a new signing window; prints the result line. False when it could not run.
bool RunStream(bool large) {
    const char* name = large ? "pen to pixels large" : "pen to pixels";
    const double ticksPerMs = g.ticksPerMs;
    g = Run();
    g.ticksPerMs = ticksPerMs;
    g.latencyMs.reserve(kReports);
    g.presentMs.reserve(kReports);

    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    window.canvas().SetDrawObserver(OnDraw);
    window.canvas().SetPresentObserver(OnPresent);
    if (!window.Create(nullptr)) {
        std::printf("%s: the signing window could not be created\n", name);
        return false;
    }
    bool ok = true;
    // The window finds the pad, shows itself, builds its canvas and starts the session.
    const bool ready = Pump(20000, [&] {
        return IsWindowVisible(window.Hwnd()) && window.canvas().HasCanvas() &&
               (g.sim.release != nullptr || g.sim.Load()) &&
               g.sim.callCount("signRegisterDataCallBack") > 0;
    });
    // Let the start-up timers run out, so the session is not restarted during the stream.
    if (ready) Pump(1500, [] { return false; });
    const bool grown = !large || (ready && GrowToLargeCanvas(window));
    if (large && grown) Pump(1500, [] { return false; });
    const int registrations = ready ? g.sim.callCount("signRegisterDataCallBack") : 0;
    if (!ready || !window.canvas().HasCanvas() || !grown) {
        std::printf("%s: the signing window did not start a CS06 session%s\n", name,
                    grown ? "" : " on a 1920 x 1080 canvas");
        ok = false;
    } else {
        g.released = true;
        g.sim.release();
        // Until every report was delivered and the lift's present showed the last one drawn.
        const bool finished = Pump(60000, [&] {
            return g.sim.waitFinished(0) == 1 && g.unshown.empty() &&
                   ReportIndex(window.canvas().lastSample()) >= kReports - 1;
        });
        long delivered = 0;
        for (int i = 0; i < kReports; ++i)
            if (g.sim.reportTime(i) != 0) ++delivered;
        const long dropped = delivered - g.drawn;  // handed to the window, never drawn
        const size_t neverPresented = g.unshown.size();
        const bool restarted = g.sim.callCount("signRegisterDataCallBack") != registrations;
        std::printf(
            "%s: %ld reports, %ld presents, %ld dropped, %zu never presented, p50 %.2f ms, "
            "p99 %.2f ms, present p99 %.2f ms\n",
            name, g.drawn, g.presents, dropped, neverPresented, Percentile(g.latencyMs, 0.50),
            Percentile(g.latencyMs, 0.99), Percentile(g.presentMs, 0.99));
        std::string why;
        if (!finished) why += ", stopped at its 60 s cap";
        if (delivered < kReports)
            why += ", the stand-in delivered " + std::to_string(delivered) + " of " +
                   std::to_string(kReports) + " reports";
        if (dropped != 0) why += ", " + std::to_string(dropped) + " reports dropped";
        if (neverPresented != 0)
            why += ", " + std::to_string(neverPresented) + " reports never presented";
        if (restarted) why += ", the session was restarted";
        if (!why.empty()) {
            std::printf("%s: FAILED%s\n", name, why.c_str());
            ok = false;
        }
    }
    window.canvas().SetPresentObserver(nullptr);
    window.canvas().SetDrawObserver(nullptr);
    window.Destroy();
    g.sim = StandIn();
    return ok;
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

    CoInitialize(nullptr);
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    const bool windowCanvas = RunStream(false);
    const bool largeCanvas = RunStream(true);
    Gdiplus::GdiplusShutdown(gdiplusToken);
    CoUninitialize();
    DeleteFileW(scenario.c_str());
    return windowCanvas && largeCanvas ? 0 : 1;
}
