// The fingerprint dialog inside the real signing window (in this process): opened by the
// window, its fingerprint delivered into the stand-in Word for signature types 1 and 2,
// closed by a change of the signature type, re-labelled by a change of language.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/profile_store_win.h"
#include "fpscan_sim.h"
#include "signing/dlg_sign.h"
#include "signing/window_layout_win.h"
#include "standin.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

const char kNoPad[] = "# no pad attached\n";
// A CS06 that writes a wave of 60 reports, then lifts the pen.
const char kWavingPad[] =
    "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06\" description=\"USB Input Device\" "
    "serial=\"IP-1\"\n"
    "device product=\"UGEE CS06\" serial=\"IP-1\" x=0..32000 y=0..20000 pressure=8191\n"
    "wait ms=800\npace ms=2\n"
    "pen status=1 x=6000 y=8000 pressure=3000\n"
    "pen status=2 x=6000 y=9000 pressure=5000 repeat=60 step=300\n"
    "pen status=3 x=24000 y=9000 pressure=0\n";

// The same wave twice: the second after the stand-in is released (SimLibSign_Release).
const char kWavingPadTwice[] =
    "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06\" description=\"USB Input Device\" "
    "serial=\"IP-1\"\n"
    "device product=\"UGEE CS06\" serial=\"IP-1\" x=0..32000 y=0..20000 pressure=8191\n"
    "wait ms=800\npace ms=2\n"
    "pen status=1 x=6000 y=8000 pressure=3000\n"
    "pen status=2 x=6000 y=9000 pressure=5000 repeat=60 step=300\n"
    "pen status=3 x=24000 y=9000 pressure=0\n"
    "gate\n"
    "pen status=1 x=6000 y=8000 pressure=3000\n"
    "pen status=2 x=6000 y=9000 pressure=5000 repeat=60 step=300\n"
    "pen status=3 x=24000 y=9000 pressure=0\n";

const wchar_t kEnglish[] =
    L"[lang_en]\r\nsts_cap_ing=Capturing\r\nsts_cap_success=Captured\r\n"
    L"opt_btn_recap=Capture again\r\nopt_btn_ok=Confirm\r\nopt_btn_cancel=Cancel\r\n";

using Picture = Capture;  // 0xAARRGGBB

Picture ReadPng(const std::wstring& path) {
    Picture p;
    LoadPicture(path, &p);
    return p;
}

bool IsFingerprintRed(uint32_t argb) {
    return argb == 0xFFFF0000u;
}
bool IsInk(uint32_t argb) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return a >= 0x40 && r < 80 && g < 80 && b < 80;  // black, softened at its edges
}

struct ZoneCall {
    bool enable;
    velqorn::PadRect canvas;
    std::vector<velqorn::PadRect> zones;
    HWND owner;
};

// A UG1040 that is always there, its screen the primary monitor; it records its zones.
class RecordingUg1040 : public velqorn::IUg1040Adapter {
public:
    explicit RecordingUg1040(std::vector<ZoneCall>* calls) : calls_(calls) {}
    void SetWindow(WindowHandle) override {}
    bool IsPresent() override { return true; }
    bool IsOpen() override { return true; }
    bool CanAttemptConnect() override { return true; }
    bool MaintainConnection() override { return true; }
    void Close() override {}
    void SetZones(bool enable, const velqorn::PadRect& canvas, const velqorn::PadRect* zones,
                  int count, WindowHandle owner) override {
        calls_->push_back({enable, canvas,
                           std::vector<velqorn::PadRect>(zones, zones + (zones ? count : 0)),
                           static_cast<HWND>(owner)});
    }
    bool QuerySdkScreenRect(velqorn::PadRect&) override { return false; }
    bool GetScreenArea(velqorn::PadRect& out) override {
        out = velqorn::PadRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return true;
    }
    bool SetScreenArea(const velqorn::PadRect&) override { return true; }
    bool PopEvent(PenEvent& out) override {
        out = PenEvent();
        return false;
    }

private:
    std::vector<ZoneCall>* calls_;
};

// A stroke across the middle of the pad, then the pen lifts.
std::deque<PenEvent> Stroke() {
    std::deque<PenEvent> events;
    for (int i = 0; i <= 40; ++i) {
        PenEvent e;
        e.kind = 1;
        e.sample.state = kSampleDraw;
        e.sample.x = 0.2f + 0.6f * static_cast<float>(i) / 40.0f;
        e.sample.y = 0.5f + 0.15f * static_cast<float>(std::sin(i / 6.0));
        e.sample.pressure = 0.6f;
        events.push_back(e);
    }
    PenEvent lift;
    lift.kind = 1;
    lift.sample.state = kSampleLifted;
    events.push_back(lift);
    return events;
}

// A UG05 or a UG-6005E that is always attached. The person's strokes reach the window only
// while the pad has a signing session, as with the pads themselves.
class PadWithSessions {
public:
    void Write() {
        if (!active) return;
        for (const PenEvent& e : Stroke()) queue.push_back(e);
        PostMessageW(window, message, 0, 0);
    }
    bool Pop(PenEvent& out) {
        if (queue.empty()) return false;
        out = queue.front();
        queue.pop_front();
        return true;
    }
    HWND window = nullptr;
    UINT message = 0;
    bool active = false;
    int sessionsStarted = 0;
    std::deque<PenEvent> queue;
};

class SessionUg05 : public velqorn::IUg05Adapter {
public:
    explicit SessionUg05(PadWithSessions* pad) : pad_(pad) { pad_->message = WM_SIGN_UG05; }
    void SetWindow(WindowHandle window) override { pad_->window = window; }
    bool UpdatePresence() override { return true; }
    bool StartSession(int) override { return Start(); }
    bool RestartSession() override { return Start(); }
    void CloseSession() override { pad_->active = false; }
    void StopSession() override { pad_->active = false; }
    bool IsSessionActive() override { return pad_->active; }
    bool PopEvent(PenEvent& out) override { return pad_->Pop(out); }
    void Shutdown() override { pad_->active = false; }

private:
    bool Start() {
        pad_->active = true;
        ++pad_->sessionsStarted;
        return true;
    }
    PadWithSessions* pad_;
};

// Its confirm record ends the session; the pad then shows the signature until the next
// session starts.
class SessionUg6005e : public velqorn::IUg6005eAdapter {
public:
    explicit SessionUg6005e(PadWithSessions* pad) : pad_(pad) { pad_->message = WM_SIGN_UG6005E; }
    void SetWindow(WindowHandle window) override { pad_->window = window; }
    bool UpdatePresence() override { return true; }
    bool IsSessionInUse() override { return pad_->active; }
    bool IsSessionActive() override { return pad_->active; }
    void ReturnToStandby() override { pad_->active = false; }
    bool StartSession() override { return Start(); }
    bool RestartSession() override { return Start(); }
    bool PopEvent(PenEvent& out) override { return pad_->Pop(out); }
    void ShutdownPreservingStandby(uint32_t) override { pad_->active = false; }

private:
    bool Start() {
        pad_->active = true;
        ++pad_->sessionsStarted;
        return true;
    }
    PadWithSessions* pad_;
};

class FingerprintInSigningWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetEnvironmentVariableW(L"RIDGEON_SIM", L"E");
        SetEnvironmentVariableW(L"RIDGEON_SIM_EXCHANGE_MS", L"2");
    }
    void SetUp() override {
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        CreateDirectoryW((work_ / L"pic").c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryW(work_.Path().c_str()));
        CoInitialize(nullptr);
        HMODULE zaz = LoadLibraryW((ExecutableFolder() + L"\\fpscan\\ZAZAPIt.dll").c_str());
        ASSERT_NE(zaz, nullptr);
        zazScript_ = reinterpret_cast<SimScriptFn>(
            reinterpret_cast<void*>(GetProcAddress(zaz, "ZazSim_Script")));
        ASSERT_NE(zazScript_, nullptr);
        zazScript_("");  // a ZAZ288 module with a finger on it
        HMODULE ridgal = LoadLibraryW((ExecutableFolder() + L"\\fpscan\\Ridgal.dll").c_str());
        ASSERT_NE(ridgal, nullptr);
        ridgalScript_ = reinterpret_cast<SimScriptFn>(
            reinterpret_cast<void*>(GetProcAddress(ridgal, "RidgalSim_Script")));
        ASSERT_NE(ridgalScript_, nullptr);
        ridgalScript_("");
    }
    void TearDown() override {
        office_.reset();
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
        SetCurrentDirectoryW(previous_.c_str());
        CoUninitialize();
    }

    void Prepare(const std::wstring& settings, const char* pad) {
        ASSERT_TRUE(WriteUtf16File(work_ / L"cfg\\vq_sign.ini", settings + kEnglish));
        ASSERT_TRUE(WriteFileBytes(work_ / L"pad.scenario", pad));
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", (work_ / L"pad.scenario").c_str());
    }
    SigningDevices Devices() {
        SigningDevices devices = CreateProgramDevices();
        devices.scannerFolder = ExecutableFolder() + L"\\fpscan";
        return devices;
    }
    std::wstring PicturePath() { return work_ / L"pic\\sign.png"; }
    size_t Inserted() {
        return office_->Count("InlineShapes call 100(\"" + Utf8(PicturePath()) + "\"");
    }
    static bool Shown(HWND hwnd) { return hwnd && IsWindowVisible(hwnd); }
    static std::wstring Caption(CDlgSign& window) {
        return WindowText(window.fingerprintDialog()->Hwnd());
    }
    bool StartWord() {
        office_ = std::make_unique<StandIn>();
        return office_->Start(L"app=word");
    }
    // The stand-in CS06's whole wave on the window's canvas.
    static bool WaitForTheWave(CDlgSign& window) {
        if (!Pump(20000, [&] {
                return IsWindowVisible(window.Hwnd()) && window.canvas().HasCanvas() &&
                       window.canvas().inkBounds().Width() > 100;
            }))
            return false;
        Pump(300, [] { return false; });  // the rest of the wave
        return true;
    }

    // Lets the stand-in CS06 go on behind its "gate" line.
    static void ReleasePad() {
        using Release = void(__stdcall*)();
        HMODULE sim = GetModuleHandleW(L"libSign.dll");
        auto release =
            sim ? reinterpret_cast<Release>(GetProcAddress(sim, "SimLibSign_Release")) : nullptr;
        ASSERT_NE(release, nullptr);
        release();
    }

    GdiplusSession gdiplus_;
    TempFolder work_;
    std::wstring previous_;
    std::unique_ptr<StandIn> office_;
    SimScriptFn zazScript_ = nullptr, ridgalScript_ = nullptr;
};

TEST_F(FingerprintInSigningWindow, TypeOneInsertsTheFingerprintAlone) {
    Prepare(L"[other]\r\napp_type=1\r\n", kNoPad);
    ASSERT_TRUE(StartWord());
    PrivateProfileStore store;
    CDlgSign window(store, Devices());
    ASSERT_TRUE(window.Create(nullptr));
    // 50 ms after start the window makes way for the fingerprint dialog.
    ASSERT_TRUE(Pump(5000, [&] {
        return window.fingerprintDialog() && Shown(window.fingerprintDialog()->Hwnd());
    }));
    EXPECT_FALSE(IsWindowVisible(window.Hwnd()));
    CDlgFinger& dialog = *window.fingerprintDialog();
    EXPECT_EQ(GetWindow(dialog.Hwnd(), GW_OWNER), window.Hwnd());
    ASSERT_TRUE(Pump(20000, [&] { return Caption(window) == L"采集成功"; }));
    EXPECT_EQ(ControlText(dialog.Hwnd(), 205), L"重新采集");

    SendMessageW(GetDlgItem(dialog.Hwnd(), 201), BM_CLICK, 0, 0);
    EXPECT_EQ(Inserted(), 1u);
    EXPECT_TRUE(Pump(3000, [&] { return !IsWindowVisible(dialog.Hwnd()); }))
        << "a delivered fingerprint closes the dialog";
    EXPECT_FALSE(dialog.engine().IsScannerOpen());

    // The picture is the fingerprint itself: the stand-in's dark bands in opaque red.
    const Picture p = ReadPng(PicturePath());
    ASSERT_EQ(p.width, 256);
    ASSERT_EQ(p.height, 288);
    for (int y : {0, 100, 287}) {
        EXPECT_TRUE(IsFingerprintRed(p.At(1, y))) << std::hex << p.At(1, y);
        EXPECT_TRUE(IsFingerprintRed(p.At(10, y))) << std::hex << p.At(10, y);
        EXPECT_EQ(p.At(5, y) >> 24, 0u) << "valleys stay transparent";
        EXPECT_EQ(p.At(14, y) >> 24, 0u);
    }
    const HWND dialogWindow = dialog.Hwnd();
    window.Destroy();
    EXPECT_FALSE(IsWindow(dialogWindow)) << "destroyed with the signing window";
}

TEST_F(FingerprintInSigningWindow, TypeTwoPutsTheFingerprintOverTheSignature) {
    Prepare(L"[other]\r\napp_type=2\r\n", kWavingPad);
    ASSERT_TRUE(StartWord());
    PrivateProfileStore store;
    CDlgSign window(store, Devices());
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(WaitForTheWave(window)) << "the stand-in CS06 did not draw";
    EXPECT_EQ(window.fingerprintDialog(), nullptr);

    // Confirm without a fingerprint opens the dialog and inserts nothing.
    window.ConfirmCommand();
    ASSERT_NE(window.fingerprintDialog(), nullptr);
    CDlgFinger& dialog = *window.fingerprintDialog();
    EXPECT_TRUE(IsWindowVisible(dialog.Hwnd()));
    EXPECT_EQ(Inserted(), 0u);
    ASSERT_TRUE(Pump(20000, [&] { return Caption(window) == L"采集成功"; }));

    // Confirm in the dialog: the window's ink and the fingerprint, one picture.
    SendMessageW(GetDlgItem(dialog.Hwnd(), 201), BM_CLICK, 0, 0);
    EXPECT_EQ(Inserted(), 1u);
    EXPECT_TRUE(Pump(3000, [&] { return !IsWindowVisible(dialog.Hwnd()); }));
    EXPECT_TRUE(window.canvas().inkBounds().Width() <= 0) << "the canvas is cleared";

    const Picture p = ReadPng(PicturePath());
    ASSERT_GE(p.width, 256);
    ASSERT_GE(p.height, 288);
    int red = 0, ink = 0;
    for (uint32_t px : p.pixels) {
        red += IsFingerprintRed(px);
        ink += IsInk(px);
    }
    EXPECT_GT(red, 5000) << "the fingerprint";
    EXPECT_GT(ink, 100) << "the signature";
    EXPECT_GT(p.width, 256) << "the signature is wider than the fingerprint";
    window.Destroy();
}

TEST_F(FingerprintInSigningWindow, TheSigningWindowsConfirmTakesTheDialogsFingerprint) {
    Prepare(L"[other]\r\napp_type=2\r\n", kWavingPad);
    ASSERT_TRUE(StartWord());
    PrivateProfileStore store;
    CDlgSign window(store, Devices());
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(WaitForTheWave(window)) << "the stand-in CS06 did not draw";
    PostCommand(window.Hwnd(), 1016);  // the fingerprint button
    ASSERT_TRUE(
        Pump(20000, [&] { return window.fingerprintDialog() && Caption(window) == L"采集成功"; }));
    PostMessageW(window.Hwnd(), WM_SIGN_KEY_ACTION, 3, 0);  // the pad's confirm
    ASSERT_TRUE(Pump(10000, [&] { return Inserted() == 1; }));
    const Picture p = ReadPng(PicturePath());
    int red = 0;
    for (uint32_t px : p.pixels) red += IsFingerprintRed(px);
    EXPECT_GT(red, 5000);
    window.Destroy();
}

TEST_F(FingerprintInSigningWindow, SignatureTypeZeroClosesTheDialogAndLanguageRelabelsIt) {
    Prepare(L"[other]\r\napp_type=2\r\n", kNoPad);
    PrivateProfileStore store;
    CDlgSign window(store, Devices());
    ASSERT_TRUE(window.Create(nullptr));
    PostCommand(window.Hwnd(), 1016);
    ASSERT_TRUE(
        Pump(20000, [&] { return window.fingerprintDialog() && Caption(window) == L"采集成功"; }));
    CDlgFinger& dialog = *window.fingerprintDialog();

    // Opened again while it is shown: it still says what it has, nothing is captured anew.
    const uint32_t generation = dialog.engine().Generation();
    PostCommand(window.Hwnd(), 1016);
    Pump(0, [] { return true; });
    EXPECT_EQ(Caption(window), L"采集成功");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.Hwnd(), 201)));
    EXPECT_EQ(dialog.engine().Generation(), generation);

    // English: the dialog takes the new texts at once, its caption still of the fingerprint
    // it holds.
    PostMessageW(window.Hwnd(), WM_SETTING_CHANGED, 0, 1);
    EXPECT_TRUE(Pump(3000, [&] { return ControlText(dialog.Hwnd(), 205) == L"Capture again"; }));
    EXPECT_EQ(ControlText(dialog.Hwnd(), 201), L"Confirm");
    EXPECT_EQ(Caption(window), L"Captured");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.Hwnd(), 201)));

    PostMessageW(window.Hwnd(), WM_SETTING_CHANGED, 6, 0);
    EXPECT_TRUE(Pump(3000, [&] { return !IsWindowVisible(dialog.Hwnd()); }));
    EXPECT_FALSE(dialog.engine().IsScannerOpen());
    EXPECT_TRUE(IsWindowVisible(window.Hwnd())) << "the signing window comes back";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window.Hwnd(), 1016)));
    // With the fingerprint off, the button and the pad key open nothing.
    PostMessageW(window.Hwnd(), WM_SIGN_KEY_ACTION, 4, 0);
    Pump(500, [] { return false; });
    EXPECT_FALSE(IsWindowVisible(dialog.Hwnd()));
    window.Destroy();
}

TEST_F(FingerprintInSigningWindow, TheUg1040KeysPressTheDialogsButtonsWhileItIsShown) {
    Prepare(L"[other]\r\napp_type=2\r\n", kNoPad);
    std::vector<ZoneCall> calls;
    SigningDevices devices = Devices();
    devices.ug1040 = std::make_unique<RecordingUg1040>(&calls);
    PrivateProfileStore store;
    CDlgSign window(store, std::move(devices));
    ASSERT_TRUE(window.Create(nullptr));
    auto signingZones = [&] {
        return !calls.empty() && calls.back().enable && calls.back().zones.size() == 8 &&
               calls.back().owner == nullptr;
    };
    ASSERT_TRUE(Pump(5000, [&] { return window.activeDevice() == 5 && signingZones(); }));

    PostCommand(window.Hwnd(), 1016);
    // Shown, and re-placed for the ZAZ288's smaller image: the zones are where the buttons
    // are now.
    ASSERT_TRUE(Pump(20000, [&] {
        return window.fingerprintDialog() && IsWindowVisible(window.fingerprintDialog()->Hwnd()) &&
               Caption(window) == L"采集成功";
    }));
    HWND dialog = window.fingerprintDialog()->Hwnd();
    ASSERT_FALSE(calls.empty());
    const ZoneCall& c = calls.back();
    EXPECT_TRUE(c.enable);
    EXPECT_EQ(c.owner, dialog);
    EXPECT_EQ(c.canvas.left, c.canvas.right) << "no canvas area";
    ASSERT_EQ(c.zones.size(), 3u);
    const int ids[3] = {205, 201, 203};  // key actions 1 re-capture, 2 OK, 3 close
    for (int i = 0; i < 3; ++i) {
        const ScreenRect r = ControlWindowRect(dialog, ids[i]);
        EXPECT_EQ(c.zones[i].left, r.left) << ids[i];
        EXPECT_EQ(c.zones[i].top, r.top) << ids[i];
        EXPECT_EQ(c.zones[i].right, r.right) << ids[i];
        EXPECT_EQ(c.zones[i].bottom, r.bottom) << ids[i];
    }

    // Closed, the dialog's zones give way to the window's at once: a tap a moment later
    // must not reach the hidden dialog.
    SendMessageW(GetDlgItem(dialog, 203), BM_CLICK, 0, 0);
    ASSERT_FALSE(IsWindowVisible(dialog));
    EXPECT_TRUE(signingZones()) << "the hidden dialog keeps the pad's zones";
    window.Destroy();
}

}  // namespace

namespace {

bool Captured(CDlgSign& window) {
    return window.fingerprintDialog() &&
           WindowText(window.fingerprintDialog()->Hwnd()) == L"采集成功";
}

}  // namespace

// Signature and fingerprint, confirmed in the signing window (button or pad key): a frame
// shown while the capture still waits for the quality wanted is not the fingerprint; a
// finished one goes into the document with its signature, and the next signature gets a
// fingerprint of its own.
TEST_F(FingerprintInSigningWindow, TheWindowsConfirmTakesOnlyAFinishedFingerprintOncePerSignature) {
    Prepare(L"[fingerprint]\r\nfp_quality=60\r\n[other]\r\napp_type=2\r\n", kWavingPadTwice);
    ASSERT_TRUE(StartWord());
    zazScript_("open=-1");      // no ZAZ288 module: the LIVESCAN scanner
    ridgalScript_("score=30");  // its frames stay below the quality wanted
    PrivateProfileStore store;
    CDlgSign window(store, Devices());
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(WaitForTheWave(window)) << "the stand-in CS06 did not draw";
    PostCommand(window.Hwnd(), 1016);
    ASSERT_TRUE(Pump(20000, [&] {
        return window.fingerprintDialog() && window.fingerprintDialog()->fingerprintReady();
    })) << "no frame was shown";
    CDlgFinger& dialog = *window.fingerprintDialog();
    EXPECT_EQ(Caption(window), L"正在采集");

    // Unfinished: nothing is inserted, the capture goes on.
    window.ConfirmCommand();
    EXPECT_EQ(Inserted(), 0u);
    EXPECT_TRUE(IsWindowVisible(dialog.Hwnd()));
    EXPECT_TRUE(dialog.engine().IsBusy());
    EXPECT_EQ(Caption(window), L"正在采集");

    // Finished: inserted with the signature; the capture is over and the dialog closes.
    ridgalScript_("score=90");
    ASSERT_TRUE(Pump(20000, [&] { return Captured(window); }));
    PostMessageW(window.Hwnd(), WM_SIGN_KEY_ACTION, 3, 0);  // the pad's confirm
    ASSERT_TRUE(Pump(10000, [&] { return Inserted() == 1; }));
    EXPECT_TRUE(Pump(3000, [&] { return !IsWindowVisible(dialog.Hwnd()); }));
    EXPECT_FALSE(dialog.engine().IsBusy());
    EXPECT_FALSE(dialog.engine().IsScannerOpen());
    EXPECT_FALSE(dialog.GetFingerprintPicture().ready) << "kept for the next signature";

    // The next signature asks for a fingerprint of its own.
    ReleasePad();
    ASSERT_TRUE(WaitForTheWave(window)) << "the second wave was not drawn";
    const uint32_t before = dialog.engine().Generation();
    window.ConfirmCommand();
    EXPECT_EQ(Inserted(), 1u) << "the first signature's fingerprint was used again";
    EXPECT_TRUE(IsWindowVisible(dialog.Hwnd()));
    EXPECT_NE(dialog.engine().Generation(), before) << "no new capture";
    ASSERT_TRUE(Pump(20000, [&] { return Captured(window); }));
    window.ConfirmCommand();
    EXPECT_EQ(Inserted(), 2u);
    window.Destroy();
}

// After the dialog's OK has inserted signature and fingerprint, the pad takes the next
// signature: the UG05 leaves its finished state and starts a session, the UG-6005E starts a
// new one (its screen cleared) after its confirm record ended the last.
TEST_F(FingerprintInSigningWindow, AfterTheDialogsOkTheNextSignatureDraws) {
    const struct {
        const char* name;
        bool ug05;
    } cases[] = {{"UG05", true}, {"UG-6005E", false}};
    Prepare(L"[other]\r\napp_type=2\r\n", kNoPad);
    ASSERT_TRUE(StartWord());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PadWithSessions pad;
        SigningDevices devices = Devices();
        if (c.ug05)
            devices.ug05 = std::make_unique<SessionUg05>(&pad);
        else
            devices.ug6005e = std::make_unique<SessionUg6005e>(&pad);
        PrivateProfileStore store;
        CDlgSign window(store, std::move(devices));
        ASSERT_TRUE(window.Create(nullptr));
        ASSERT_TRUE(Pump(5000, [&] {
            return IsWindowVisible(window.Hwnd()) && window.canvas().HasCanvas() && pad.active;
        })) << "no signing session";
        pad.Write();
        ASSERT_TRUE(Pump(5000, [&] { return window.canvas().inkBounds().Width() > 100; }));

        // Confirmed on the pad: the fingerprint is asked for.
        if (c.ug05) {
            SendMessageW(GetDlgItem(window.Hwnd(), 201), BM_CLICK, 0, 0);
        } else {
            PenEvent confirm;
            confirm.kind = 3;
            pad.queue.push_back(confirm);
            pad.active = false;  // the pad's own confirm ends its session
            PostMessageW(window.Hwnd(), WM_SIGN_UG6005E, 0, 0);
        }
        ASSERT_TRUE(Pump(20000, [&] { return Captured(window); }));
        EXPECT_FALSE(pad.active);
        const int sessions = pad.sessionsStarted;

        SendMessageW(GetDlgItem(window.fingerprintDialog()->Hwnd(), 201), BM_CLICK, 0, 0);
        ASSERT_EQ(Inserted(), c.ug05 ? 1u : 2u);
        EXPECT_TRUE(window.canvas().inkBounds().Width() <= 0) << "the canvas is cleared";
        EXPECT_EQ(pad.sessionsStarted, sessions + 1);

        // The next signature.
        pad.Write();
        EXPECT_TRUE(Pump(5000, [&] { return window.canvas().inkBounds().Width() > 100; }))
            << "the pad's next signature is not drawn";
        window.Destroy();
    }
}
