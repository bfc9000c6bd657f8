// The fingerprint dialog inside the real signing window (in this process): opened by the
// window, its fingerprint delivered into the stand-in Word for signature types 1 and 2,
// closed by a change of the signature type, re-labelled by a change of language.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <objbase.h>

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

const wchar_t kEnglish[] =
    L"[lang_en]\r\nsts_cap_ing=Capturing\r\nopt_btn_recap=Capture again\r\nopt_btn_ok=Confirm\r\n"
    L"opt_btn_cancel=Cancel\r\n";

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
        auto script = reinterpret_cast<SimScriptFn>(
            reinterpret_cast<void*>(GetProcAddress(zaz, "ZazSim_Script")));
        ASSERT_NE(script, nullptr);
        script("");  // a ZAZ288 module with a finger on it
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

    GdiplusSession gdiplus_;
    TempFolder work_;
    std::wstring previous_;
    std::unique_ptr<StandIn> office_;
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

    // English: the dialog takes the new texts at once.
    PostMessageW(window.Hwnd(), WM_SETTING_CHANGED, 0, 1);
    EXPECT_TRUE(Pump(3000, [&] { return ControlText(dialog.Hwnd(), 205) == L"Capture again"; }));
    EXPECT_EQ(ControlText(dialog.Hwnd(), 201), L"Confirm");
    EXPECT_EQ(Caption(window), L"Capturing");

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

    // Closed, the dialog's zones give way to the window's at the next poll.
    SendMessageW(GetDlgItem(dialog, 203), BM_CLICK, 0, 0);
    ASSERT_FALSE(IsWindowVisible(dialog));
    EXPECT_TRUE(Pump(3000, signingZones));
    window.Destroy();
}

}  // namespace
