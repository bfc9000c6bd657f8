// The YZ pad adapter with the program's loader against the stand-in YZPen.dll beside the
// test executable: bound by ordinal, callbacks on the stand-in's thread, and a window that
// converts one record per WM_SIGN_YZPEN as the signing window does.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/messages.h"
#include "devices/yzpen/yzpen_adapter.h"
#include "win_driver.h"

using namespace velqorn;

namespace {

// The stand-in's controls, by name.
struct SimControls {
    // Loaded by full path from the test executable's folder. If the load or any lookup fails, the
    // controls stay null and Ok reports it.
    HMODULE module = nullptr;
    // Given width, height and pressure maxima, the model name and two flags.
    // InfoFailureLeavesThePadUnconnected passes 0 as the last flag, and the info call then fails.
    void(__stdcall* setPad)(uint32_t, uint32_t, uint32_t, const char*, int32_t, int32_t) = nullptr;
    void(__stdcall* plug)(int32_t) = nullptr;
    // Takes packed nine-int32 reports and their count, and returns how many reached a data
    // callback: 0 once the adapter has unregistered it.
    int32_t(__stdcall* send)(const int32_t*, int32_t) = nullptr;
    // Counts the calls to the numbered entry point; the tests read 7 for registration, 3 for info
    // and 16 for resign.
    int32_t(__stdcall* callCount)(int32_t) = nullptr;

    SimControls() {
        module = LoadLibraryW((testing_win::ExecutableFolder() + L"\\YZPen.dll").c_str());
        if (!module) return;
        setPad = reinterpret_cast<decltype(setPad)>(GetProcAddress(module, "SimYz_SetPad"));
        plug = reinterpret_cast<decltype(plug)>(GetProcAddress(module, "SimYz_Plug"));
        send = reinterpret_cast<decltype(send)>(GetProcAddress(module, "SimYz_Send"));
        callCount =
            reinterpret_cast<decltype(callCount)>(GetProcAddress(module, "SimYz_CallCount"));
    }
    ~SimControls() {
        if (module) FreeLibrary(module);
    }
    // SetUp asserts this, so a missing DLL fails each test instead of calling through a null
    // pointer.
    bool Ok() const { return module && setPad && plug && send && callCount; }
};

// Converts one record per WM_SIGN_YZPEN wParam 0 and counts the device-change messages.
class YzWindow {
public:
    YzWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &YzWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"YzTestWindow";
        // A second YzWindow fails to register the class, but the class already exists, so
        // CreateWindowW below still succeeds.
        RegisterClassW(&wc);
        // HWND_MESSAGE makes a message-only window: it is never shown but still receives the
        // adapter's posts.
        hwnd_ = CreateWindowW(L"YzTestWindow", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
        // Set only after creation, so messages sent during CreateWindowW find no self and Proc
        // passes them to DefWindowProcW.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~YzWindow() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
    // Dispatches everything pending, then checks done, then sleeps until input arrives or 5 ms
    // pass. Returns false once ms milliseconds have gone by without done holding.
    bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
        const DWORD until = GetTickCount() + ms;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (done()) return true;
            // The signed difference survives the tick counter wrapping. For example, until 0x10
            // with the clock at 0xFFFFFFF0 gives +32, so the wait goes on.
            if (static_cast<int>(until - GetTickCount()) <= 0) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    YzPenAdapter* adapter = nullptr;
    std::vector<PenSample> samples;  // the records that converted to something
    int sampleMessages = 0;
    std::vector<LPARAM> changes;  // lParam of each wParam 100

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<YzWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == WM_SIGN_YZPEN) {
            // The device-change notice; lParam is 1 when a pad arrives and 0 when it is removed.
            if (wParam == 100) {
                self->changes.push_back(lParam);
            } else if (wParam == 0 && self->adapter) {
                // Counted even when PopSample yields nothing, so tests wait on messages rather
                // than samples. Six reports can give only four samples.
                ++self->sampleMessages;
                PenSample s;
                if (self->adapter->PopSample(s)) self->samples.push_back(s);
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
};

std::vector<int32_t> Pen(int32_t x, int32_t y, int32_t pressure, int32_t status = 1) {
    // Report type 0, with status at index 1 and x, y and pressure in the last three slots.
    return {0, status, 0, 0, 0, 0, x, y, pressure};
}
std::vector<int32_t> Key(int32_t code, int32_t state) {
    // Report type 1; the code is split into remainder and quotient by 4096. For example, code 8197
    // gives 5 at index 4 and 2 at index 5.
    return {1, 0, state, 0, code % 4096, code / 4096, 0, 0, 0};
}
// Concatenates reports into one buffer for send; the report count is passed separately.
std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> reports) {
    std::vector<int32_t> all;
    for (const auto& r : reports) all.insert(all.end(), r.begin(), r.end());
    return all;
}

class YzStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok()) << "the stand-in YZPen.dll beside the test";
        sim.plug(0);  // no pad; no adapter receives this
    }
    std::unique_ptr<YzPenAdapter> Make() {
        auto adapter = std::make_unique<YzPenAdapter>(YzPenAdapter::ProgramEnvironment());
        adapter->SetWindow(window.Handle());
        window.adapter = adapter.get();
        return adapter;
    }
    SimControls sim;
    YzWindow window;
};

TEST_F(YzStandInTest, PadWithScreenAttachesDrawsPressesKeysAndDetaches) {
    sim.setPad(1000, 500, 100, "YZ1560", 1, 1);
    // A baseline, so only this adapter's registration is counted and not calls left from earlier
    // tests.
    const int32_t registrations = sim.callCount(7);
    auto adapter = Make();
    ASSERT_TRUE(adapter->IsAvailable());
    EXPECT_EQ(sim.callCount(7), registrations + 1);
    adapter->TryConnect();
    EXPECT_FALSE(adapter->IsConnected());  // nothing attached yet

    sim.plug(1);  // the stand-in's device-change callback, on its own thread
    ASSERT_TRUE(window.PumpUntil([&] { return !window.changes.empty(); }));
    EXPECT_EQ(window.changes.back(), 1);
    EXPECT_TRUE(adapter->IsConnected());
    EXPECT_TRUE(adapter->HasScreen());
    EXPECT_FLOAT_EQ(adapter->AspectRatio(), 2.0f);

    adapter->SetCanvasArea({0.2f, 0.2f, 0.6f, 0.7f});
    PadRectF confirm = {0.8f, 0.9f, 0.9f, 1.0f};
    adapter->RegisterZones(window.Handle(), 1, &confirm);
    const std::vector<int32_t> reports = Join({
        Pen(400, 225, 50),    // canvas centre
        Pen(800, 350, 50),    // leaves the canvas: a lift
        Pen(850, 475, 20),    // pressed in the zone
        Pen(850, 475, 0),     // lifted there: key action 1 to the owner
        Key(3, 1), Key(3, 0)  // the pad's confirm key
    });
    ASSERT_EQ(sim.send(reports.data(), 6), 6);
    ASSERT_TRUE(window.PumpUntil([&] { return window.sampleMessages == 6; }));
    // The zone press (x 0.85, outside the canvas) and the key press yield nothing; the other four
    // reports convert.
    ASSERT_EQ(window.samples.size(), 4u);
    EXPECT_EQ(window.samples[0].state, kSampleDraw);
    EXPECT_NEAR(window.samples[0].x, 0.5f, 1e-5);
    EXPECT_NEAR(window.samples[0].y, 0.5f, 1e-5);
    EXPECT_NEAR(window.samples[0].pressure, 0.5f, 1e-6);
    EXPECT_EQ(window.samples[1].state, kSampleLifted);
    EXPECT_EQ(window.samples[2].state, kSampleKeyAlt);
    EXPECT_EQ(window.samples[2].keyAction, 1);
    EXPECT_EQ(window.samples[2].keyWindow, window.Handle());
    EXPECT_EQ(window.samples[3].state, kSampleKey);
    EXPECT_EQ(window.samples[3].keyAction, kKeyConfirm);

    sim.plug(0);
    ASSERT_TRUE(window.PumpUntil([&] { return window.changes.size() == 2; }));
    EXPECT_EQ(window.changes.back(), 0);
    EXPECT_FALSE(adapter->IsConnected());
    EXPECT_FALSE(adapter->HasScreen());
    // The data callback was unregistered: reports reach no one.
    EXPECT_EQ(sim.send(reports.data(), 1), 0);
    adapter->RequestResign();
    // At least one call, because the counter is not reset between tests.
    EXPECT_GE(sim.callCount(16), 1);
}

TEST_F(YzStandInTest, InfoFailureLeavesThePadUnconnected) {
    sim.setPad(1000, 500, 100, "YZ1560", 1, 0);
    auto adapter = Make();
    const int32_t infoCalls = sim.callCount(3);
    sim.plug(1);
    ASSERT_TRUE(window.PumpUntil([&] { return !window.changes.empty(); }));
    EXPECT_EQ(sim.callCount(3), infoCalls + 1);
    EXPECT_FALSE(adapter->IsConnected());
    // The window's own attempt fails the same way and does not make it poll again.
    adapter->TryConnect();
    EXPECT_FALSE(adapter->IsConnected());
    // Times out after 200 ms, because no second device-change message arrives.
    EXPECT_FALSE(window.PumpUntil([&] { return window.changes.size() > 1; }, 200));
}

TEST_F(YzStandInTest, PadWithoutScreenKeepsPadPositions) {
    // "YZ1160 Lite" is not one of the exact screen models, so the canvas area below is ignored.
    sim.setPad(2000, 1000, 1000, "YZ1160 Lite", 1, 1);
    sim.plug(1);  // attached before the program starts
    auto adapter = Make();
    adapter->TryConnect();
    ASSERT_TRUE(adapter->IsConnected());
    EXPECT_FALSE(adapter->HasScreen());
    adapter->SetCanvasArea({0.5f, 0.5f, 0.6f, 0.6f});
    const std::vector<int32_t> reports = Join({Pen(500, 250, 250), Pen(500, 250, 0)});
    ASSERT_EQ(sim.send(reports.data(), 2), 2);
    ASSERT_TRUE(window.PumpUntil([&] { return window.samples.size() == 2; }));
    EXPECT_EQ(window.samples[0].state, kSampleDraw);
    // Raw pad positions over the ranges: 500/2000 gives 0.25, 250/1000 gives 0.25, and pressure
    // 250/1000 gives 0.25.
    EXPECT_FLOAT_EQ(window.samples[0].x, 0.25f);
    EXPECT_FLOAT_EQ(window.samples[0].y, 0.25f);
    EXPECT_FLOAT_EQ(window.samples[0].pressure, 0.25f);
    EXPECT_FLOAT_EQ(window.samples[1].pressure, 0.0f);
}

}  // namespace
