// The signing window in this process, with the program's adapters over the stand-in CS06:
// what its commands do to the canvas that an outside driver cannot see.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <string>

#include "app/profile_store_win.h"
#include "signing/dlg_sign.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

class SigningWindowInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        CreateDirectoryW((work_ / L"pic").c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryW(work_.Path().c_str()));
        // A wave of 60 reports once the test lets the pad write, then the pen lifts.
        std::string scenario =
            "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06\" description=\"USB Input Device\" "
            "serial=\"IP-1\"\n"
            "device product=\"UGEE CS06\" serial=\"IP-1\" x=0..32000 y=0..20000 pressure=8191\n"
            "gate\npace ms=2\n"
            "pen status=1 x=6000 y=8000 pressure=3000\n"
            "pen status=2 x=6000 y=9000 pressure=5000 repeat=60 step=300\n"
            "pen status=3 x=24000 y=9000 pressure=0\n";
        ASSERT_TRUE(WriteFileBytes(work_ / L"pad.scenario", scenario));
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", (work_ / L"pad.scenario").c_str());
        CoInitialize(nullptr);
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
        SetCurrentDirectoryW(previous_.c_str());
        CoUninitialize();
    }

    // The stand-in libSign.dll's controls for tests in the program's process.
    template <typename Function>
    static Function SimExport(const char* name) {
        HMODULE sim = GetModuleHandleW(L"libSign.dll");
        return sim ? reinterpret_cast<Function>(
                         reinterpret_cast<void*>(GetProcAddress(sim, name)))
                   : nullptr;
    }
    bool PadFinished() {
        auto finished = SimExport<int32_t(__stdcall*)(int32_t)>("SimLibSign_WaitFinished");
        return finished != nullptr && finished(0) == 1;
    }
    // The person starts writing: the reports behind the scenario's gate go.
    bool LetPadWrite() {
        auto release = SimExport<void(__stdcall*)()>("SimLibSign_Release");
        if (release) release();
        return release != nullptr;
    }
    // How often the window asked the pad for its status (once on every poll while open).
    int32_t StatusPolls() {
        auto count = SimExport<int32_t(__stdcall*)(const char*)>("SimLibSign_CallCount");
        return count ? count("signGetDeviceStatus") : -1;
    }

    GdiplusSession gdiplus_;
    TempFolder work_;
    std::wstring previous_;
};

TEST_F(SigningWindowInProcess, CancelHidesTheWindowAndKeepsTheInkUntilTheNextShowing) {
    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(Pump(20000, [&] {
        return IsWindowVisible(window.Hwnd()) && window.canvas().HasCanvas();
    })) << "no canvas for the stand-in CS06";
    ASSERT_TRUE(LetPadWrite());
    ASSERT_TRUE(Pump(20000, [&] {
        return PadFinished() && window.canvas().inkBounds().Width() > 100;
    })) << "the stand-in CS06 did not draw";
    Pump(0, [] { return true; });  // the wake-up posted with the last report
    const InkBox drawn = window.canvas().inkBounds();

    window.CancelCommand();
    EXPECT_FALSE(IsWindowVisible(window.Hwnd()));
    // Polls and timers run on while hidden: three polls of the pad.
    const int32_t polls = StatusPolls();
    ASSERT_GE(polls, 0);
    EXPECT_TRUE(Pump(20000, [&] { return StatusPolls() >= polls + 3; }));
    EXPECT_FALSE(IsWindowVisible(window.Hwnd()));
    EXPECT_TRUE(window.canvas().HasCanvas());
    EXPECT_EQ(window.canvas().inkBounds(), drawn) << "cancel must keep the ink";

    // Showing the window again starts a new signature on a clean canvas.
    ShowWindow(window.Hwnd(), SW_SHOW);
    EXPECT_TRUE(Pump(5000, [&] { return window.canvas().inkBounds().Width() <= 0; }))
        << "the next showing clears the kept ink";
    window.Destroy();
}

}  // namespace
