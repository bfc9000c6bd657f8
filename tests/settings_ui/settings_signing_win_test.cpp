// The settings dialog inside the real signing window (in this process, no pad attached):
// every page's change reaches the window, which writes the settings file and applies it.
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

// English section appended to every settings file, so switching the language to 1 has these texts
// to show.
const wchar_t kEnglish[] =
    L"[lang_en]\r\nopt_setting=Settings\r\nopt_lang=Language\r\nopt_btn_ok=Confirm\r\n"
    L"opt_btn_clear=Clear\r\nopt_pen_size=Pen width\r\n";

// Each test runs with a fresh temporary folder as the current directory, holding cfg and pic
// subfolders. SIGVANE_LIBSIGN_SCENARIO points at a scenario file that attaches no pad.
class SettingsInSigningWindow : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t previous[MAX_PATH];
        // Kept so TearDown can leave the temporary folder before work_ is destroyed.
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        CreateDirectoryW((work_ / L"pic").c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryW(work_.Path().c_str()));
        ASSERT_TRUE(WriteFileBytes(work_ / L"pad.scenario", "# no pad attached\n"));
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", (work_ / L"pad.scenario").c_str());
        // Paired with CoUninitialize in TearDown.
        CoInitialize(nullptr);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
        SetCurrentDirectoryW(previous_.c_str());
        CoUninitialize();
    }

    // Every file gets kEnglish after the test's own sections, so the tests only write the keys
    // they care about.
    void WriteSettings(const std::wstring& settings) {
        ASSERT_TRUE(WriteUtf16File(Ini(), settings + kEnglish));
    }
    std::wstring Ini() { return work_ / L"cfg\\vq_sign.ini"; }
    // A missing key reads as -999, so it cannot be mistaken for a stored 0.
    int Stored(const wchar_t* section, const wchar_t* key) {
        return static_cast<int>(GetPrivateProfileIntW(section, key, -999, Ini().c_str()));
    }

    GdiplusSession gdiplus_;
    TempFolder work_;
    std::wstring previous_;
};

// Stored colour indices outside 0..11 and sizes outside 0..4 are shown as 0. At start the window
// reports the shown pen to its record and writes the shown indices back. For example, 15/9 becomes
// 0/0 with a black 1.0 pen, while 5/3 stays and gives width 16.
TEST_F(SettingsInSigningWindow, StoredPenIndicesAreShownAndReportedBackAtStart) {
    struct Case {
        int storedColor, storedSize;
        int color, size;
        COLORREF pen;
        float width;
    } cases[] = {
        {15, 9, 0, 0, 0x000000, 1.0f},
        {5, 3, 5, 3, 0x2880FA, 16.0f},
        {-2, -1, 0, 0, 0x000000, 1.0f},
        {11, 4, 11, 4, 0xC8AFFF, 21.0f},
    };
    for (const Case& c : cases) {
        WriteSettings(L"[sign]\r\npen_clr=" + std::to_wstring(c.storedColor) + L"\r\npen_size=" +
                      std::to_wstring(c.storedSize) + L"\r\n");
        PrivateProfileStore store;
        CDlgSign window(store, CreateProgramDevices());
        ASSERT_TRUE(window.Create(nullptr));
        const SettingsRecord& record = window.settings().record;
        // The record is waited for, not read at once, because the pen values are expected to
        // arrive through the window's messages after Create.
        EXPECT_TRUE(Pump(5000, [&] { return record.penWidth == c.width && record.penColor == c.pen; }))
            << "stored " << c.storedColor << "/" << c.storedSize << ": pen width " << record.penWidth
            << ", colour " << record.penColor;
        EXPECT_EQ(Stored(L"sign", L"pen_clr"), c.color);
        EXPECT_EQ(Stored(L"sign", L"pen_size"), c.size);
        EXPECT_EQ(Stored(L"fingerprint", L"fp_quality"), 60) << "a missing quality shows as 60";
        EXPECT_FALSE(IsWindowVisible(window.settingsDialog().Hwnd())) << "created hidden";
        window.Destroy();
    }
}

// Steps run in order against one window. Each one clicks or types in a page, waits until the
// window's record and texts reflect it, then reads the key back from the file. The last step
// returns to Chinese, so the language change is checked in both directions.
TEST_F(SettingsInSigningWindow, EachPageChangeIsStoredAndApplied) {
    WriteSettings(L"[lang]\r\nlang=0\r\n[fingerprint]\r\nfp_quality=80\r\n");
    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    ASSERT_TRUE(window.Create(nullptr));
    CDlgSetting& dialog = window.settingsDialog();
    const SettingsRecord& record = window.settings().record;
    ASSERT_TRUE(Pump(5000, [&] { return record.penWidth == 1.0f && record.fpQuality == 80; }));
    // With lang=0 the dialog title and the window's button 201 show the Chinese texts rather than
    // the English section.
    EXPECT_EQ(WindowText(dialog.Hwnd()), L"设置");
    EXPECT_EQ(ControlText(window.Hwnd(), 201), L"确认");

    auto click = [](HWND page, int id) { SendMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0); };
    struct Step {
        const char* what;
        std::function<void()> act;
        const wchar_t* section;
        const wchar_t* key;
        int stored;
        std::function<bool()> applied;
    } steps[] = {
        {"English", [&] { click(dialog.languagePage().Hwnd(), 1002); }, L"lang", L"lang", 1,
         [&] {
             return record.language == 1 && ControlText(window.Hwnd(), 201) == L"Confirm" &&
                    WindowText(dialog.Hwnd()) == L"Settings" &&
                    ControlText(dialog.signPage().Hwnd(), 1003) == L"Pen width";
         }},
        {"colour 5", [&] { click(dialog.signPage().Hwnd(), 1007 + 5); }, L"sign", L"pen_clr", 5,
         [&] { return record.penColorIndex == 5 && record.penColor == 0x2880FA; }},
        {"width 3", [&] { click(dialog.signPage().Hwnd(), 1019 + 3); }, L"sign", L"pen_size", 3,
         [&] { return record.penSize == 3 && record.penWidth == 16.0f; }},
        {"time stamp", [&] { click(dialog.signPage().Hwnd(), 1024); }, L"sign", L"time_stamp", 1,
         [&] { return record.timeStamp; }},
        {"quality 75",
         [&] {
             // Selecting all first makes the typed characters replace the stored 80. After '7' the
             // text is one digit and is refused, so only "75" reaches the file.
             HWND edit = GetDlgItem(dialog.fingerprintPage().Hwnd(), 1010);
             SendMessageW(edit, EM_SETSEL, 0, -1);
             SendMessageW(edit, WM_CHAR, L'7', 1);
             SendMessageW(edit, WM_CHAR, L'5', 1);
         },
         L"fingerprint", L"fp_quality", 75, [&] { return record.fpQuality == 75; }},
        {"signature and fingerprint", [&] { click(dialog.typePage().Hwnd(), 1019); }, L"other",
         L"app_type", 2,
         [&] {
             // The type radio 1019 stands for type 2, which also turns on the fingerprint and
             // enables control 1016 of the signing window.
             return record.appType == 2 && record.fingerprintEnabled &&
                    IsWindowEnabled(GetDlgItem(window.Hwnd(), 1016));
         }},
        {"Chinese again", [&] { click(dialog.languagePage().Hwnd(), 1001); }, L"lang", L"lang", 0,
         [&] {
             return record.language == 0 && ControlText(window.Hwnd(), 201) == L"确认" &&
                    WindowText(dialog.Hwnd()) == L"设置";
         }},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(Pump(5000, step.applied)) << step.what << " was not applied";
        EXPECT_EQ(Stored(step.section, step.key), step.stored) << step.what;
    }
    // The window's value map must agree with the file after all the steps.
    EXPECT_EQ(window.settings().values.at(L"pen_clr"), 5);
    EXPECT_EQ(window.settings().values.at(L"fp_quality"), 75);
    window.Destroy();
}

// When the left edge is 10 or less, the dialog is moved 600 right. When the top is 10 or less, it
// is moved 400 down. Each axis is handled on its own, so (11, 11) stays put.
TEST_F(SettingsInSigningWindow, TheTitleBarButtonShowsTheDialogAwayFromTheScreenCorner) {
    WriteSettings(L"");
    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    ASSERT_TRUE(window.Create(nullptr));
    HWND dialog = window.settingsDialog().Hwnd();
    struct Case {
        POINT at, shown;
    } cases[] = {{{0, 0}, {600, 400}}, {{10, 200}, {610, 200}}, {{300, 10}, {300, 410}},
                 {{11, 11}, {11, 11}}};
    for (const Case& c : cases) {
        // Hidden and moved before each showing, so each case starts from its own position.
        ShowWindow(dialog, SW_HIDE);
        SetWindowPos(dialog, nullptr, c.at.x, c.at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PostCommand(window.Hwnd(), 1018);
        EXPECT_TRUE(Pump(3000, [&] { return IsWindowVisible(dialog) != FALSE; }));
        RECT r;
        GetWindowRect(dialog, &r);
        EXPECT_EQ(r.left, c.shown.x) << "from " << c.at.x << "," << c.at.y;
        EXPECT_EQ(r.top, c.shown.y) << "from " << c.at.x << "," << c.at.y;
    }
    // The close box hides it; the window keeps it for the next showing.
    SendMessageW(dialog, WM_CLOSE, 0, 0);  // the dialog posts itself its cancel command
    // Closing only hides the dialog: the same handle survives, and it goes away with the signing
    // window.
    EXPECT_TRUE(Pump(3000, [&] { return !IsWindowVisible(dialog); }));
    EXPECT_EQ(window.settingsDialog().Hwnd(), dialog);
    window.Destroy();
    EXPECT_FALSE(IsWindow(dialog));
}

// The signing window runs modally, as in the program; its loop hands the keys of the shown
// settings dialog to that dialog. The steps run from a thread timer inside that loop; a timer
// comes only once the keys posted before it have been handled.
struct KeyRoutingRun {
    // Set before DoModal; the callback reads the window through it.
    CDlgSign* window = nullptr;
    int step = 0;
    // Start tick for the 15-second limit checked on every step.
    DWORD started = 0;
    // Stays -1 when step 2 is never reached.
    int focusAfterTab = -1;  // control id, 0 for a window that is no control
    bool shownAfterPageKeys = false;
    bool timedOut = false;
};
// Global because a thread timer callback receives no user pointer; it is set only while DoModal
// runs.
KeyRoutingRun* g_keyRun = nullptr;

// Posted rather than sent, so the keys pass through the modal loop that routes them. The key-up
// lParam sets the previous-state and transition bits.
void PostKey(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// Called every 50 ms inside the modal loop. A step that finds its condition unmet breaks without
// advancing and retries on the next tick.
void CALLBACK KeyRoutingStep(HWND, UINT, UINT_PTR, DWORD) {
    KeyRoutingRun& run = *g_keyRun;
    CDlgSign& window = *run.window;
    HWND signing = window.Hwnd();
    // No handle yet before the window exists inside DoModal.
    if (!signing) return;
    HWND dialog = window.settingsDialog().Hwnd();
    HWND tabs = window.settingsDialog().tabs();
    // Unsigned subtraction stays correct across a tick-count wrap.
    if (GetTickCount() - run.started > 15000) {
        run.timedOut = true;
        PostCommand(signing, IDCANCEL);
        return;
    }
    switch (run.step) {
    case 0:  // the title-bar button shows the dialog
        PostCommand(signing, 1018);
        run.step = 1;
        break;
    case 1:  // Tab from the tab control into the language page
        if (!IsWindowVisible(dialog)) break;
        SetFocus(tabs);
        // Focus can fail to move before the dialog is active, so the step retries.
        if (GetFocus() != tabs) break;
        PostKey(GetFocus(), VK_TAB);
        run.step = 2;
        break;
    case 2:  // Enter and Escape typed into the page
        // Waits until Tab has actually moved focus off the tabs.
        if (GetFocus() == tabs) break;
        run.focusAfterTab = IsChild(window.settingsDialog().languagePage().Hwnd(), GetFocus())
                                ? GetDlgCtrlID(GetFocus())
                                : 0;
        PostKey(GetFocus(), VK_RETURN);
        PostKey(GetFocus(), VK_ESCAPE);
        run.step = 3;
        break;
    case 3:  // ... did nothing; Escape on the tabs hides the dialog
        // This tick runs only after Enter and Escape were handled, so the dialog must still be
        // visible.
        run.shownAfterPageKeys = IsWindowVisible(dialog) != FALSE;
        SetFocus(tabs);
        PostKey(tabs, VK_ESCAPE);
        run.step = 4;
        break;
    case 4:
        if (IsWindowVisible(dialog)) break;
        run.step = 5;
        // Ends DoModal with IDCANCEL, the result the test expects.
        PostCommand(signing, IDCANCEL);  // the program's own exit
        break;
    default:
        break;
    }
}

TEST_F(SettingsInSigningWindow, KeysInAPageDoNothingAndEscapeOnTheTabsHidesTheDialogOnly) {
    WriteSettings(L"[lang]\r\nlang=0\r\n");
    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    KeyRoutingRun run;
    run.window = &window;
    run.started = GetTickCount();
    g_keyRun = &run;
    // A thread timer, because it has no window, fires only while this thread pumps messages, which
    // it does inside DoModal.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, KeyRoutingStep);
    ASSERT_NE(timer, 0u);
    INT_PTR result = window.DoModal(nullptr, /*show=*/false);
    KillTimer(nullptr, timer);
    g_keyRun = nullptr;

    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(run.timedOut) << "stopped at step " << run.step;
    EXPECT_EQ(run.step, 5) << "the program ended at step " << run.step;
    EXPECT_EQ(run.focusAfterTab, 1001) << "Tab did not reach the language page's first radio";
    EXPECT_TRUE(run.shownAfterPageKeys) << "Enter or Escape in the page hid the dialog";
    // The keys in the language page changed neither the shown page's choice nor the stored
    // language.
    EXPECT_EQ(Stored(L"lang", L"lang"), 0);
}

}  // namespace
