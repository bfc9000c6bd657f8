// The signing window in this process, with the program's adapters over the stand-in CS06:
// what its commands do to the canvas that an outside driver cannot see.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "app/profile_store_win.h"
#include "signing/dlg_sign.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// What the window asked of the notification area, in order.
struct NotifyIconRecord {
    DWORD message;
    NOTIFYICONDATAW data;
};
std::vector<NotifyIconRecord> g_notifyCalls;
BOOL WINAPI RecordNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
    g_notifyCalls.push_back({message, *data});
    return TRUE;
}
// The window's tray icon calls come here for the object's lifetime.
class RecordedTray {
public:
    RecordedTray() {
        g_notifyCalls.clear();
        SetNotifyIconCall(RecordNotifyIcon);
    }
    ~RecordedTray() { SetNotifyIconCall(nullptr); }
};

using MenuItems = std::vector<std::pair<UINT, std::wstring>>;
MenuItems g_openMenu;
bool g_menuSeen = false;
// A thread timer's call while a popup menu of this thread runs its loop: reads the open
// menu's items and closes it.
void CALLBACK ReadAndCloseOpenMenu(HWND, UINT, UINT_PTR, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (g_menuSeen || !popup || !IsWindowVisible(popup)) return;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    if (!menu) return;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
        g_openMenu.emplace_back(GetMenuItemID(menu, i), text);
    }
    g_menuSeen = true;
    EndMenu();
}
// The menu a right click on the window's tray icon opens, as it was shown.
MenuItems TrayMenuOf(HWND window) {
    g_openMenu.clear();
    g_menuSeen = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, ReadAndCloseOpenMenu);
    SendMessageW(window, 0x4C9, 0, WM_RBUTTONDOWN);  // returns once the menu has closed
    KillTimer(nullptr, timer);
    Pump(0, [] { return true; });
    EXPECT_TRUE(g_menuSeen) << "no menu opened";
    return g_openMenu;
}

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

// The notification-area icon: added at initialisation with its tip and callback message; the
// right click's menu in the current language, rebuilt when the language changes; the icon
// removed when the window goes.
TEST_F(SigningWindowInProcess, TrayIconWithItsTipAndAMenuInTheCurrentLanguage) {
    ASSERT_TRUE(WriteUtf16File(work_ / L"cfg\\vq_sign.ini",
                               L"[lang_en]\r\nopt_sign=Sign\r\nopt_fp=Fingerprint\r\n"
                               L"opt_setting=Settings\r\nopt_btn_exit=Exit\r\n"));
    RecordedTray tray;
    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    ASSERT_TRUE(window.Create(nullptr));
    const HWND hwnd = window.Hwnd();

    ASSERT_EQ(g_notifyCalls.size(), 1u);
    const NotifyIconRecord added = g_notifyCalls[0];
    EXPECT_EQ(added.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(added.data.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(added.data.hWnd, hwnd);
    EXPECT_EQ(added.data.uID, 1u);
    EXPECT_EQ(added.data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(added.data.uCallbackMessage, 0x4C9u);
    EXPECT_NE(added.data.hIcon, nullptr);
    EXPECT_EQ(added.data.hIcon, reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0)));
    EXPECT_EQ(std::wstring(added.data.szTip), L"Velqorn Office Signature");

    const MenuItems chinese = {{3026, L"签名"}, {3027, L"指纹"}, {3028, L"设置"}, {IDCANCEL, L"退出"}};
    const MenuItems english = {{3026, L"Sign"}, {3027, L"Fingerprint"}, {3028, L"Settings"},
                               {IDCANCEL, L"Exit"}};
    EXPECT_EQ(TrayMenuOf(hwnd), chinese);
    SendMessageW(hwnd, WM_SETTING_CHANGED, 0, 1);  // the settings dialog: English
    EXPECT_EQ(TrayMenuOf(hwnd), english);
    SendMessageW(hwnd, WM_SETTING_CHANGED, 0, 0);
    EXPECT_EQ(TrayMenuOf(hwnd), chinese);
    EXPECT_EQ(g_notifyCalls.size(), 1u) << "the icon was touched by a language change";

    window.Destroy();
    ASSERT_EQ(g_notifyCalls.size(), 2u);
    EXPECT_EQ(g_notifyCalls[1].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(g_notifyCalls[1].data.hWnd, hwnd);
    EXPECT_EQ(g_notifyCalls[1].data.uID, 1u);
}

}  // namespace
