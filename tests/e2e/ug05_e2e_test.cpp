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

#include "program_run.h"

using namespace testing_win;

namespace {

// The scripted device list: the UG05's reading interface.
const char kUg05Hid[] =
    "hid vid=0x28BD pid=0x600C product=\"UG05 Signature Pad\" serial=\"E2E-UG05\" "
    "path=\"\\\\?\\hid#vid_28bd&pid_600c&mi_01&col02#e2e\"\n";

// Once the person sees the canvas (the gate kPenGate), the pen coming into range above the
// pad (a contact already under way when the session starts is not drawn), a wave across the
// pad (x 2000..8000 of 10240, y around 3375 of 6750) and the lift: kWaveReports reports.
constexpr int kWaveReports = 103;
std::string WaveReports() {
    std::ostringstream s;
    s << "report gate file=" << Narrow(kPenGate) << "\nreport pace ms=4\n";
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

std::wstring LocalAppData() {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = path;
    CoTaskMemFree(path);
    return out;
}

// Deletes the files matching `pattern` in `folder` and below: what a Sigvane ended from
// outside (an earlier test's stop, a killed run) left in the prefix's runtime folder.
void DeleteFiles(const std::wstring& folder, const std::wstring& pattern) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            DeleteFiles(folder + L"\\" + name, pattern);
        else if (PathMatchSpecW(name.c_str(), pattern.c_str()))
            DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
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

const std::string kDelivered = "delivered " + std::to_string(kWaveReports);

class Ug05Signing : public ProgramRun {
protected:
    Ug05Signing() : ProgramRun({L"libSign.dll", L"UG05Sign.dll"}) {}

    void Attach(bool attached) { WritePadScenario(attached ? kUg05Hid : ""); }

    // The person presses the pad's own confirm: the stand-in SDK hands over its picture.
    bool PressPadConfirm() {
        const std::wstring name = L"Local\\SigvaneUg05Confirm-" + std::to_wstring(SigvaneId());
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
};

TEST_F(Ug05Signing, PluggedInDrawsLiveAndThePadsConfirmInsertsItsOwnPicture) {
    Attach(false);
    WriteUg05Scenario(WaveReports() + "report session\n");
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    // Titled after its first look for pads, which found none.
    ASSERT_TRUE(WaitHandledPosted());
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden while no pad is attached";
    Attach(true);
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG05";
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);

    ASSERT_TRUE(WaitForInk(300)) << "the pad's strokes were not drawn live";
    // The pen is lifted before the pad's confirm: the program took the whole wave and drew
    // it, so no report of it is left to arrive after the confirm.
    ASSERT_TRUE(WaitUg05Delivered(kDelivered));
    ASSERT_TRUE(WaitHandledPosted());
    // The session ran from the verified copy under LocalAppData, named by its digest.
    const std::string sdk = Ug05Calls();
    const size_t start = sdk.find("UgeeStartSign width=11 path=");
    ASSERT_NE(start, std::string::npos) << sdk;
    const std::string root = Narrow(LocalAppData()) + "\\VE Zuzuri Duzadazav\\ug05\\";
    EXPECT_EQ(sdk.compare(start + 28, root.size(), root), 0) << sdk;

    ASSERT_TRUE(PressPadConfirm());
    const std::wstring picture = PicturePath();
    ASSERT_TRUE(WaitInsertions(1)) << Calls();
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
    EXPECT_TRUE(WaitBlankPaper());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string calls = Ug05Calls();
            return calls.find("UgeeStartSign", start + 1) != std::string::npos;
        },
        kTimeout))
        << Ug05Calls();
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
        WriteUg05Scenario(std::string(c.picture) + WaveReports() + "report session\n");
        const int before = Insertions();
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitForCanvas());
        Open(kPenGate);
        ASSERT_TRUE(WaitForInk(300));
        ASSERT_TRUE(PressPadConfirm());
        if (c.inserted) {
            EXPECT_TRUE(WaitInsertions(before + 1));
            EXPECT_TRUE(IsWindowVisible(window));
        } else {
            EXPECT_TRUE(WaitVisible(window, false)) << "no picture: the signature is cancelled";
            ASSERT_TRUE(WaitHandledPosted());
            EXPECT_EQ(Insertions(), before);
        }
        StopSigvane();
        DeleteFileW((work_ / kPenGate).c_str());
    }
}

TEST_F(Ug05Signing, ThePadsClearKeyClearsAndItsCancelKeyCancels) {
    Attach(true);
    WriteUg05Scenario(WaveReports() +
                      "report gate file=clear.go\nreport clear\n"
                      "report gate file=cancel.go\nreport cancel\n");
    const std::wstring runtime = LocalAppData() + L"\\VE Zuzuri Duzadazav\\ug05";
    DeleteFiles(runtime, L"sign*");
    ASSERT_EQ(CountFiles(runtime, L"sign*"), 0);
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(300));
    ASSERT_TRUE(WaitUg05Delivered(kDelivered + ", waiting for clear.go"));
    ASSERT_TRUE(WaitHandledPosted());
    ASSERT_GE(InkPixels(Canvas()), 300);

    Open(L"clear.go");
    EXPECT_TRUE(WaitBlankPaper()) << "the clear key did not clear";
    EXPECT_TRUE(IsWindowVisible(window));
    Open(L"cancel.go");
    EXPECT_TRUE(WaitVisible(window, false)) << "the cancel key did not cancel";
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
    // The session's files are gone with it.
    EXPECT_TRUE(WaitUntil(
        [&] { return CountFiles(runtime, L"sign*") == 0; },
        kTimeout));
    EXPECT_TRUE(SigvaneRunning());
}

TEST_F(Ug05Signing, UnpluggingDuringASessionEndsItAndHidesTheWindow) {
    Attach(true);
    WriteUg05Scenario(WaveReports() + "report gate file=unplug.go\nreport unplug\n");
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(300));
    Open(L"unplug.go");
    EXPECT_TRUE(WaitVisible(window, false)) << "the window stayed for a pad that is gone";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kConfirmButton)));
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
    EXPECT_NE(Ug05Calls().find("UgeeCloseDevice"), std::string::npos) << Ug05Calls();
}

// The demo's UG05 (sim/ug05/scenarios): the "Li Wen" signature, waiting with its ink shown
// until the driver opens the confirm gate, then the pad's confirm.
TEST_F(Ug05Signing, TheDemoPadSignsAndConfirmsByItself) {
    const std::wstring scenarios = L"Z:" SIGVANE_UG05_SCENARIOS;
    const std::string hid = ReadFileBytes(scenarios + L"/demo_ug05_hid.scenario");
    const std::string pad = ReadFileBytes(scenarios + L"/demo_ug05.scenario");
    ASSERT_NE(hid.find("mi_01&col02"), std::string::npos);
    ASSERT_NE(pad.find("report confirm"), std::string::npos);
    WritePadScenario(hid);
    WriteUg05Scenario(pad);
    StartWord();
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    // The program has read the whole signature; the pad holds its confirm back.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadFileBytes(work_ / L"UG05Sign.delivered").find(", waiting for confirm.go") !=
                   std::string::npos;
        },
        kTimeout))
        << ReadFileBytes(work_ / L"UG05Sign.delivered");
    EXPECT_TRUE(WaitForInk(300)) << "the ink is not on the canvas while the pad waits";
    EXPECT_EQ(Insertions(), 0) << "inserted before the pad's confirm";
    Open(L"confirm.go");
    ASSERT_TRUE(WaitInsertions(1)) << Calls();
    Gdiplus::Bitmap png(PicturePath().c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_GT(png.GetWidth(), 300u);
}

}  // namespace
