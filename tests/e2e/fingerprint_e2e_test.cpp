// The fingerprint path from the scanner to the document: the demo build of Sigvane in a
// working folder of its own, the stand-in ZAZ288 module (ZAZAPIt.dll scripted through
// SIGVANE_ZAZ_SCRIPT), the stand-in pads (libSign.dll as a CS06 or a UG1040) and the
// stand-in Word, driven from outside.
#include <windows.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

using namespace testing_win;

namespace {

constexpr int kRecapture = 205, kPreview = 207, kCancel = 203, kOk = 201;
constexpr int kFingerprintWidth = 256, kFingerprintHeight = 288;  // a ZAZ288 image

const wchar_t kCapturing[] = L"正在采集";
const wchar_t kCaptured[] = L"采集成功";

// One of the numbers a stand-in keeps in its counters file ("name=N ...").
int CountIn(const std::string& text, const std::string& name) {
    const std::string all = " " + text;
    const size_t at = all.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atoi(all.c_str() + at + name.size() + 2);
}

// The stand-in module's pictures: ridges as dark bands, 4 pixels wide every 8.
enum class Bands { Vertical, Horizontal };
bool OnRidge(Bands bands, int x, int y) {
    return ((bands == Bands::Vertical ? x : y) % 8) < 4;
}

bool IsRed(uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r >= 200 && g <= 80 && b <= 80;
}
bool IsWhite(uint32_t argb) {
    return ((argb >> 16) & 0xFF) >= 235 && ((argb >> 8) & 0xFF) >= 235 && (argb & 0xFF) >= 235;
}

// The share of the preview's inner pixels (its border left out) that show the ridges of
// `bands` in red on white.
double PreviewMatches(const Capture& c, Bands bands) {
    if (c.width < 16 || c.height < 16) return 0;
    size_t match = 0, all = 0;
    for (int y = 2; y < c.height - 2; ++y)
        for (int x = 2; x < c.width - 2; ++x) {
            const uint32_t p = c.At(x, y);
            match += OnRidge(bands, x, y) ? IsRed(p) : IsWhite(p);
            ++all;
        }
    return static_cast<double>(match) / all;
}

// A button drawn with its text: a light face with some dark (or, disabled, grey) glyph
// pixels on it.
bool ShowsText(const Capture& c) {
    if (c.pixels.size() < 100) return false;
    size_t light = 0, glyph = 0;
    for (uint32_t p : c.pixels) {
        const int sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        if (sum >= 3 * 200) ++light;
        if (sum <= 3 * 170) ++glyph;
    }
    return light * 2 >= c.pixels.size() && glyph >= 15;
}

// The button's frame shows along its top edge (nothing left over it from an earlier
// drawing).
bool ShowsTopEdge(const Capture& c) {
    if (c.height < 4) return false;
    int edge = 0;
    for (int x = 0; x < c.width; ++x) {
        bool dark = false;
        for (int y = 0; y < 2; ++y) {
            const uint32_t p = c.At(x, y);
            dark |= ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 225;
        }
        edge += dark;
    }
    return edge * 4 >= c.width * 3;
}

// A picture file's pixels as 0xAARRGGBB.
using Picture = Capture;
bool IsOpaqueRed(uint32_t argb) {
    return (argb >> 24) >= 200 && IsRed(argb);
}
bool IsClear(uint32_t argb) {
    return (argb >> 24) <= 40;
}
// Ink of colour 9 (63, 72, 200), also where it is blended at the stroke's edge.
bool IsInk(uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (argb >> 24) >= 128 && b >= r + 40 && b >= g + 40;
}

// The share of the fingerprint's pixels, laid at (ox, oy) in the picture, that are opaque
// red on the ridges of `bands`; with `clearBetween`, also transparent between them.
double FingerprintMatches(const Picture& p, int ox, int oy, Bands bands, bool clearBetween) {
    size_t match = 0, all = 0;
    for (int y = 0; y < kFingerprintHeight; ++y)
        for (int x = 0; x < kFingerprintWidth; ++x) {
            const uint32_t v = p.At(ox + x, oy + y);
            if (OnRidge(bands, x, y)) {
                match += IsOpaqueRed(v);
                ++all;
            } else if (clearBetween) {
                match += IsClear(v);
                ++all;
            }
        }
    return all ? static_cast<double>(match) / all : 0;
}

class FingerprintPath : public ProgramRun {
protected:
    FingerprintPath() : ProgramRun({L"libSign.dll", L"fpscan\\ZAZAPIt.dll"}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
        WritePadScenario("");
    }

    // Pen width 11 and colour 9 (ink blue), the signature type, fingerprint quality 60.
    void WriteSettings(int appType) {
        WriteUtf16File(work_ / L"cfg\\vq_sign.ini",
                       L"[sign]\r\npen_size=2\r\npen_clr=9\r\n[fingerprint]\r\nfp_quality=60\r\n"
                       L"[other]\r\napp_type=" +
                           std::to_wstring(appType) + L"\r\n");
    }
    // Starts Sigvane with the stand-in module scripted by `zaz` (plus its counters file) and
    // answers the signing window.
    HWND StartSigvane(const std::string& zaz) {
        const std::string script = zaz + ";counts=" + Narrow(work_ / L"zaz.counts");
        SetSigvaneEnvironment(L"SIGVANE_ZAZ_SCRIPT", std::wstring(script.begin(), script.end()));
        return ProgramRun::StartSigvane();
    }

    // The fingerprint dialog: the signing window's own dialog with the picture control.
    HWND FingerprintDialog(HWND signing, bool visible = true) {
        HWND found = nullptr;
        WaitUntil(
            [&] {
                for (HWND w : WindowsOfProcess(SigvaneId(), L"#32770"))
                    if (GetWindow(w, GW_OWNER) == signing && GetDlgItem(w, kPreview) &&
                        (!visible || IsWindowVisible(w)))
                        found = w;
                return found != nullptr;
            },
            kTimeout);
        return found;
    }
    static bool WaitCaption(HWND dialog, const std::wstring& caption) {
        return WaitUntil([&] { return WindowText(dialog) == caption; }, kTimeout);
    }
    static Capture Preview(HWND dialog) {
        return CaptureWindowClient(GetDlgItem(dialog, kPreview));
    }
    static bool WaitPreview(HWND dialog, Bands bands) {
        return WaitUntil([&] { return PreviewMatches(Preview(dialog), bands) > 0.95; }, kTimeout,
                         100);
    }
    // One of the stand-in module's counters ("open", "getimage", "openhandles", ...).
    int ZazCount(const std::string& name) {
        return CountIn(ReadFileBytes(work_ / L"zaz.counts"), name);
    }
    bool WaitZazCount(const std::string& name, int value) {
        return WaitUntil([&] { return ZazCount(name) == value; }, kTimeout);
    }
};

TEST_F(FingerprintPath, FingerprintOnlyTypeInsertsTheFingerprintAsThePicture) {
    WriteSettings(1);
    StartWord();
    // No finger on the sensor until the file appears.
    HWND window = StartSigvane("pattern=0;finger=" + Narrow(work_ / L"finger.on"));
    ASSERT_NE(window, nullptr);
    HWND dialog = FingerprintDialog(window);
    ASSERT_NE(dialog, nullptr) << "the fingerprint dialog did not open by itself";
    EXPECT_TRUE(WaitVisible(window, false)) << "the signing window stays hidden";
    EXPECT_TRUE(WaitCaption(dialog, kCapturing)) << Narrow(WindowText(dialog));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kOk)));
    // The three buttons are drawn with their texts (the dialog itself draws nothing).
    for (int id : {kRecapture, kCancel, kOk}) {
        EXPECT_TRUE(WaitUntil(
            [&] { return ShowsText(CaptureWindowClient(GetDlgItem(dialog, id))); }, kTimeout, 100))
            << "button " << id << " is not drawn";
    }

    // OK before a fingerprint was taken: the notice, nothing inserted, the dialog stays.
    const DWORD pressed = GetTickCount();
    PostCommand(dialog, kOk);
    EXPECT_TRUE(NoticeShownAndGone(pressed)) << "no notice for OK without a fingerprint";
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << Calls();
    EXPECT_TRUE(IsWindowVisible(dialog));

    // The finger is placed: the preview shows the fingerprint in red.
    Open(L"finger.on");
    ASSERT_TRUE(WaitCaption(dialog, kCaptured)) << Narrow(WindowText(dialog));
    EXPECT_TRUE(WaitPreview(dialog, Bands::Vertical))
        << "preview match " << PreviewMatches(Preview(dialog), Bands::Vertical);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kOk)));
    // The dialog shrank to the module's picture; its buttons moved up and are drawn whole.
    for (int id : {kRecapture, kCancel, kOk}) {
        const Capture button = CaptureWindowClient(GetDlgItem(dialog, id));
        EXPECT_TRUE(ShowsText(button) && ShowsTopEdge(button)) << "button " << id;
    }

    PostCommand(dialog, kOk);
    ASSERT_TRUE(WaitInsertions(1)) << Calls();
    EXPECT_NE(Calls().find("pic\\sign.png"), std::string::npos) << Calls();
    Picture picture;
    ASSERT_TRUE(LoadPicture(PicturePath(), &picture));
    // The fingerprint alone, at its own size: red ridges, transparent between them.
    EXPECT_EQ(picture.width, kFingerprintWidth);
    EXPECT_EQ(picture.height, kFingerprintHeight);
    EXPECT_GT(FingerprintMatches(picture, 0, 0, Bands::Vertical, true), 0.97);
    EXPECT_TRUE(WaitVisible(dialog, false)) << "the dialog stays open after the insertion";
    EXPECT_FALSE(IsWindowVisible(window));
}

// Signature and fingerprint: the CS06 writes a wave and presses its confirm key, which asks
// for the fingerprint; the fingerprint is taken, taken again, and confirmed either with the
// dialog's OK button or with the pad's confirm key.
TEST_F(FingerprintPath, SignatureAndFingerprintAreComposedIntoOnePicture) {
    struct Case {
        const char* name;
        bool padKey;  // confirm with the pad's key instead of the dialog's OK button
    } cases[] = {{"OK button", false}, {"pad confirm key", true}};
    WriteSettings(2);
    StartWord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(PicturePath().c_str());
        DeleteFileW((work_ / kPenGate).c_str());
        DeleteFileW((work_ / L"confirm.go").c_str());
        WritePadScenario(Cs06Scenario(LibSignWave() +
                                          "key code=8 state=1\nkey code=8 state=0\n"
                                          "gate file=confirm.go\nkey code=8 state=1\nkey code=8 "
                                          "state=0\n",
                                      true, "FP-1"));
        const size_t callsBefore = Calls().size();
        auto insertedNow = [&] {
            return Calls().find("InlineShapes call", callsBefore) != std::string::npos;
        };
        // The first capture gives vertical ridges, the second horizontal ones.
        HWND window = StartSigvane("pattern=0,1");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitForCanvas());
        Open(kPenGate);

        // The pad's confirm key after the signature opens the fingerprint dialog beside the
        // signing window; nothing is inserted yet.
        HWND dialog = FingerprintDialog(window);
        ASSERT_NE(dialog, nullptr) << "the confirm key did not ask for the fingerprint";
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_GT(InkPixels(Canvas()), 400);
        ASSERT_TRUE(WaitCaption(dialog, kCaptured)) << Narrow(WindowText(dialog));
        EXPECT_TRUE(WaitPreview(dialog, Bands::Vertical));
        EXPECT_FALSE(insertedNow()) << Calls();

        // Captured again: the new picture replaces the first one.
        PostCommand(dialog, kRecapture);
        ASSERT_TRUE(WaitPreview(dialog, Bands::Horizontal))
            << "preview match " << PreviewMatches(Preview(dialog), Bands::Horizontal);
        ASSERT_TRUE(WaitCaption(dialog, kCaptured));
        ASSERT_TRUE(
            WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, kOk)) != FALSE; }, kTimeout));
        EXPECT_EQ(ZazCount("upimage"), 2);

        if (c.padKey)
            Open(L"confirm.go");
        else
            PostCommand(dialog, kOk);
        ASSERT_TRUE(WaitUntil(insertedNow, kTimeout)) << Calls();

        // The wave spans x 162..705 and y 162..380 of the 868 x 543 canvas: with the margin
        // it is 399 x 167 at screen size. The fingerprint is taller, so the picture is 288
        // high; both are centred, the fingerprint over the signature.
        Picture picture;
        ASSERT_TRUE(LoadPicture(PicturePath(), &picture));
        EXPECT_NEAR(picture.width, (713 - 154) / 1.4, 3);
        ASSERT_GE(picture.width, kFingerprintWidth);
        ASSERT_EQ(picture.height, kFingerprintHeight);
        const int ox = (picture.width - kFingerprintWidth) / 2;
        EXPECT_GT(FingerprintMatches(picture, ox, 0, Bands::Horizontal, false), 0.97);
        int inkBeside = 0, inkBehind = 0, inkOverRidges = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                if (!IsInk(picture.At(x, y))) continue;
                if (x < ox || x >= ox + kFingerprintWidth)
                    ++inkBeside;
                else if (OnRidge(Bands::Horizontal, x - ox, y))
                    ++inkOverRidges;
                else
                    ++inkBehind;
            }
        EXPECT_GT(inkBeside, 100) << "no signature beside the fingerprint";
        EXPECT_GT(inkBehind, 20) << "no signature between the ridges";
        EXPECT_EQ(inkOverRidges, 0) << "the signature was drawn over the fingerprint";
        EXPECT_EQ(IsClear(picture.At(0, 0)), true) << "the background must be transparent";

        // The canvas is cleared for the next signature; OK closes the dialog.
        EXPECT_TRUE(WaitBlankPaper());
        if (!c.padKey) {
            EXPECT_TRUE(WaitVisible(dialog, false));
        }
        StopSigvane();
    }
}

// What the caption says when no fingerprint can be taken; OK stays disabled, re-capture
// stays available.
TEST_F(FingerprintPath, CaptionSaysWhyNoFingerprintCame) {
    struct Case {
        const char* name;
        bool withModule;  // ZAZAPIt.dll beside Sigvane (there is no LIVESCAN scanner)
        const char* zaz;
        const wchar_t* caption;
    } cases[] = {
        {"no module library", false, "", L"找不到指纹设备！请先连接设备再重新采集"},
        {"module does not open", true, "open=5", L"找不到指纹设备！请先连接设备再重新采集"},
        {"module reports an error", true, "image=9",
         L"打开采集功能失败！请检查设备是否正常并重新使用采集功能"},
    };
    WriteSettings(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withModule) DeleteFileW((work_ / L"ZAZAPIt.dll").c_str());
        HWND window = StartSigvane(c.zaz);
        ASSERT_NE(window, nullptr);
        HWND dialog = FingerprintDialog(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(WaitCaption(dialog, c.caption)) << Narrow(WindowText(dialog));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kOk)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kRecapture)));
        StopSigvane();
        if (!c.withModule) {
            ASSERT_NO_FATAL_FAILURE(AddLibrary(L"fpscan\\ZAZAPIt.dll"));
        }
    }
}

// The dialog's three ways to close; each hides it and closes the scanner, and it opens
// again (tray double-click with the fingerprint-only type) with a new capture.
TEST_F(FingerprintPath, ClosesFromItsButtonEscapeAndTheWindowClose) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        int toControl;  // 0: to the dialog
    } cases[] = {
        {"cancel button", WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0},
        {"Escape key", WM_KEYDOWN, VK_ESCAPE, kRecapture},
        {"window close", WM_CLOSE, 0, 0},
    };
    WriteSettings(1);
    HWND window = StartSigvane("pattern=0;finger=" + Narrow(work_ / L"finger.on"));
    ASSERT_NE(window, nullptr);
    HWND dialog = FingerprintDialog(window);
    ASSERT_NE(dialog, nullptr);
    int opens = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!IsWindowVisible(dialog)) PostMessageW(window, kSignTray, 0, WM_LBUTTONDBLCLK);
        ASSERT_TRUE(WaitVisible(dialog));
        ASSERT_TRUE(WaitUntil([&] { return ZazCount("open") > opens; }, kTimeout))
            << "showing the dialog started no capture";
        ASSERT_TRUE(WaitZazCount("openhandles", 1)) << "the module is not polled";
        opens = ZazCount("open");

        PostMessageW(c.toControl ? GetDlgItem(dialog, c.toControl) : dialog, c.message, c.wParam,
                     0);
        EXPECT_TRUE(WaitVisible(dialog, false));
        EXPECT_TRUE(WaitZazCount("openhandles", 0)) << "the scanner was left open";
        EXPECT_TRUE(SigvaneRunning());
    }
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
}

// A UG1040 with signature and fingerprint: the signing window hands its pad zones to the
// dialog's three buttons, and taps on them re-capture, confirm (no fingerprint yet: the
// notice) and close.
TEST_F(FingerprintPath, Ug1040TapsOnTheDialogsButtons) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    std::ostringstream pad;
    pad << "instance id=\"USB\\VID_28BD&PID_000A\\1040FP01\"\n"
        << "device product=\"UGEE UG1040\" serial=\"FP-1040\" x=0.." << (width - 1) * 10 << " y=0.."
        << (height - 1) * 10 << " pressure=8191\n"
        << "screen left=0 top=0 right=" << width << " bottom=" << height << "\n"
        << "gate file=recapture.go\ntouch control=205 window=owned\n"
        << "gate file=ok.go\ntouch control=201 window=owned\n"
        << "gate file=close.go\ntouch control=203 window=owned\n";
    WritePadScenario(pad.str());
    WriteSettings(2);
    StartWord();
    HWND window = StartSigvane("pattern=0;finger=" + Narrow(work_ / L"finger.on"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG1040";
    // The canvas is made, and the pad's zones given to the window, 200 ms after the pad's
    // arrival; a tap taken before that moment would be discarded with the old zones.
    ASSERT_TRUE(WaitForCanvas());
    PostCommand(window, 1016);
    HWND dialog = FingerprintDialog(window);
    ASSERT_NE(dialog, nullptr);
    // The signing window has finished opening the dialog, and so handed it the zones, once
    // it answers a message sent after that.
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, kTimeout, &ignored));
    ASSERT_TRUE(WaitZazCount("openhandles", 1));
    const int opens = ZazCount("open");

    DWORD opened = 0;  // when the case's gate was opened
    struct Case {
        const char* name;
        const wchar_t* gate;
        std::function<::testing::AssertionResult()> done;
    } cases[] = {
        {"re-capture", L"recapture.go",
         [&] {
             return ::testing::AssertionResult(
                 WaitUntil([&] { return ZazCount("open") > opens; }, kTimeout) &&
                 WaitZazCount("openhandles", 1));
         }},
        {"OK without a fingerprint", L"ok.go", [&] { return NoticeShownAndGone(opened); }},
        {"close", L"close.go",
         [&] {
             return ::testing::AssertionResult(WaitVisible(dialog, false) &&
                                               WaitZazCount("openhandles", 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened = GetTickCount();
        Open(c.gate);
        EXPECT_TRUE(c.done());
    }
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << Calls();
    EXPECT_TRUE(IsWindowVisible(window));
}

}  // namespace

// A scanner call that never comes back (a module pulled out during the capture, a stalled
// driver) does not keep the program from ending: the tray menu's exit ends it after the
// wait for the capture thread, the tray icon goes with it and the next start is not refused.
TEST_F(FingerprintPath, ExitEndsTheProgramWhileAScannerCallHangs) {
    struct Case {
        const char* name;
        const char* zaz;
        const char* ridgal;
        const wchar_t* counts;  // the counters file of the stand-in that hangs
    } cases[] = {
        {"ZAZGetImage", "hang=getimage", "", L"zaz.counts"},
        {"FP_GetQualityScore (LIVESCAN)", "open=-1", "hang=score", L"ridgal.counts"},
    };
    // The LIVESCAN scanner beside the ZAZ288 module: Ridgeon.dll over a simulated drive and
    // the stand-in quality judge.
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"\\RidgeonSim.dll").c_str(),
                          (work_ / L"Ridgeon.dll").c_str(), FALSE));
    AddLibrary(L"fpscan\\Ridgal.dll");
    SetSigvaneEnvironment(L"RIDGEON_SIM", L"E");
    WriteSettings(1);  // fingerprint only: the dialog opens by itself
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((work_ / c.counts).c_str());
        const std::string ridgal =
            std::string(c.ridgal) + ";counts=" + Narrow(work_ / L"ridgal.counts");
        SetSigvaneEnvironment(L"SIGVANE_RIDGAL_SCRIPT", std::wstring(ridgal.begin(), ridgal.end()));
        HWND window = StartSigvane(c.zaz);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(FingerprintDialog(window), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return CountIn(ReadFileBytes(work_ / c.counts), "hung") == 1; },
                              kTimeout))
            << "the scanner call did not hang";
        ASSERT_TRUE(WaitUntil([&] { return TrayIconShown(window); }, kTimeout));

        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
        EXPECT_EQ(WaitForExit(), 0) << "the program did not end";
        EXPECT_FALSE(TrayIconShown(window)) << "the tray icon stayed";
        StopSigvane();

        // The single-instance mutex went with the process: Sigvane starts again.
        SetSigvaneEnvironment(L"SIGVANE_RIDGAL_SCRIPT", L"");
        HWND again = StartSigvane("");
        ASSERT_NE(again, nullptr) << "the next start was refused";
        EXPECT_TRUE(WindowsOfProcess(SigvaneId(), L"#32770", L"提示").empty());
        PostMessageW(again, WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(WaitForExit(), 0);
        StopSigvane();
    }
}

// Enter typed into the dialog with a finished fingerprint does nothing: the fingerprint,
// the caption and OK stay, nothing is captured again or inserted.
TEST_F(FingerprintPath, EnterTypedIntoTheDialogKeepsTheFingerprint) {
    WriteSettings(1);
    StartWord();
    HWND window = StartSigvane("pattern=0");
    ASSERT_NE(window, nullptr);
    HWND dialog = FingerprintDialog(window);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitCaption(dialog, kCaptured)) << Narrow(WindowText(dialog));
    ASSERT_TRUE(WaitPreview(dialog, Bands::Vertical));
    SetForegroundWindow(dialog);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == dialog; }, kTimeout));
    // Tabbed round to the re-capture button: the button with the focus is the one Enter
    // would press.
    const HWND recapture = GetDlgItem(dialog, kRecapture);
    for (int i = 0; i < 6 && (i == 0 || FocusOf(dialog) != recapture); ++i) {
        const HWND from = FocusOf(dialog);
        TypeKey(VK_TAB);
        WaitUntil([&] { return FocusOf(dialog) != from; }, 2000);
    }
    const HWND focus = FocusOf(dialog);
    ASSERT_EQ(focus, recapture);
    const int opens = ZazCount("open");

    TypeKey(VK_RETURN);
    // Tab, typed after it, moves the focus once the Enter has been handled.
    TypeKey(VK_TAB);
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(dialog) != focus; }, kTimeout));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(WindowText(dialog), kCaptured);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kOk)));
    EXPECT_GT(PreviewMatches(Preview(dialog), Bands::Vertical), 0.95) << "the preview was cleared";
    EXPECT_EQ(ZazCount("open"), opens) << "captured again";
    EXPECT_EQ(Insertions(), 0) << Calls();
}
