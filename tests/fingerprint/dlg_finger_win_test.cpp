// The fingerprint dialog in this process over the stand-in scanner libraries (ZAZAPIt.dll,
// Ridgal.dll and Ridgeon.dll over its simulated scanner), owned by a window of the test's
// own that records what the dialog hands it.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "fingerprint/dlg_finger.h"
#include "fingerprint/fingerprint_host_win.h"
#include "fpscan_sim.h"
#include "scripted_dpi.h"
#include "signing/window_layout_win.h"
#include "win_driver.h"

using namespace fingerprint;
using namespace testing_win;

namespace {

const TextTable kTexts = {
    {L"sts_cap_ing", L"Capturing"},
    {L"sts_cap_success", L"Captured"},
    {L"sts_fpcap_dev_not_found", L"No scanner"},
    {L"sts_fpcap_func_failed", L"Capture failed"},
    {L"sts_fpcap_first", L"Finger first"},
    {L"opt_btn_recap", L"Again"},
    {L"opt_btn_cancel", L"Close"},
    {L"opt_btn_ok", L"OK"},
};

// The same texts worded otherwise, as after a change of language.
const TextTable kOtherTexts = {
    {L"sts_cap_ing", L"Taking"},
    {L"sts_cap_success", L"Taken"},
    {L"sts_fpcap_dev_not_found", L"Scanner missing"},
    {L"sts_fpcap_func_failed", L"Taking failed"},
    {L"sts_fpcap_first", L"Finger, please"},
    {L"opt_btn_recap", L"Retake"},
    {L"opt_btn_cancel", L"Leave"},
    {L"opt_btn_ok", L"Take"},
};

// While the file the simulated scanner bus is told of exists, every exchange with its drive
// waits (a read under way hangs); the bus says so with the file's ".waiting" twin.
std::wstring RidgeonHangFile() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"sigvane-ridgeon-hang-" + std::to_wstring(GetCurrentProcessId());
}

// Runs `call` on this thread; should it not have returned after 20 s, another thread lets
// the hanging scanner call return (`release`), so that the test fails instead of hanging.
// Answers how long the call took.
DWORD TimedDespiteTheHang(const std::function<void()>& call, const std::function<void()>& release) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) release();
    });
    const DWORD start = GetTickCount();
    call();
    const DWORD spent = GetTickCount() - start;
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    return spent;
}
// Looks for the notice box from a timer that runs inside the box's own modal loop.
struct NoticeWatch {
    HWND dialog;
    HWND* seen;
    bool* owned;
    bool* disabled;

    static NoticeWatch* current;
    static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD) {
        HWND notice = FindWindowW(L"#32770", L"Warning");
        if (current && notice && IsWindowVisible(notice) && !*current->seen) {
            *current->seen = notice;
            *current->owned = GetWindow(notice, GW_OWNER) == current->dialog;
            *current->disabled = !IsWindowEnabled(current->dialog);
        }
    }
};
NoticeWatch* NoticeWatch::current = nullptr;

struct Registration {
    HWND dialog;
    std::vector<velqorn::PadRectF> zones;
};

class RecordingOwner : public IFingerprintOwner {
public:
    bool DeliverFingerprint(Gdiplus::Bitmap* fingerprint) override {
        delivered.push_back(fingerprint);
        return deliver ? deliver(fingerprint) : true;
    }
    ScreenRect LocatePadScreen() override {
        if (onLocate) onLocate();
        return padScreen;
    }
    bool YzPadHasScreen() override { return yzScreen; }
    void RegisterYzZones(HWND dialog, int count, const velqorn::PadRectF* zones) override {
        registrations.push_back({dialog, std::vector<velqorn::PadRectF>(zones, zones + count)});
    }
    void FingerprintDialogMoved() override { ++moves; }
    void FingerprintDialogHidden() override {
        ++hides;
        if (onHidden) onHidden();
    }

    std::function<bool(Gdiplus::Bitmap*)> deliver;
    std::function<void()> onLocate;
    std::function<void()> onHidden;
    std::vector<Gdiplus::Bitmap*> delivered;
    ScreenRect padScreen;
    bool yzScreen = false;
    std::vector<Registration> registrations;
    int moves = 0;
    int hides = 0;
};

template <class Fn>
Fn Entry(const std::wstring& dll, const char* name) {
    HMODULE module = LoadLibraryW(dll.c_str());  // kept for the whole run: the script survives
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

// Runs this thread's messages as the program's loops do: keys of the modeless dialogs go
// through their own dialog manager.
bool PumpRouted(DWORD ms, const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (ui::Dialog::RouteToModelessDialog(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start >= ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

ScreenRect WindowRectOf(HWND hwnd) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    return ScreenRect{r.left, r.top, r.right, r.bottom};
}

class FingerDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetEnvironmentVariableW(L"RIDGEON_SIM", L"E");
        SetEnvironmentVariableW(L"RIDGEON_SIM_EXCHANGE_MS", L"2");
        SetEnvironmentVariableW(L"RIDGEON_SIM_HANG", RidgeonHangFile().c_str());
    }
    void SetUp() override {
        const std::wstring all = ExecutableFolder() + L"\\fpscan\\";
        zazScript_ = Entry<SimScriptFn>(all + L"ZAZAPIt.dll", "ZazSim_Script");
        ridgalScript_ = Entry<SimScriptFn>(all + L"Ridgal.dll", "RidgalSim_Script");
        zazCount_ = Entry<SimCountFn>(all + L"ZAZAPIt.dll", "ZazSim_Count");
        ridgalCount_ = Entry<SimCountFn>(all + L"Ridgal.dll", "RidgalSim_Count");
        ASSERT_TRUE(zazScript_ && ridgalScript_ && zazCount_ && ridgalCount_);
        zazScript_("");
        ridgalScript_("");
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SvFingerOwner";
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, L"SvFingerOwner", L"Sigvane", WS_POPUP | WS_VISIBLE, 100, 150,
                                  500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        DeleteFileW(RidgeonHangFile().c_str());
        dialog_.reset();
        if (parent_) DestroyWindow(parent_);
    }

    // Creates the dialog over the scanner folder, hidden, with the test's texts.
    void Make(const wchar_t* folder = L"fpscan") {
        dialog_ = std::make_unique<CDlgFinger>(owner_, ExecutableFolder() + L"\\" + folder);
        ASSERT_TRUE(dialog_->Create(parent_));
        dialog_->SetNoticeHandler([this](const std::wstring& text) { notices_.push_back(text); });
        dialog_->UseTexts(kTexts);
    }
    // The same with an engine whose stop waits `stopWaitMs` for a worker in a scanner call.
    void MakeWithStopWait(int stopWaitMs) {
        dialog_ = std::make_unique<CDlgFinger>(
            owner_,
            std::make_unique<FingerprintCapture>(
                MakeWindowsFingerprintHost(ExecutableFolder() + L"\\fpscan"), nullptr, stopWaitMs));
        ASSERT_TRUE(dialog_->Create(parent_));
        dialog_->SetNoticeHandler([this](const std::wstring& text) { notices_.push_back(text); });
        dialog_->UseTexts(kTexts);
    }
    HWND Hwnd() const { return dialog_->Hwnd(); }
    std::wstring Caption() const { return WindowText(Hwnd()); }
    bool OkEnabled() const { return IsWindowEnabled(GetDlgItem(Hwnd(), 201)) != FALSE; }
    void Show() { ShowWindow(Hwnd(), SW_SHOW); }
    bool WaitCaption(const std::wstring& text, DWORD ms = 20000) {
        return PumpRouted(ms, [&] { return Caption() == text; });
    }
    void Click(int id) { SendMessageW(GetDlgItem(Hwnd(), id), BM_CLICK, 0, 0); }
    void Key(int action) { PostMessageW(Hwnd(), WM_SIGN_KEY_ACTION, action, 0); }

    // The pixels of the picture the dialog hands over, as 0xAARRGGBB.
    static std::vector<uint32_t> ReadBack(Gdiplus::Bitmap* picture, int* width, int* height) {
        Capture c = BitmapPixels(*picture);
        *width = c.width;
        *height = c.height;
        return std::move(c.pixels);
    }

    // Every pixel of the handed-over picture against the engine's image and the red rule.
    void ExpectPictureOfEngineImage(int width, int height, ImageSource source) {
        const FingerprintPicture fp = dialog_->GetFingerprintPicture();
        ASSERT_TRUE(fp.ready);
        ASSERT_NE(fp.picture, nullptr);
        EXPECT_EQ(fp.x, 0);
        EXPECT_EQ(fp.y, 0);
        EXPECT_EQ(fp.width, width);
        EXPECT_EQ(fp.height, height);
        const ImageSnapshot image = dialog_->engine().SnapshotImage();
        ASSERT_EQ(image.source, source);
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = ReadBack(fp.picture, &w, &h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        ASSERT_EQ(pixels.size(), image.pixels.size());
        int mismatches = 0, red = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            mismatches += pixels[i] != FingerprintPixel(image.pixels[i], source);
            red += pixels[i] != 0;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(red, 1000) << "ridges are drawn";
        EXPECT_LT(red, width * height) << "valleys stay transparent";
    }

    HWND parent_ = nullptr;
    RecordingOwner owner_;
    std::unique_ptr<CDlgFinger> dialog_;
    std::vector<std::wstring> notices_;
    SimScriptFn zazScript_ = nullptr, ridgalScript_ = nullptr;
    SimCountFn zazCount_ = nullptr, ridgalCount_ = nullptr;
    GdiplusSession gdiplus_;
};

TEST_F(FingerDialog, CreatedHiddenWithItsTextsAndAWhitePreview) {
    Make();
    EXPECT_FALSE(IsWindowVisible(Hwnd()));
    EXPECT_EQ(Caption(), L"Capturing");
    EXPECT_EQ(ControlText(Hwnd(), 205), L"Again");
    EXPECT_EQ(ControlText(Hwnd(), 203), L"Close");
    EXPECT_EQ(ControlText(Hwnd(), 201), L"OK");
    EXPECT_FALSE(OkEnabled());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Hwnd(), 205)));
    EXPECT_EQ(dialog_->previewSize(), (PixelSize{256, 360}));
    EXPECT_FALSE(dialog_->GetFingerprintPicture().ready);
    EXPECT_EQ(dialog_->GetFingerprintPicture().picture, nullptr);
    EXPECT_FALSE(dialog_->engine().IsBusy()) << "nothing is captured before the first showing";

    // The quality threshold comes from the settings; without the entry it stays.
    dialog_->UseSettings({{L"fp_quality", 75}, {L"pen_clr", 3}});
    EXPECT_EQ(dialog_->engine().QualityThreshold(), 75);
    dialog_->UseSettings({{L"pen_clr", 3}});
    EXPECT_EQ(dialog_->engine().QualityThreshold(), 75);
}

TEST_F(FingerDialog, ZazCaptureShowsTheRedPreviewBesideTheOwner) {
    Make();
    const uint32_t before = dialog_->engine().Generation();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured")) << "caption: " << Caption().c_str();
    EXPECT_TRUE(OkEnabled());
    EXPECT_EQ(dialog_->capturesStartedOnShow(), 1);
    EXPECT_EQ(dialog_->engine().Generation(), before + 2) << "one start (with its own stop)";
    EXPECT_EQ(dialog_->previewSize(), (PixelSize{256, 288}));
    ExpectPictureOfEngineImage(256, 288, ImageSource::Zaz288);

    // The stand-in's ridges: dark bands 4 pixels wide every 8.
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = ReadBack(dialog_->GetFingerprintPicture().picture, &w, &h);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[3], 0xFFFF0000u);
    EXPECT_EQ(pixels[4], 0u);
    EXPECT_EQ(pixels[256 * 287 + 7], 0u);

    // Laid out for the preview, topmost, to the right of the owner, centred on its height.
    EXPECT_EQ(ControlWindowRect(Hwnd(), 207).Width(), 256);
    EXPECT_EQ(ControlWindowRect(Hwnd(), 207).Height(), 288);
    RECT client;
    GetClientRect(Hwnd(), &client);
    const FingerMetrics m = FingerMetricsFor(WindowDpi(Hwnd()));
    const PixelSize wanted =
        FingerClientSize(m, {256, 288},
                         {ControlClientSize(Hwnd(), 205), ControlClientSize(Hwnd(), 203),
                          ControlClientSize(Hwnd(), 201)});
    EXPECT_EQ(client.right, wanted.cx);
    EXPECT_EQ(client.bottom, wanted.cy);
    const ScreenRect placed = WindowRectOf(Hwnd());
    EXPECT_EQ(placed.left, 600 + m.gap);
    EXPECT_EQ(placed.top, 150 + (400 - placed.Height()) / 2);
    EXPECT_TRUE(GetWindowLongPtrW(Hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);

    // On the screen: red ridges on white, also after the control has repainted itself.
    for (bool repainted : {false, true}) {
        if (repainted) {
            InvalidateRect(GetDlgItem(Hwnd(), 207), nullptr, TRUE);
            UpdateWindow(GetDlgItem(Hwnd(), 207));
        }
        const Capture shown = CaptureWindowClient(GetDlgItem(Hwnd(), 207));
        ASSERT_EQ(shown.width, 256);
        EXPECT_EQ(shown.At(1, 10) & 0xFFFFFF, 0xFF0000u) << "repainted " << repainted;
        EXPECT_EQ(shown.At(5, 10) & 0xFFFFFF, 0xFFFFFFu) << "repainted " << repainted;
        EXPECT_EQ(shown.At(250, 280) & 0xFFFFFF, 0xFF0000u) << "repainted " << repainted;
    }
}

// On a monitor of another scale than the system's the dialog lays itself out at its own
// window's dpi: margins and the gap to its owner at 144 dpi.
TEST_F(FingerDialog, LaysItselfOutAtItsOwnWindowsDpi) {
    ScriptedDpi monitor;
    monitor.dpi = 144;
    monitor.contextDpi = 96;  // the system's
    const FingerMetrics at144 = FingerMetricsFor(144);
    ASSERT_NE(at144.gap, FingerMetricsFor(96).gap);
    ASSERT_NE(at144.m2, FingerMetricsFor(96).m2);
    Make();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    EXPECT_EQ(WindowRectOf(Hwnd()).left, 600 + at144.gap);
    EXPECT_EQ(ControlWindowRect(Hwnd(), 201).top - ControlWindowRect(Hwnd(), 207).bottom, at144.m2);
}

TEST_F(FingerDialog, LivescanFramesFollowTheFingerAndTheDialogGrowsForTheirSize) {
    Make();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    ASSERT_EQ(dialog_->previewSize(), (PixelSize{256, 288}));
    const ScreenRect zazRect = WindowRectOf(Hwnd());

    // No ZAZ module now: the LIVESCAN scanner, a frame below the threshold, then one above.
    zazScript_("open=-1");
    ridgalScript_("score=30,70");
    Click(205);
    EXPECT_EQ(Caption(), L"Capturing");
    EXPECT_FALSE(OkEnabled());
    EXPECT_FALSE(dialog_->fingerprintReady());
    ASSERT_TRUE(WaitCaption(L"Captured"));
    EXPECT_TRUE(OkEnabled());
    EXPECT_EQ(dialog_->previewSize(), (PixelSize{256, 360}));
    ExpectPictureOfEngineImage(256, 360, ImageSource::Livescan);
    EXPECT_EQ(ControlWindowRect(Hwnd(), 207).Height(), 360);
    const ScreenRect livescanRect = WindowRectOf(Hwnd());
    EXPECT_EQ(livescanRect.Height(), zazRect.Height() + 72) << "grown by the taller preview";
    EXPECT_EQ(livescanRect.top, 150 + (400 - livescanRect.Height()) / 2) << "placed again";
    // The button row moved down with the preview.
    EXPECT_EQ(ControlWindowRect(Hwnd(), 201).top - ControlWindowRect(Hwnd(), 207).bottom,
              FingerMetricsFor(WindowDpi(Hwnd())).m2);
}

TEST_F(FingerDialog, CaptureOutcomesShowTheirCaption) {
    const struct {
        const char* name;
        const wchar_t* folder;
        const char* zaz;
        const wchar_t* caption;
        bool ok;
    } cases[] = {
        {"ZAZ288", L"fpscan", "", L"Captured", true},
        {"no scanner at all", L"fpscan_none", "", L"No scanner", false},
        {"ZAZ images never complete", L"fpscan", "bytes=73727", L"Capture failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zazScript_(c.zaz);
        Make(c.folder);
        Show();
        EXPECT_TRUE(WaitCaption(c.caption)) << "caption: " << Caption().c_str();
        EXPECT_EQ(OkEnabled(), c.ok);
        EXPECT_EQ(dialog_->fingerprintReady(), c.ok);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Hwnd(), 205)));
        dialog_.reset();
    }
}

TEST_F(FingerDialog, ALateCompletionOfAStoppedCaptureDoesNotEnableOk) {
    zazScript_("open=-1");
    ridgalScript_("score=40");  // never reaches the threshold: the capture runs on
    Make();
    Show();
    ASSERT_TRUE(PumpRouted(20000, [&] { return dialog_->fingerprintReady(); }));
    const uint32_t stopped = dialog_->engine().Generation();
    Key(1);  // re-capture from the pad
    ASSERT_TRUE(PumpRouted(5000, [&] { return dialog_->engine().Generation() != stopped; }));
    // The old capture's completion, arriving late.
    PostMessageW(Hwnd(), WM_FP_EVENT, kFpComplete, static_cast<LPARAM>(stopped));
    PumpRouted(300, [] { return false; });
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(Caption(), L"Capturing");
    // The same message of the running capture is taken.
    PostMessageW(Hwnd(), WM_FP_EVENT, kFpComplete,
                 static_cast<LPARAM>(dialog_->engine().Generation()));
    EXPECT_TRUE(PumpRouted(3000, [&] { return OkEnabled(); }));
}

TEST_F(FingerDialog, ConfirmWithoutAFingerprintShowsTheNoticeOnly) {
    zazScript_("image=2");  // the module waits for a finger
    Make();
    Show();
    ASSERT_TRUE(PumpRouted(3000, [&] { return dialog_->engine().IsBusy(); }));
    Key(2);  // the pad's OK, exactly like the button
    ASSERT_TRUE(PumpRouted(3000, [&] { return !notices_.empty(); }));
    EXPECT_EQ(notices_, std::vector<std::wstring>{L"Finger first"});
    EXPECT_TRUE(owner_.delivered.empty());
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    EXPECT_TRUE(dialog_->engine().IsBusy()) << "the capture goes on";
}

TEST_F(FingerDialog, TheRealNoticeIsShownOverTheDialogAndClosesByItself) {
    zazScript_("image=2");
    Make();
    dialog_->SetNoticeHandler(nullptr);
    Show();
    ASSERT_TRUE(PumpRouted(3000, [&] { return dialog_->engine().IsBusy(); }));
    HWND seen = nullptr;
    bool ownedByDialog = false;
    bool dialogDisabled = false;
    // Watches from inside the notice's own modal loop.
    NoticeWatch watch{Hwnd(), &seen, &ownedByDialog, &dialogDisabled};
    NoticeWatch::current = &watch;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, NoticeWatch::Look);
    const DWORD start = GetTickCount();
    Click(201);  // returns when the notice has closed
    const DWORD spent = GetTickCount() - start;
    KillTimer(nullptr, timer);
    NoticeWatch::current = nullptr;
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(ownedByDialog);
    EXPECT_TRUE(dialogDisabled) << "modal over the dialog";
    EXPECT_GE(spent, 2400u);
    EXPECT_LT(spent, 6000u);
    EXPECT_TRUE(IsWindowEnabled(Hwnd()));
    EXPECT_TRUE(owner_.delivered.empty());
}

TEST_F(FingerDialog, ConfirmHandsThePreviewPictureToTheOwner) {
    const struct {
        const char* name;
        bool inserted;
        bool visibleAfter;
        bool readyAfter;
    } cases[] = {
        {"inserted: the dialog closes", true, false, false},
        {"not inserted: it stays with its fingerprint", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zazScript_("");
        owner_.delivered.clear();
        owner_.deliver = [&](Gdiplus::Bitmap*) { return c.inserted; };
        Make();
        Show();
        ASSERT_TRUE(WaitCaption(L"Captured"));
        Gdiplus::Bitmap* picture = dialog_->GetFingerprintPicture().picture;
        Click(201);
        ASSERT_EQ(owner_.delivered.size(), 1u);
        EXPECT_EQ(owner_.delivered[0], picture);
        PumpRouted(500, [&] { return !IsWindowVisible(Hwnd()); });
        EXPECT_EQ(IsWindowVisible(Hwnd()) != FALSE, c.visibleAfter);
        EXPECT_EQ(dialog_->fingerprintReady(), c.readyAfter);
        EXPECT_FALSE(dialog_->engine().IsBusy());
        EXPECT_TRUE(notices_.empty());
        dialog_.reset();
    }
}

TEST_F(FingerDialog, APadKeyCannotConfirmAgainWhileTheDeliveryShowsANotice) {
    Make();
    // The owner's notice runs a modal loop; the pad's OK arrives meanwhile.
    owner_.deliver = [&](Gdiplus::Bitmap*) {
        if (owner_.delivered.size() == 1) Key(2);
        PumpRouted(300, [] { return false; });
        return false;
    };
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    Key(2);
    PumpRouted(1000, [&] { return owner_.delivered.size() > 1; });
    EXPECT_EQ(owner_.delivered.size(), 1u);
    EXPECT_TRUE(notices_.empty());
    // Once the first confirm is over, the next one is taken.
    Key(2);
    EXPECT_TRUE(PumpRouted(3000, [&] { return owner_.delivered.size() == 2; }));
}

TEST_F(FingerDialog, OneShowingStartsOneCaptureEvenWhenShownAgainFromWithin) {
    Make();
    // Showing the dialog again while it is being placed (the placement itself shows it).
    int located = 0;
    owner_.onLocate = [&] {
        if (++located == 1) ShowWindow(Hwnd(), SW_SHOW);
    };
    const uint32_t before = dialog_->engine().Generation();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    EXPECT_GE(located, 1);
    EXPECT_EQ(dialog_->capturesStartedOnShow(), 1);
    EXPECT_EQ(dialog_->engine().Generation(), before + 2);
}

TEST_F(FingerDialog, CloseFromEveryWayHidesAndClosesTheScanner) {
    const struct {
        const char* name;
        std::function<void()> close;
    } cases[] = {
        {"cancel button", [this] { Click(203); }},
        {"close box", [this] { PostMessageW(Hwnd(), WM_CLOSE, 0, 0); }},
        {"Escape",
         [this] {
             HWND focus = GetDlgItem(Hwnd(), 205);
             PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
             PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
         }},
        {"pad key 3", [this] { Key(3); }},
    };
    Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zazScript_("");
        Show();
        ASSERT_TRUE(WaitCaption(L"Captured"));
        ASSERT_TRUE(dialog_->engine().IsScannerOpen());
        c.close();
        EXPECT_TRUE(PumpRouted(3000, [&] { return !IsWindowVisible(Hwnd()); }));
        EXPECT_FALSE(dialog_->engine().IsScannerOpen());
        EXPECT_FALSE(dialog_->fingerprintReady());
        EXPECT_FALSE(OkEnabled());
        EXPECT_TRUE(owner_.delivered.empty());
        EXPECT_NE(Hwnd(), nullptr) << "closing only hides";
        dialog_->UseTexts(kTexts);  // as the signing window does before each showing
    }
}

TEST_F(FingerDialog, YzPadButtonsAreRegisteredWhileShownAndRemovedWhenHidden) {
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(primary, &info));
    owner_.padScreen = ScreenRect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                                  info.rcMonitor.bottom};
    owner_.yzScreen = true;
    Make();
    Show();
    // Timer 1, half a second after the showing.
    ASSERT_TRUE(PumpRouted(5000, [&] {
        for (const Registration& r : owner_.registrations)
            if (r.zones.size() == 3) return true;
        return false;
    }));
    // Zone n is key action n + 1: re-capture, OK, close, where the buttons are now.
    auto expectOnTheButtons = [&](const Registration& r) {
        EXPECT_EQ(r.dialog, Hwnd());
        ASSERT_EQ(r.zones.size(), 3u);
        const int ids[3] = {205, 201, 203};
        for (int i = 0; i < 3; ++i) {
            const NormalisedRect want =
                FractionOfArea(ControlWindowRect(Hwnd(), ids[i]), owner_.padScreen);
            EXPECT_FLOAT_EQ(r.zones[i].left, want.left) << ids[i];
            EXPECT_FLOAT_EQ(r.zones[i].top, want.top) << ids[i];
            EXPECT_FLOAT_EQ(r.zones[i].right, want.right) << ids[i];
            EXPECT_FLOAT_EQ(r.zones[i].bottom, want.bottom) << ids[i];
            EXPECT_GT(r.zones[i].right, r.zones[i].left);
        }
    };
    expectOnTheButtons(owner_.registrations.back());
    // The dialog is kept on the pad's screen.
    const ScreenRect placed = WindowRectOf(Hwnd());
    EXPECT_GE(placed.left, owner_.padScreen.left);
    EXPECT_LE(placed.right, owner_.padScreen.right);

    // The extra mouse buttons on the frame register them again.
    const size_t before = owner_.registrations.size();
    SendMessageW(Hwnd(), WM_NCXBUTTONDOWN, MAKEWPARAM(HTCAPTION, XBUTTON1), 0);
    ASSERT_EQ(owner_.registrations.size(), before + 1);
    expectOnTheButtons(owner_.registrations.back());

    // A frame of another size re-places the dialog: the zones follow its buttons at once,
    // and the owner hears of it for the pads whose zones it sets.
    ASSERT_TRUE(WaitCaption(L"Captured"));
    const int moves = owner_.moves;
    const ScreenRect zazOk = ControlWindowRect(Hwnd(), 201);
    zazScript_("open=-1");
    Click(205);
    ASSERT_TRUE(WaitCaption(L"Captured"));
    ASSERT_NE(ControlWindowRect(Hwnd(), 201), zazOk) << "the buttons moved";
    expectOnTheButtons(owner_.registrations.back());
    EXPECT_EQ(owner_.moves, moves + 1);

    // Minimising withdraws them.
    SendMessageW(Hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(owner_.registrations.back().dialog, Hwnd());
    EXPECT_TRUE(owner_.registrations.back().zones.empty());
    ShowWindow(Hwnd(), SW_RESTORE);
    owner_.registrations.clear();

    // Hiding withdraws them.
    Click(203);
    ASSERT_FALSE(IsWindowVisible(Hwnd()));
    EXPECT_EQ(owner_.registrations.back().dialog, Hwnd());
    EXPECT_TRUE(owner_.registrations.back().zones.empty());

    // Without a YZ pad nothing is registered or removed.
    owner_.yzScreen = false;
    owner_.registrations.clear();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    PumpRouted(800, [] { return false; });
    Click(203);
    EXPECT_TRUE(owner_.registrations.empty());
}

TEST_F(FingerDialog, ADisplayChangePlacesTheDialogWithoutShowingAHiddenOne) {
    Make();
    SendMessageW(Hwnd(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    PumpRouted(200, [] { return false; });
    EXPECT_FALSE(IsWindowVisible(Hwnd()));
    EXPECT_FALSE(dialog_->engine().IsBusy());
    // Shown, a display change puts it back beside the owner.
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(Hwnd(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    EXPECT_EQ(WindowRectOf(Hwnd()).left, 600 + FingerMetricsFor(WindowDpi(Hwnd())).gap);
}

}  // namespace

namespace {

// A scanner call that does not come back, and how the test sees the worker inside it.
struct Hang {
    const char* name;
    const char* zaz;       // the ZAZ288 module's script with the hang
    const char* ridgal;    // the quality judge's script with the hang
    bool ridgeon;          // the LIVESCAN scanner's reads hang
    bool afterStop;        // the call is made as the worker winds down after the stop
    const char* zazAfter;  // the scripts once the call has come back
    const char* ridgalAfter;
};

const Hang kHangs[] = {
    {"ZAZOpenDeviceEx", "hang=open", "", false, false, "", ""},
    {"ZAZGetImage", "hang=getimage", "", false, false, "", ""},
    {"ZAZUpImage", "hang=upimage", "", false, false, "", ""},
    {"ZAZErr2Str", "image=9;hang=err2str", "", false, false, "", ""},
    {"ZAZCloseDeviceEx", "image=2;hang=close", "", false, true, "", ""},
    {"FP_Begin", "open=-1", "hang=begin", false, false, "open=-1", ""},
    {"FP_GetQualityScore", "open=-1", "hang=score", false, false, "open=-1", ""},
    {"FP_End", "open=-1", "score=30;hang=end", false, true, "open=-1", ""},
    {"LIVESCAN_GetFPRawData", "open=-1", "score=30", true, false, "open=-1", ""},
};

}  // namespace

// Closing the dialog and re-capturing return although the worker is stuck in a scanner call;
// no second capture runs into the stuck one, and once the call has come back capturing
// works again.
TEST_F(FingerDialog, CloseAndRecaptureReturnWhileAScannerCallHangs) {
    constexpr int kStopWaitMs = 300;
    const std::wstring hangFile = RidgeonHangFile();
    for (const Hang& h : kHangs) {
        SCOPED_TRACE(h.name);
        auto arm = [&] {
            zazScript_(h.zaz);
            ridgalScript_(h.ridgal);
        };
        auto release = [&] {
            DeleteFileW(hangFile.c_str());
            zazScript_(h.zazAfter);
            ridgalScript_(h.ridgalAfter);
        };
        auto hung = [&] {
            if (h.ridgeon)
                return GetFileAttributesW((hangFile + L".waiting").c_str()) !=
                       INVALID_FILE_ATTRIBUTES;
            return zazCount_("hung") + ridgalCount_("hung") > 0;
        };
        auto waitHung = [&] {
            // A call of the worker's way out hangs only once the capture is stopped.
            if (h.afterStop) {
                return PumpRouted(20000, [&] {
                    return zazCount_("getimage") > 0 || dialog_->fingerprintReady();
                });
            }
            // The LIVESCAN reads run first; the drive stops answering under a read.
            if (h.ridgeon) {
                if (!PumpRouted(20000, [&] { return dialog_->fingerprintReady(); })) return false;
                if (!WriteFileBytes(hangFile, "hang")) return false;
            }
            return PumpRouted(20000, hung);
        };
        arm();
        MakeWithStopWait(kStopWaitMs);

        // Closed while the worker is stuck: the dialog goes within the stop's wait.
        Show();
        ASSERT_TRUE(waitHung());
        DWORD spent = TimedDespiteTheHang([&] { Click(203); }, release);
        EXPECT_LT(spent, 20000u) << "closing waited for the scanner call";
        EXPECT_TRUE(hung());
        EXPECT_GE(spent, static_cast<DWORD>(kStopWaitMs));
        EXPECT_FALSE(IsWindowVisible(Hwnd()));
        EXPECT_FALSE(dialog_->engine().IsScannerOpen());
        EXPECT_TRUE(dialog_->engine().IsAbandonedWorkerAlive());
        release();
        ASSERT_TRUE(PumpRouted(20000, [&] { return !dialog_->engine().IsAbandonedWorkerAlive(); }));

        // Stuck again, then re-capture: it returns, and while the stuck worker is still in
        // the library no new capture starts.
        arm();
        Show();
        ASSERT_TRUE(waitHung());
        const uint32_t stuck = dialog_->engine().Generation();
        spent = TimedDespiteTheHang([&] { Click(205); }, release);
        EXPECT_LT(spent, 20000u) << "re-capture waited for the scanner call";
        EXPECT_TRUE(hung());
        EXPECT_NE(dialog_->engine().Generation(), stuck);
        EXPECT_FALSE(dialog_->engine().IsBusy());
        EXPECT_EQ(Caption(), L"Capture failed");
        EXPECT_FALSE(OkEnabled());
        EXPECT_TRUE(IsWindowVisible(Hwnd()));

        // Back from the call, the stuck worker ends without a word; re-capture works again.
        release();
        ASSERT_TRUE(PumpRouted(20000, [&] { return !dialog_->engine().IsAbandonedWorkerAlive(); }));
        EXPECT_EQ(Caption(), L"Capture failed");
        Click(205);
        EXPECT_TRUE(WaitCaption(L"Captured")) << "caption: " << Caption().c_str();
        EXPECT_TRUE(OkEnabled());
        dialog_.reset();
    }
}

// Enter typed on the keyboard does nothing: the finished fingerprint stays, with its caption
// and OK, whichever button has the focus.
TEST_F(FingerDialog, EnterTypedIntoTheDialogDoesNothing) {
    Make();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    SetForegroundWindow(Hwnd());
    ASSERT_TRUE(PumpRouted(5000, [&] { return GetForegroundWindow() == Hwnd(); }));
    for (int focus : {205, 203, 201}) {
        SCOPED_TRACE(focus);
        SetFocus(GetDlgItem(Hwnd(), focus));
        ASSERT_EQ(GetFocus(), GetDlgItem(Hwnd(), focus));
        const uint32_t generation = dialog_->engine().Generation();
        const int delivered = static_cast<int>(owner_.delivered.size());
        TypeKey(VK_RETURN);
        // Tab, typed after it, moves the focus once the Enter has been handled.
        TypeKey(VK_TAB);
        ASSERT_TRUE(PumpRouted(5000, [&] { return GetFocus() != GetDlgItem(Hwnd(), focus); }));
        EXPECT_EQ(Caption(), L"Captured");
        EXPECT_TRUE(OkEnabled());
        EXPECT_TRUE(dialog_->GetFingerprintPicture().ready);
        EXPECT_EQ(dialog_->engine().Generation(), generation) << "captured again";
        EXPECT_EQ(static_cast<int>(owner_.delivered.size()), delivered) << "confirmed";
        EXPECT_TRUE(IsWindowVisible(Hwnd()));
        const Capture shown = CaptureWindowClient(GetDlgItem(Hwnd(), 207));
        ASSERT_EQ(shown.width, 256);
        EXPECT_EQ(shown.At(1, 10) & 0xFFFFFF, 0xFF0000u) << "the fingerprint left the preview";
        EXPECT_EQ(shown.At(5, 10) & 0xFFFFFF, 0xFFFFFFu);
    }
    EXPECT_TRUE(notices_.empty());
}

// New texts (opening the shown dialog again, a change of language) show the caption of the
// state the dialog is in, not "capturing".
TEST_F(FingerDialog, NewTextsShowTheCaptionOfTheCurrentState) {
    const struct {
        const char* name;
        const wchar_t* folder;
        const char* zaz;
        const wchar_t* caption;
        const wchar_t* otherCaption;
        bool ok;
    } cases[] = {
        {"captured", L"fpscan", "", L"Captured", L"Taken", true},
        {"no scanner", L"fpscan_none", "", L"No scanner", L"Scanner missing", false},
        {"failed", L"fpscan", "bytes=73727", L"Capture failed", L"Taking failed", false},
        {"capturing", L"fpscan", "image=2", L"Capturing", L"Taking", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zazScript_(c.zaz);
        Make(c.folder);
        Show();
        ASSERT_TRUE(WaitCaption(c.caption)) << "caption: " << Caption().c_str();
        dialog_->UseTexts(kOtherTexts);
        EXPECT_EQ(Caption(), c.otherCaption);
        EXPECT_EQ(ControlText(Hwnd(), 205), L"Retake");
        EXPECT_EQ(OkEnabled(), c.ok);
        dialog_->UseTexts(kTexts);
        EXPECT_EQ(Caption(), c.caption);
        dialog_.reset();
    }
}

// A display change places the shown dialog again, and its buttons' zones on the YZ pad's
// screen follow; hiding tells the owner while the dialog no longer counts as shown.
TEST_F(FingerDialog, ZonesFollowADisplayChangeAndHidingTellsTheOwner) {
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(primary, &info));
    owner_.padScreen = ScreenRect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                                  info.rcMonitor.bottom};
    owner_.yzScreen = true;
    Make();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    ASSERT_TRUE(PumpRouted(5000, [&] { return !owner_.registrations.empty(); }));

    // Somewhere else when the displays change: placed back, the zones where the buttons are.
    SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const ScreenRect before = ControlWindowRect(Hwnd(), 201);
    const size_t registered = owner_.registrations.size();
    const int moves = owner_.moves;
    SendMessageW(Hwnd(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    ASSERT_NE(ControlWindowRect(Hwnd(), 201), before) << "not placed again";
    ASSERT_EQ(owner_.registrations.size(), registered + 1);
    const Registration& r = owner_.registrations.back();
    EXPECT_EQ(r.dialog, Hwnd());
    ASSERT_EQ(r.zones.size(), 3u);
    const int ids[3] = {205, 201, 203};
    for (int i = 0; i < 3; ++i) {
        const NormalisedRect want =
            FractionOfArea(ControlWindowRect(Hwnd(), ids[i]), owner_.padScreen);
        EXPECT_FLOAT_EQ(r.zones[i].left, want.left) << ids[i];
        EXPECT_FLOAT_EQ(r.zones[i].top, want.top) << ids[i];
    }
    EXPECT_EQ(owner_.moves, moves + 1);

    // Hidden: the owner hears of it at once, with the dialog no longer shown.
    bool shownWhenTold = true;
    owner_.onHidden = [&] { shownWhenTold = dialog_->IsShown(); };
    const int hides = owner_.hides;
    Click(203);
    EXPECT_EQ(owner_.hides, hides + 1);
    EXPECT_FALSE(shownWhenTold);
    owner_.onHidden = nullptr;
}

// A tap on a zone that was the dialog's own arrives after it has been hidden: it starts no
// capture, shows no notice and closes nothing.
TEST_F(FingerDialog, PadKeysDoNothingWhileTheDialogIsHidden) {
    zazScript_("image=2");
    Make();
    for (bool shownBefore : {false, true}) {
        SCOPED_TRACE(shownBefore ? "hidden after a showing" : "never shown");
        if (shownBefore) {
            Show();
            ASSERT_TRUE(PumpRouted(3000, [&] { return dialog_->engine().IsBusy(); }));
            Click(203);
        }
        ASSERT_FALSE(IsWindowVisible(Hwnd()));
        const uint32_t generation = dialog_->engine().Generation();
        const int started = dialog_->capturesStartedOnShow();
        for (int key : {1, 2, 3}) Key(key);
        PumpRouted(0, [] { return true; });  // the posted keys, and nothing more
        EXPECT_EQ(dialog_->engine().Generation(), generation);
        EXPECT_FALSE(dialog_->engine().IsBusy());
        EXPECT_EQ(dialog_->capturesStartedOnShow(), started);
        EXPECT_TRUE(notices_.empty());
        EXPECT_FALSE(IsWindowVisible(Hwnd()));
        EXPECT_TRUE(owner_.delivered.empty());
    }
}

// The preview stays when the whole dialog is drawn again, not only when its own control is.
TEST_F(FingerDialog, ThePreviewSurvivesAnEraseOfTheWholeDialog) {
    Make();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    const struct {
        const char* name;
        std::function<void()> redraw;
    } cases[] = {
        {"dialog invalidated and erased",
         [&] {
             InvalidateRect(Hwnd(), nullptr, TRUE);
             UpdateWindow(Hwnd());
         }},
        {"dialog and its controls redrawn",
         [&] {
             RedrawWindow(Hwnd(), nullptr, nullptr,
                          RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
         }},
        {"picture control invalidated and erased",
         [&] {
             InvalidateRect(GetDlgItem(Hwnd(), 207), nullptr, TRUE);
             UpdateWindow(GetDlgItem(Hwnd(), 207));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.redraw();
        PumpRouted(0, [] { return true; });
        const Capture shown = CaptureWindowClient(GetDlgItem(Hwnd(), 207));
        ASSERT_EQ(shown.width, 256);
        ASSERT_EQ(shown.height, 288);
        int red = 0, white = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                const uint32_t p = shown.At(x, y) & 0xFFFFFF;
                red += p == 0xFF0000u && (x % 8) < 4;
                white += p == 0xFFFFFFu && (x % 8) >= 4;
            }
        EXPECT_EQ(red, 128 * 288) << "red ridges";
        EXPECT_EQ(white, 128 * 288) << "white between them";
    }
}

// The dialog is kept on the monitor nearest to the signing window, also when the signing
// window was last placed on a screen that has gone since (it lies on no monitor now).
TEST_F(FingerDialog, TheAreaIsTheWorkAreaOfTheMonitorNearestTheOwner) {
    const POINT beyond = {
        GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) + 2000,
        GetSystemMetrics(SM_YVIRTUALSCREEN) + 100};
    SetWindowPos(parent_, nullptr, beyond.x, beyond.y, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(MonitorFromWindow(parent_, MONITOR_DEFAULTTONULL), nullptr) << "on no monitor";
    HMONITOR nearest = MonitorFromPoint(beyond, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(nearest, &info));
    const ScreenRect work{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    ScreenRect area;
    ASSERT_TRUE(NearestWorkArea(parent_, &area));
    EXPECT_EQ(area, work);

    Make();
    Show();
    ASSERT_TRUE(WaitCaption(L"Captured"));
    const ScreenRect placed = WindowRectOf(Hwnd());
    EXPECT_GE(placed.left, work.left);
    EXPECT_LE(placed.right, work.right);
    EXPECT_GE(placed.top, work.top);
    EXPECT_LE(placed.bottom, work.bottom);
}
