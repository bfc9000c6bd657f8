// Pen pipeline: the stand-in CS06 reports 1000 pen reports per second for 10 s into a
// BackendAdapter; a window drains on its user-interface thread at every WM_SIGN_CS06
// through the device hub into a real stroke canvas, as the signing window does.
// Latency runs from the stand-in's callback call to the drawing of that report. The run fails
// (its line says why, the program exits non-zero) when it hits its 60 s cap or loses reports.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/messages.h"
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/device_hub.h"
#include "signing/canvas.h"

using namespace velqorn;

namespace {

constexpr int kRate = 1000;
constexpr int kReports = 10000;
// This is the scenario's pad x range. Multiplying a sample's x by it recovers the raw x, which
// reportTime takes as the report index; for example, x 0.5 gives index 16000.
constexpr uint32_t kXRange = 32000;

// State shared by main, the window procedure and the hub's draw callback, all of which run on the
// one UI thread. The three function pointers are exports looked up from libSign.dll.
struct Pipeline {
    BackendAdapter* adapter = nullptr;
    LONGLONG(__stdcall* reportTime)(int32_t) = nullptr;
    int32_t(__stdcall* delivered)() = nullptr;
    int32_t(__stdcall* waitFinished)(int32_t) = nullptr;
    std::vector<double> latencyMs;
    // Counts every sample drawn, including those with no recorded send time.
    long drained = 0;
    long messages = 0;
    // Performance-counter ticks per millisecond, set before any latency is recorded.
    double ticksPerMs = 1.0;
    DWORD started = 0;
    bool timedOut = false;
};
Pipeline g;

// The counter is read first, so looking up the send time is not counted in the latency. A send
// time of 0 counts the sample as drained but adds no latency.
void RecordLatency(const PenSample& sample) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ++g.drained;
    const int index = static_cast<int>(std::lround(sample.x * kXRange));
    const LONGLONG sent = g.reportTime(index);
    // For example, a 10 MHz counter gives 10000 ticks per ms, so a 25000-tick gap records 2.5 ms.
    if (sent != 0) g.latencyMs.push_back(static_cast<double>(now.QuadPart - sent) / g.ticksPerMs);
}

// The signing window's part in the pipeline: draw and present on the canvas.
class BenchWindow : public IHubWindow {
public:
    // Only draw, present, clear and reset reach the canvas. The visibility queries always answer
    // true and every other request is ignored.
    explicit BenchWindow(CStrokeCanvas& canvas) : canvas_(canvas) {}
    bool IsVisible() override { return true; }
    bool IsVisibleAndNotMinimised() override { return true; }
    void Hide() override {}
    void DrawSample(const PenSample& sample, const DevicePoint&, DeviceKind) override {
        canvas_.DrawSample(sample);
        // Recorded after drawing, so the latency includes the draw but no present.
        RecordLatency(sample);
    }
    void PresentCanvas(bool force) override { canvas_.PresentCanvas(force, false); }
    void ClearCanvas() override { canvas_.ClearCanvas(); }
    void ResetLastSample() override { canvas_.ResetLastSample(); }
    void DestroyCanvas() override {}
    void EnableConfirm(bool) override {}
    void LayoutAndPlace() override {}
    void StartSessionTimer() override {}
    void RenewPadZones() override {}
    void PostKeyAction(WindowHandle, int32_t) override {}
    bool WindowExists(WindowHandle) override { return true; }
    void ConfirmCommand() override {}
    void ResignCommand() override {}
    void CancelCommand() override {}
    void OpenFingerprintDialog() override {}
    void ToggleAutoFit() override {}
    void ShowSettingsDialog() override {}
    void Minimise() override {}
    void SetUg05Finished(bool) override {}
    void SetFingerprintZones(bool) override {}
    bool ImportUg05Picture(const PenEvent&) override { return false; }
    void Log(const wchar_t*) override {}

private:
    CStrokeCanvas& canvas_;
};
// Set in main before any message can arrive, because Proc uses it without a check.
DeviceHub* g_hub = nullptr;

// Each WM_SIGN_CS06 drains the queued pen reports into the canvas. The 50 ms timer decides when
// the loop ends.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIGN_CS06) {
        ++g.messages;
        g_hub->DrainCs06();
        return 0;
    }
    if (message == WM_TIMER) {
        const bool finished = g.waitFinished(0) == 1;
        // Quitting also waits until the adapter has no message posted, so reports behind a pending
        // WM_SIGN_CS06 are still drained.
        if (finished && !g.adapter->MessagePosted()) {
            PostQuitMessage(0);
        } else if (GetTickCount() - g.started > 60000) {
            g.timedOut = true;
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Nearest-rank percentile at index ceil(p·n)-1. With n = 10000, p = 0.99 gives index 9899 and p =
// 0.5 gives index 4999. An empty list gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * v.size())) - 1;
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring scenario = std::wstring(temp) + L"sigvane_pen_pipeline.scenario";
    char text[512];
    // The script describes a HID pad with x range 0..kXRange, then a gate, then kReports reports
    // at kRate per second. The reports wait at the gate until release() is called below.
    std::snprintf(text, sizeof(text),
                  "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06\"\n"
                  "device product=\"UGEE CS06\" x=0..%u y=0..20000 pressure=8191\n"
                  "gate\nstream rate=%d count=%d x=0 y=10000 pressure=4000\n",
                  kXRange, kRate, kReports);
    HANDLE f = CreateFileW(scenario.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(f);
    // Set before PollDevices opens the pad.
    SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", scenario.c_str());

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g.ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;

    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PenPipelineBench";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400,
                                nullptr, nullptr, wc.hInstance, nullptr);
    HWND view = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 6, 620, 388, window,
                              nullptr, wc.hInstance, nullptr);

    CanvasWindow canvasWindow;
    canvasWindow.activeDevice = [] { return static_cast<int>(kDeviceCs06); };
    canvasWindow.pen = [] { return InkPen{0x000000, 8.4f}; };
    CStrokeCanvas canvas(canvasWindow);
    BenchWindow hubWindow(canvas);
    AbsentYzPenAdapter yz;
    AbsentRemoteGoAdapter remoteGo;
    AbsentUg05Adapter ug05;
    AbsentUg6005eAdapter ug6005e;
    AbsentUg1040Adapter ug1040;
    BackendAdapter adapter;
    // Every other device kind gets an absent adapter, so only BackendAdapter can supply the pad.
    DeviceHub hub(hubWindow, yz, remoteGo, ug05, ug6005e, ug1040, adapter);
    g_hub = &hub;
    g.adapter = &adapter;
    // The adapter posts WM_SIGN_CS06 to this window.
    adapter.SetWindow(window);
    hub.PollDevices();  // finds and opens the pad
    // The device, the canvas and the session must all be ready before the stream is released.
    if (hub.ActiveDevice() != kDeviceCs06 || !canvas.CreateCanvas(view, 620, 388) ||
        !adapter.StartSession()) {
        std::printf("pen pipeline: the stand-in CS06 could not be opened\n");
        return 1;
    }
    HMODULE sim = GetModuleHandleW(L"libSign.dll");
    auto release = reinterpret_cast<void(__stdcall*)()>(GetProcAddress(sim, "SimLibSign_Release"));
    g.reportTime =
        reinterpret_cast<decltype(g.reportTime)>(GetProcAddress(sim, "SimLibSign_ReportTime"));
    g.delivered =
        reinterpret_cast<decltype(g.delivered)>(GetProcAddress(sim, "SimLibSign_Delivered"));
    g.waitFinished =
        reinterpret_cast<decltype(g.waitFinished)>(GetProcAddress(sim, "SimLibSign_WaitFinished"));
    if (!release || !g.reportTime || !g.delivered || !g.waitFinished) {
        std::printf("pen pipeline: libSign.dll is not the stand-in\n");
        return 1;
    }
    // Reserving space keeps RecordLatency's push_back from reallocating while reports are being
    // timed.
    g.latencyMs.reserve(kReports);
    SetTimer(window, 1, 50, nullptr);
    g.started = GetTickCount();
    // Called after the timer and start time are set, so the 60 s cap counts from the stream's
    // start.
    release();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

    // Lost: scripted but never drawn, whether the stand-in or the pipeline lost them.
    const long reports = g.delivered();
    const long lost = kReports - g.drained;
    std::printf(
        "pen pipeline: %ld reports, %ld delivered, %ld lost, p50 %.2f ms, p99 %.2f ms, "
        "messages %ld\n",
        reports, g.drained, lost, Percentile(g.latencyMs, 0.50), Percentile(g.latencyMs, 0.99),
        g.messages);
    adapter.Close();
    canvas.ReleaseCanvasDC();
    DestroyWindow(window);
    DeleteFileW(scenario.c_str());
    // A mismatch in delivered reports fails the run, although the printed reasons name only the
    // cap and lost reports.
    if (g.timedOut || lost != 0 || reports != kReports) {
        std::printf("pen pipeline: FAILED%s%s\n", g.timedOut ? ", stopped at its 60 s cap" : "",
                    lost != 0 ? ", reports were lost" : "");
        return 1;
    }
    return 0;
}
