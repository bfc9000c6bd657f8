// The settings dialog and its pages in this process, owned by a stand-in signing window
// that records every WM_SETTING_CHANGED it receives: what each page sends, and when.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "settings_ui/dlg_setting.h"
#include "settings_ui/settings_pages.h"
#include "scripted_dpi.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

using Sent = std::vector<std::pair<int, int>>;  // kind, value

// Runs the thread's messages until the queue is empty, posted chains included.
void Drain() {
    // Three passes, each emptying the queue including messages posted while it runs.
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The window procedure reaches the fixture's record only through this pointer. While it is null,
// messages are received but not recorded.
Sent* g_sent = nullptr;

LRESULT CALLBACK SigningStandIn(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // wParam is kept as the kind and lParam as the value, in the order the messages arrive.
    if (message == WM_SETTING_CHANGED && g_sent)
        g_sent->push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Builds the table ApplySettingValues takes, keyed by the setting names. The argument order
// differs from the key order.
SettingValues Values(int lang, int penSize, int penColor, int timeStamp, int quality, int type) {
    return {{L"lang", lang},         {L"pen_size", penSize},   {L"pen_clr", penColor},
            {L"time_stamp", timeStamp}, {L"fp_quality", quality}, {L"app_type", type}};
}

// The signature page's controls where its layout puts them at `dpi`.
void ExpectSignPageLaidOutAt(HWND page, int dpi) {
    // The expected layout depends on the page's client width, the dpi, the font height and the
    // time-stamp box's height. Each is measured here as the page sees it.
    RECT client;
    GetClientRect(page, &client);
    HDC dc = GetDC(page);
    // The page's own font must be selected before measuring, or tmHeight would describe the DC's
    // default font.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    ReleaseDC(page, dc);
    RECT check;
    GetClientRect(GetDlgItem(page, 1024), &check);
    const settings_ui::SignPageLayout want =
        settings_ui::LayoutSignPage(client.right, dpi, tm.tmHeight, check.bottom);
    auto placed = [&](int id) {
        RECT c;
        GetWindowRect(GetDlgItem(page, id), &c);
        // Mapping the rectangle's two corners turns screen coordinates into the page's client
        // coordinates, the space the layout works in.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&c), 2);
        return settings_ui::Box{c.left, c.top, c.right - c.left, c.bottom - c.top};
    };
    // On this page 1019 to 1023 are the width buttons and 1007 to 1018 the colour buttons. The
    // type page reuses 1019 for a radio.
    for (int j = 0; j < 5; ++j) EXPECT_EQ(placed(1019 + j), want.widthButtons[j]) << "width " << j;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(placed(1007 + i), want.colorButtons[i]) << "colour " << i;
    EXPECT_EQ(placed(1003), want.widthLabel);
    EXPECT_EQ(placed(1004), want.colorLabel);
    EXPECT_EQ(placed(1024), want.timeStamp);
}

// Each test gets a fresh dialog owned by a hidden popup of the recording class, with g_sent
// pointing at sent_ for the test's lifetime.
class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = SigningStandIn;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SigningStandIn";
        // The result is not checked, so later tests reuse the class registered by the first.
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, L"SigningStandIn", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner_, nullptr);
        // Set before Create, so reports sent while the dialog is built are recorded too.
        g_sent = &sent_;
        ASSERT_TRUE(dialog_.Create(owner_));
        ShowWindow(dialog_.Hwnd(), SW_SHOW);
        // Lets creation and showing finish before the test starts counting.
        Drain();
    }
    void TearDown() override {
        dialog_.Destroy();
        DestroyWindow(owner_);
        g_sent = nullptr;
    }

    // Applies values and forgets what they sent back.
    void ApplyAndForget(const SettingValues& values) {
        // Draining before the clear ensures posted reports from applying are dropped too, not left
        // to show up later.
        dialog_.ApplySettingValues(values);
        Drain();
        sent_.clear();
    }
    void Click(HWND page, int id) {
        // BM_CLICK presses the control as a user click would, so the page gets its normal
        // notification.
        SendMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0);
        Drain();
    }
    HWND Edit() { return GetDlgItem(dialog_.fingerprintPage().Hwnd(), 1010); }
    void Type(const wchar_t* keys) {
        // Each character goes through the edit's own handling with a repeat count of 1, so the
        // page sees the same change notifications typing would cause.
        for (const wchar_t* k = keys; *k; ++k) SendMessageW(Edit(), WM_CHAR, *k, 1);
        Drain();
    }
    void Paste(const std::wstring& text) {
        ASSERT_TRUE(OpenClipboard(owner_));
        EmptyClipboard();
        // The clipboard takes movable global memory holding the text with its terminating zero.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        SetClipboardData(CF_UNICODETEXT, memory);
        CloseClipboard();
        // The edit inserts the clipboard text in place of its selection.
        SendMessageW(Edit(), WM_PASTE, 0, 0);
        Drain();
    }
    void LeaveEdit() {
        // The box loses the focus as when the user moves on.
        SendMessageW(Edit(), WM_KILLFOCUS, 0, 0);
        Drain();
    }
    std::wstring EditText() { return ControlText(dialog_.fingerprintPage().Hwnd(), 1010); }

    HWND owner_ = nullptr;
    Sent sent_;
    CDlgSetting dialog_;
};

TEST_F(SettingsDialog, AppliedValuesSelectTheStoredButtonsAndReportThePenIndices) {
    struct Case {
        int penColor, penSize, quality;
        int shownColor, shownSize, shownQuality;
    } cases[] = {
        {5, 3, 75, 5, 3, 75},   {0, 0, 60, 0, 0, 60},    {11, 4, 99, 11, 4, 99},
        {12, 9, 0, 0, 0, 60},   {-1, -2, 150, 0, 0, 99}, {15, 5, 59, 0, 0, 60},
    };
    for (const Case& c : cases) {
        sent_.clear();
        dialog_.ApplySettingValues(Values(0, c.penSize, c.penColor, 1, c.quality, 0));
        Drain();
        // Applying reports quality, then colour, then width, with the shown rather than the stored
        // values. The applied time stamp and the zero language and type send nothing here.
        Sent expected = {{4, c.shownQuality}, {2, c.shownColor}, {1, c.shownSize}};
        EXPECT_EQ(sent_, expected) << "pen_clr " << c.penColor << " pen_size " << c.penSize;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(dialog_.signPage().colorButton(i).IsSelected(), i == c.shownColor);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(dialog_.signPage().widthButton(j).IsSelected(), j == c.shownSize);
        EXPECT_EQ(EditText(), std::to_wstring(c.shownQuality));
        // A stored time stamp of 1 leaves the box checked.
        EXPECT_EQ(IsDlgButtonChecked(dialog_.signPage().Hwnd(), 1024), BST_CHECKED);
    }
}

TEST_F(SettingsDialog, LanguagePageSendsOnlyAChangeFromTheStoredLanguage) {
    struct Case {
        int stored;
        std::vector<int> clicks;
        Sent sent;
        int checked;
    } cases[] = {
        {1, {1001}, {{0, 0}}, 1001},
        {0, {1001}, {}, 1001},
        {0, {1002}, {{0, 1}}, 1002},
        {1, {1002}, {}, 1002},
        {0, {1002, 1002, 1001}, {{0, 1}, {0, 0}}, 1001},
    };
    HWND page = dialog_.languagePage().Hwnd();
    for (const Case& c : cases) {
        ApplyAndForget(Values(c.stored, 0, 0, 0, 60, 0));
        EXPECT_EQ(IsDlgButtonChecked(page, c.stored == 1 ? 1002 : 1001), BST_CHECKED);
        for (int id : c.clicks) Click(page, id);
        EXPECT_EQ(sent_, c.sent) << "stored language " << c.stored;
        EXPECT_EQ(IsDlgButtonChecked(page, c.checked), BST_CHECKED);
    }
}

TEST_F(SettingsDialog, QualityBoxSendsOnlyTwoDigitValuesFrom60To99) {
    struct Case {
        std::function<void()> entry;
        Sent sent;
        std::wstring afterLeaving;
    } cases[] = {
        {[&] { Type(L"75"); }, {{4, 75}}, L"75"},
        {[&] { Type(L"50"); }, {}, L"80"},
        {[&] { Type(L"7"); }, {}, L"80"},
        {[&] { Type(L"759"); }, {{4, 75}}, L"75"},  // the third digit makes it invalid again
        {[&] { Paste(L"66"); }, {{4, 66}}, L"66"},
        {[&] { Paste(L"123"); }, {}, L"80"},
        {[&] { Paste(L"6a"); }, {}, L"80"},
        {[&] { Paste(L"59"); }, {}, L"80"},
    };
    for (const Case& c : cases) {
        ApplyAndForget(Values(0, 0, 0, 0, 80, 0));
        ASSERT_EQ(EditText(), L"80");
        // Selecting everything first makes the typed or pasted text replace 80 instead of joining
        // it.
        SendMessageW(Edit(), EM_SETSEL, 0, -1);
        c.entry();
        EXPECT_EQ(sent_, c.sent) << "entry leaving " << std::string(c.afterLeaving.begin(), c.afterLeaving.end());
        sent_.clear();
        LeaveEdit();
        EXPECT_EQ(EditText(), c.afterLeaving);
        EXPECT_TRUE(sent_.empty()) << "putting the taken value back sends nothing";
    }
}

TEST_F(SettingsDialog, TypePageSendsNothingBeforeValuesAndOnlyChangesAfter) {
    HWND page = dialog_.typePage().Hwnd();
    // Before any values are applied, clicks on the type radios report nothing.
    Click(page, 1019);
    Click(page, 1021);
    EXPECT_TRUE(sent_.empty()) << "no values applied yet";

    ApplyAndForget(Values(0, 0, 0, 0, 60, 0));
    EXPECT_EQ(IsDlgButtonChecked(page, 1017), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page, 1019), BST_UNCHECKED);
    // From stored 0 (1017): 1021 sends {6,1}, the repeat is swallowed, then 1019 sends {6,2} and
    // 1017 sends {6,0}. So 1017, 1021 and 1019 stand for 0, 1 and 2.
    Click(page, 1021);
    Click(page, 1021);
    Click(page, 1019);
    Click(page, 1017);
    EXPECT_EQ(sent_, (Sent{{6, 1}, {6, 2}, {6, 0}}));

    struct Case {
        int stored, checked;
    } cases[] = {{1, 1021}, {2, 1019}, {0, 1017}};
    for (const Case& c : cases) {
        ApplyAndForget(Values(0, 0, 0, 0, 60, c.stored));
        // Each stored type checks exactly its own radio and clears the other two.
        for (int id : {1017, 1021, 1019})
            EXPECT_EQ(IsDlgButtonChecked(page, id) == BST_CHECKED, id == c.checked) << c.stored;
    }
}

TEST_F(SettingsDialog, PenButtonsAndTimeStampSendTheirIndexAndState) {
    ApplyAndForget(Values(0, 0, 0, 0, 60, 0));
    HWND page = dialog_.signPage().Hwnd();
    // Clicking an already selected colour or width sends nothing. The time stamp starts unchecked,
    // so its two clicks send 1 and then 0.
    Click(page, 1007 + 3);
    Click(page, 1007 + 3);  // already selected: swallowed
    Click(page, 1007 + 11);
    Click(page, 1019 + 3);
    Click(page, 1019 + 3);
    Click(page, 1024);
    Click(page, 1024);
    EXPECT_EQ(sent_, (Sent{{2, 3}, {2, 11}, {1, 3}, {5, 1}, {5, 0}}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dialog_.signPage().colorButton(i).IsSelected(), i == 11) << "colour " << i;
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(dialog_.signPage().widthButton(j).IsSelected(), j == 3) << "width " << j;
}

TEST_F(SettingsDialog, TextsReplaceCaptionTabsAndLabelsAndKeepTheSelectedTab) {
    EXPECT_EQ(WindowText(dialog_.Hwnd()), L"Dialog");
    // Tab 2 is selected before the texts change, to show that replacing the tab labels keeps the
    // selection.
    dialog_.SelectTab(2);
    TextTable english = {
        {L"opt_setting", L"Settings"}, {L"opt_lang", L"Language"}, {L"opt_hr", L"Pen"},
        {L"opt_fp", L"Fingerprint"}, {L"opt_other", L"Signature type"},
        {L"opt_lang0", L""}, {L"opt_lang1", L"English"}, {L"opt_pen_size", L"Pen width"},
        {L"opt_pen_clr", L"Pen colour"}, {L"opt_time_stamp", L"Time stamp"},
        {L"opt_fp_quality", L"Quality"}, {L"opt_sign", L"Signature"},
        {L"opt_sign_fp", L"Signature & fingerprint"}};
    dialog_.ApplySettingTexts(english);
    Drain();
    EXPECT_EQ(WindowText(dialog_.Hwnd()), L"Settings");
    const wchar_t* tabs[4] = {L"Language", L"Pen", L"Fingerprint", L"Signature type"};
    // ASSERT stops the loop below from reading tabs that do not exist.
    ASSERT_EQ(TabCtrl_GetItemCount(dialog_.tabs()), 4);
    for (int i = 0; i < 4; ++i) {
        wchar_t buffer[64] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = buffer;
        item.cchTextMax = 64;
        // Copies at most 64 characters of the tab's label into the buffer.
        SendMessageW(dialog_.tabs(), TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(buffer, tabs[i]);
    }
    EXPECT_EQ(dialog_.selectedTab(), 2);
    EXPECT_TRUE(IsWindowVisible(dialog_.fingerprintPage().Hwnd()));
    EXPECT_FALSE(IsWindowVisible(dialog_.languagePage().Hwnd()));

    HWND lang = dialog_.languagePage().Hwnd();
    EXPECT_EQ(ControlText(lang, 1001), L"简体中文") << "an empty text leaves the radio as it was";
    EXPECT_EQ(ControlText(lang, 1002), L"English");
    EXPECT_EQ(ControlText(dialog_.signPage().Hwnd(), 1003), L"Pen width");
    EXPECT_EQ(ControlText(dialog_.signPage().Hwnd(), 1004), L"Pen colour");
    EXPECT_EQ(ControlText(dialog_.signPage().Hwnd(), 1024), L"Time stamp");
    EXPECT_EQ(ControlText(dialog_.fingerprintPage().Hwnd(), 1008), L"Quality");
    EXPECT_EQ(ControlText(dialog_.typePage().Hwnd(), 1017), L"Signature");
    EXPECT_EQ(ControlText(dialog_.typePage().Hwnd(), 1021), L"Fingerprint");
    // A button shows '&' itself, so its text carries it doubled.
    EXPECT_EQ(ControlText(dialog_.typePage().Hwnd(), 1019), L"Signature && fingerprint");

    // Labels show a translated text's '&' as it stands, not as an underline of what follows.
    TextTable ampersands = english;
    ampersands[L"opt_pen_size"] = L"Width & dots";
    ampersands[L"opt_pen_clr"] = L"Colour & ink";
    ampersands[L"opt_fp_quality"] = L"Quality & score";
    dialog_.ApplySettingTexts(ampersands);
    struct Label {
        HWND page;
        int id;
        const wchar_t* text;
    } labels[] = {{dialog_.signPage().Hwnd(), 1003, L"Width & dots"},
                  {dialog_.signPage().Hwnd(), 1004, L"Colour & ink"},
                  {dialog_.fingerprintPage().Hwnd(), 1008, L"Quality & score"}};
    for (const Label& l : labels) {
        EXPECT_EQ(ControlText(l.page, l.id), l.text);
        // SS_NOPREFIX is what keeps a label's '&' visible instead of turning it into an underline.
        EXPECT_NE(GetWindowLongW(GetDlgItem(l.page, l.id), GWL_STYLE) & SS_NOPREFIX, 0)
            << "label " << l.id;
    }
}

TEST_F(SettingsDialog, ChangingTheTabShowsOnlyItsPage) {
    CSettingsPage* pages[4] = {&dialog_.languagePage(), &dialog_.signPage(),
                               &dialog_.fingerprintPage(), &dialog_.typePage()};
    EXPECT_EQ(dialog_.selectedTab(), 0);
    // Starting from tab 0, each step moves to another tab, and every page's visibility is checked
    // after each move.
    for (int tab : {1, 3, 2, 0}) {
        SendMessageW(dialog_.tabs(), TCM_SETCURFOCUS, tab, 0);  // as a click on the tab
        Drain();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(IsWindowVisible(pages[i]->Hwnd()) != FALSE, i == tab) << "tab " << tab;
    }
}

TEST_F(SettingsDialog, PagesFillTheTabDisplayAreaAndTheSignaturePageIsLaidOut) {
    RECT display;
    GetClientRect(dialog_.tabs(), &display);
    // With FALSE, TabCtrl_AdjustRect shrinks the control's rectangle to its display area, in the
    // tab control's client coordinates.
    TabCtrl_AdjustRect(dialog_.tabs(), FALSE, &display);
    HWND page = dialog_.signPage().Hwnd();
    RECT r;
    GetWindowRect(page, &r);
    // The page's screen rectangle is mapped into the same coordinates before the edges are
    // compared.
    MapWindowPoints(nullptr, dialog_.tabs(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, display.left);
    EXPECT_EQ(r.top, display.top);
    EXPECT_EQ(r.right, display.right);
    EXPECT_EQ(r.bottom, display.bottom);

    ExpectSignPageLaidOutAt(page, WindowDpi(page));
}

// The signature page on a monitor of another scale than the system's: its buttons and dots
// are sized for the page's own dpi, next to the labels and font the dialog manager scaled.
TEST_F(SettingsDialog, SignaturePageLaysOutAtItsOwnDpiNotTheSystems) {
    HWND page = dialog_.signPage().Hwnd();
    struct Case {
        const char* trigger;
        UINT message;
        int dpi;
    } cases[] = {
        {"a change of dpi", kWmDpiChangedAfterParent, 120},
        {"a change of size", WM_SIZE, 144},
        {"a change of dpi", kWmDpiChangedAfterParent, 96},
    };
    for (const Case& c : cases) {
        // A fresh ScriptedDpi per case, with the page's dpi set before the message that makes it
        // lay out again.
        ScriptedDpi monitor;
        monitor.contextDpi = 96;  // the system's
        monitor.windowDpi[page] = c.dpi;
        RECT client;
        GetClientRect(page, &client);
        // The lParam carries the current client size, as a real WM_SIZE would.
        SendMessageW(page, c.message, 0, MAKELPARAM(client.right, client.bottom));
        SCOPED_TRACE(std::string(c.trigger) + " to " + std::to_string(c.dpi));
        ExpectSignPageLaidOutAt(page, c.dpi);
        // The layout is asked with zero font and check heights, so the test expects the fifth
        // width button's dot radius to depend only on width and dpi.
        EXPECT_EQ(settings_ui::LayoutSignPage(client.right, c.dpi, 0, 0).dotRadius[4],
                  dialog_.signPage().widthButton(4).DotRadius());
    }
}

// The thread's messages as the program's message loops take them: a modeless dialog's keys
// go through the dialog layer's routing first.
void DrainRouted() {
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A message the modeless dialog routing takes is not translated or dispatched again.
            if (ui::Dialog::RouteToModelessDialog(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// A key typed into the control that has the keyboard focus, as the message loop receives it.
void TypeKey(WPARAM vk) {
    HWND focus = GetFocus();
    // The scan code goes in bits 16 to 23 and the repeat count is 1. The key-up also sets bits 30
    // and 31, the previous-state and transition flags Windows gives a release.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC)) << 16;
    // Posted, not sent, so the keys pass through the routing in DrainRouted as a real key press
    // would.
    PostMessageW(focus, WM_KEYDOWN, vk, 1 | scan);
    PostMessageW(focus, WM_KEYUP, vk, 1 | scan | (1u << 30) | (1u << 31));
    DrainRouted();
}

TEST_F(SettingsDialog, EnterAndEscapeTypedIntoAPageDoNothing) {
    // Non-default values, so a key that reset a control would show up as a change.
    ApplyAndForget(Values(0, 1, 2, 0, 75, 2));
    CSettingsPage* pages[4] = {&dialog_.languagePage(), &dialog_.signPage(),
                               &dialog_.fingerprintPage(), &dialog_.typePage()};
    struct Case {
        int tab, control;
    } cases[] = {
        {0, 1001}, {0, 1002},                          // the language radios
        {1, 1019 + 1}, {1, 1007 + 2}, {1, 1024},       // a width, a colour, the time stamp
        {2, 1010},                                     // the quality box
        {3, 1017}, {3, 1021}, {3, 1019},               // the signature-type radios
    };
    for (const Case& c : cases) {
        HWND page = pages[c.tab]->Hwnd();
        HWND control = GetDlgItem(page, c.control);
        dialog_.SelectTab(c.tab);
        SetFocus(control);
        ASSERT_EQ(GetFocus(), control) << "page " << c.tab << ", control " << c.control;
        // An automatic radio button that takes the focus may check itself (and the page
        // reports that choice); only what the keys do counts here.
        DrainRouted();
        sent_.clear();
        std::vector<std::wstring> texts = ChildTexts(page);
        std::vector<LRESULT> states;
        // Records BM_GETCHECK for every child of the page; only before and after are compared,
        // whatever a non-button answers.
        for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            states.push_back(SendMessageW(child, BM_GETCHECK, 0, 0));

        for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
            // Both keys are typed into the same control in each case.
            TypeKey(key);
            EXPECT_TRUE(IsWindowVisible(dialog_.Hwnd()))
                << (key == VK_RETURN ? "Enter" : "Escape") << " in page " << c.tab
                << ", control " << c.control << " hid the dialog";
        }
        EXPECT_TRUE(IsWindowVisible(page)) << "page " << c.tab;
        EXPECT_EQ(GetFocus(), control) << "page " << c.tab << ", control " << c.control;
        EXPECT_TRUE(sent_.empty()) << "page " << c.tab << ", control " << c.control;
        EXPECT_EQ(ChildTexts(page), texts) << "page " << c.tab << ", control " << c.control;
        std::vector<LRESULT> after;
        for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            after.push_back(SendMessageW(child, BM_GETCHECK, 0, 0));
        EXPECT_EQ(after, states) << "page " << c.tab << ", control " << c.control;
        sent_.clear();
        // Shows the dialog again, so one case hiding it does not break the next.
        ShowWindow(dialog_.Hwnd(), SW_SHOW);
    }
}

TEST_F(SettingsDialog, EnterEscapeAndTheCloseBoxOfTheDialogHideIt) {
    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Escape on the tabs", [] { TypeKey(VK_ESCAPE); }},
        {"Enter on the tabs", [] { TypeKey(VK_RETURN); }},
        {"the close box", [&] { SendMessageW(dialog_.Hwnd(), WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        ShowWindow(dialog_.Hwnd(), SW_SHOW);
        // Here the focus is on the tabs themselves, not on a page control, and Enter or Escape
        // should hide the dialog.
        SetFocus(dialog_.tabs());
        ASSERT_EQ(GetFocus(), dialog_.tabs()) << c.name;
        c.act();
        // Runs anything the action posted before visibility is checked.
        DrainRouted();
        EXPECT_FALSE(IsWindowVisible(dialog_.Hwnd())) << c.name;
        // Hiding must not destroy the window: the handle stays valid for the next case, which
        // shows it again.
        EXPECT_TRUE(IsWindow(dialog_.Hwnd())) << c.name << ": the dialog lives on, hidden";
    }
}

}  // namespace
