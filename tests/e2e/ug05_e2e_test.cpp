// The UG05 from the pad to the document: the demo build of Sigvane in a working folder of
// its own, the stand-in UG05Sign.dll, the scripted HID list and report channel (both from
// scenario files), and the stand-in Word. The pad's own confirm is pressed from outside.
#include <windows.h>
#include <gdiplus.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr DWORD kTimeout = 20000;
constexpr int kCanvasControl = 204;

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The scripted device list: the UG05's reading interface.
const char kUg05Hid[] =
    "hid vid=0x28BD pid=0x600C product=\"UG05 Signature Pad\" serial=\"E2E-UG05\" "
    "path=\"\\\\?\\hid#vid_28bd&pid_600c&mi_01&col02#e2e\"\n";

// A wave across the pad (x 2000..8000 of 10240, y around 3375 of 6750), then the lift. The
// pen comes into range above the pad first, as a pen does (a contact already under way when
// the session starts is not drawn).
std::string WaveReports() {
    std::ostringstream s;
    s << "report pace ms=4\n";
    s << "report pen status=0 x=2000 y=3375 pressure=0\n";
    const int n = 100;
    for (int i = 0; i <= n; ++i) {
        double t = static_cast<double>(i) / n;
        int x = static_cast<int>(2000 + 6000 * t);
        int y = static_cast<int>(3375 + 1500 * std::sin(t * 2 * 3.14159265358979));
        int p = static_cast<int>(400 + 400 * std::sin(t * 3.14159265358979));
        s << "report pen status=1 x=" << x << " y=" << y << " pressure=" << p << "\n";
    }
    s << "report pen status=0 x=8000 y=3375 pressure=0\n";
    return s.str();
}

// Pixels of the pen's ink blue (63, 72, 200), also where blended with the paper.
int InkPixels(const Capture& c) {
    int ink = 0;
    for (uint32_t p : c.pixels) {
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (b >= r + 40 && b >= g + 40) ++ink;
    }
    return ink;
}

bool IsBlankPaper(const Capture& c) {
    if (c.pixels.empty()) return false;
    size_t white = 0;
    for (uint32_t p : c.pixels)
        if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
    return InkPixels(c) == 0 && white * 10 >= c.pixels.size() * 9;
}

std::wstring LocalAppData() {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = path;
    CoTaskMemFree(path);
    return out;
}

// Files under a folder and its subfolders whose name matches `pattern`.
int CountFiles(const std::wstring& folder, const std::wstring& pattern) {
    int count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            count += CountFiles(folder + L"\\" + name, pattern);
        else if (PathMatchSpecW(name.c_str(), pattern.c_str()))
            ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

class Ug05Signing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LayOutProgramFolder(work_, {L"libSign.dll", L"UG05Sign.dll"}));
        // Pen width 11, colour 9 (ink blue).
        WriteUtf16File(work_ / L"cfg\\vq_sign.ini", L"[sign]\r\npen_size=2\r\npen_clr=9\r\n");
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
        SetEnvironmentVariableW(L"SIGVANE_UG05_SCENARIO", nullptr);
        SetEnvironmentVariableW(L"SIGVANE_UG05_LOG", nullptr);
    }

    void Attach(bool attached) {
        ASSERT_TRUE(WriteFileBytes(work_ / L"libSign.scenario", attached ? kUg05Hid : ""));
    }
    void Pad(const std::string& ug05) {
        ASSERT_TRUE(WriteFileBytes(work_ / L"UG05Sign.scenario", ug05));
    }

    void StartWord() {
        ASSERT_TRUE(word_.Start(ExecutableFolder() + L"\\OfficeStandIn.exe", work_.Path(),
                                L"app=word \"log=" + (work_ / L"calls.log") + L"\""));
        ASSERT_NE(WaitForWindow(word_.Id(), L"OpusApp", L"", kTimeout, true), nullptr);
    }

    HWND StartSigvane() {
        if (!sigvane_.Start(work_ / L"Sigvane.exe", work_.Path())) return nullptr;
        return WaitForWindow(sigvane_.Id(), L"#32770", L"Sigvane", kTimeout);
    }

    bool WaitVisible(HWND window, bool visible = true) {
        return WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == visible; }, kTimeout);
    }
    Capture Canvas(HWND window) { return CaptureWindowClient(GetDlgItem(window, kCanvasControl)); }
    bool WaitForInk(HWND window, int atLeast) {
        return WaitUntil([&] { return InkPixels(Canvas(window)) >= atLeast; }, kTimeout, 100);
    }
    std::string Calls() { return ReadFileBytes(work_ / L"calls.log"); }
    std::string SdkCalls() { return ReadFileBytes(work_ / L"UG05Sign.log"); }

    // The person presses the pad's own confirm: the stand-in SDK hands over its picture.
    bool PressPadConfirm() {
        const std::wstring name = L"Local\\SigvaneUg05Confirm-" + std::to_wstring(sigvane_.Id());
        HANDLE confirm = nullptr;
        WaitUntil(
            [&] {
                return (confirm = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) != nullptr;
            },
            kTimeout);
        if (confirm == nullptr) return false;
        SetEvent(confirm);
        CloseHandle(confirm);
        return true;
    }

    void TearDown() override {
        sigvane_.Kill();
        word_.Kill();
    }

    GdiplusSession gdiplus_;
    TempFolder work_;
    Process word_;
    Process sigvane_;
};

TEST_F(Ug05Signing, PluggedInDrawsLiveAndThePadsConfirmInsertsItsOwnPicture) {
    Attach(false);
    Pad(WaveReports() + "report session\n");
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    Sleep(700);
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden while no pad is attached";
    Attach(true);
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG05";

    ASSERT_TRUE(WaitForInk(window, 300)) << "the pad's strokes were not drawn live";
    // The pen is lifted before the pad's confirm: the whole wave is on the canvas (its ink
    // no longer grows), so no report of it is left to arrive after the confirm.
    int lastInk = -1, steady = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int ink = InkPixels(Canvas(window));
            steady = ink == lastInk ? steady + 1 : 0;
            lastInk = ink;
            return steady >= 5;
        },
        kTimeout, 100));
    // The session ran from the verified copy under LocalAppData, named by its digest.
    const std::string sdk = SdkCalls();
    const size_t start = sdk.find("UgeeStartSign width=11 path=");
    ASSERT_NE(start, std::string::npos) << sdk;
    const std::string root = Narrow(LocalAppData()) + "\\VE Zuzuri Duzadazav\\ug05\\";
    EXPECT_EQ(sdk.compare(start + 28, root.size(), root), 0) << sdk;

    ASSERT_TRUE(PressPadConfirm());
    std::wstring picture = work_ / L"pic\\sign.png";
    ASSERT_TRUE(
        WaitUntil([&] { return Calls().find("InlineShapes call") != std::string::npos; }, kTimeout))
        << Calls();
    EXPECT_NE(Calls().find(Narrow(picture)), std::string::npos) << Calls();

    // The pad's own picture (its curve spans 80..720 x about 80..320 of the 800 x 420
    // canvas; the live wave only 156..625), cropped with the margin and kept at canvas scale.
    Gdiplus::Bitmap png(picture.c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_GT(static_cast<int>(png.GetWidth()), 600);
    EXPECT_LT(static_cast<int>(png.GetWidth()), 700);
    EXPECT_GT(static_cast<int>(png.GetHeight()), 200);
    // Dark pixels of the pad's picture became ink: nearly opaque, in the pen's colour.
    int inked = 0;
    Gdiplus::Color corner, inkColor;
    png.GetPixel(0, 0, &corner);
    EXPECT_EQ(corner.GetA(), 0) << "the background must be transparent";
    for (UINT y = 0; y < png.GetHeight(); ++y)
        for (UINT x = 0; x < png.GetWidth(); ++x) {
            Gdiplus::Color c;
            png.GetPixel(x, y, &c);
            if (c.GetA() >= 200) {
                ++inked;
                inkColor = c;
            }
        }
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(inkColor.GetR(), 63);
    EXPECT_EQ(inkColor.GetG(), 72);
    EXPECT_EQ(inkColor.GetB(), 200);

    // Ready for the next signature: a new session on a blank canvas, the old files gone.
    EXPECT_TRUE(WaitUntil([&] { return IsBlankPaper(Canvas(window)); }, kTimeout, 100));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string calls = SdkCalls();
            return calls.find("UgeeStartSign", start + 1) != std::string::npos;
        },
        kTimeout))
        << SdkCalls();
}

// When the Base64 text gives no picture, the session's PNG file does; without either the
// signature is cancelled.
TEST_F(Ug05Signing, ThePicturesFallbacks) {
    struct Case {
        const char* picture;
        bool inserted;
    } cases[] = {
        {"picture text=invalid png=write\n", true},
        {"picture text=null png=write\n", true},
        {"picture text=invalid png=none\n", false},
    };
    Attach(true);
    StartWord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        Pad(std::string(c.picture) + WaveReports() + "report session\n");
        const size_t before = Calls().size();
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitVisible(window));
        ASSERT_TRUE(WaitForInk(window, 300));
        ASSERT_TRUE(PressPadConfirm());
        if (c.inserted) {
            EXPECT_TRUE(WaitUntil(
                [&] { return Calls().find("InlineShapes call", before) != std::string::npos; },
                kTimeout));
            EXPECT_TRUE(IsWindowVisible(window));
        } else {
            EXPECT_TRUE(WaitVisible(window, false)) << "no picture: the signature is cancelled";
            Sleep(300);
            EXPECT_EQ(Calls().find("InlineShapes", before), std::string::npos);
        }
        sigvane_.Kill();
    }
}

TEST_F(Ug05Signing, ThePadsClearKeyClearsAndItsCancelKeyCancels) {
    Attach(true);
    Pad(WaveReports() + "report wait ms=3000\nreport clear\nreport wait ms=3000\nreport cancel\n");
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 300));
    EXPECT_TRUE(WaitUntil([&] { return IsBlankPaper(Canvas(window)); }, kTimeout, 100))
        << "the clear key did not clear";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(WaitVisible(window, false)) << "the cancel key did not cancel";
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
    // The session's files are gone with it.
    EXPECT_TRUE(WaitUntil(
        [&] { return CountFiles(LocalAppData() + L"\\VE Zuzuri Duzadazav\\ug05", L"sign*") == 0; },
        kTimeout));
    EXPECT_TRUE(sigvane_.Running());
}

TEST_F(Ug05Signing, UnpluggingDuringASessionEndsItAndHidesTheWindow) {
    Attach(true);
    Pad(WaveReports() + "report wait ms=2000\nreport unplug\n");
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 300));
    EXPECT_TRUE(WaitVisible(window, false)) << "the window stayed for a pad that is gone";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 201)));
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
    EXPECT_NE(SdkCalls().find("UgeeCloseDevice"), std::string::npos) << SdkCalls();
}

// The demo's UG05 (sim/ug05/scenarios): the "Li Wen" signature, then the pad's confirm.
TEST_F(Ug05Signing, TheDemoPadSignsAndConfirmsByItself) {
    const std::wstring scenarios = L"Z:" SIGVANE_UG05_SCENARIOS;
    const std::string hid = ReadFileBytes(scenarios + L"/demo_ug05_hid.scenario");
    const std::string pad = ReadFileBytes(scenarios + L"/demo_ug05.scenario");
    ASSERT_NE(hid.find("mi_01&col02"), std::string::npos);
    ASSERT_NE(pad.find("report confirm"), std::string::npos);
    ASSERT_TRUE(WriteFileBytes(work_ / L"libSign.scenario", hid));
    Pad(pad);
    StartWord();
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    EXPECT_TRUE(WaitForInk(window, 300));
    ASSERT_TRUE(
        WaitUntil([&] { return Calls().find("InlineShapes call") != std::string::npos; }, kTimeout))
        << Calls();
    Gdiplus::Bitmap png((work_ / L"pic\\sign.png").c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_GT(png.GetWidth(), 300u);
}

}  // namespace
