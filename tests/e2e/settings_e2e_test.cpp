// The settings dialog driven from outside, as a user's clicks would: the demo build of
// Sigvane in a working folder of its own (with the delivered settings file and its English
// texts), the stand-in CS06 (libSign.dll and its scenario) and the stand-in Word. Each change
// must be written to cfg\vq_sign.ini and take effect in the running program.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"
#include "settings_remote.h"

using namespace testing_win;
namespace remote = settings_remote;

namespace {

constexpr int kConfirm = 201, kResign = 202, kCancel = 203, kAutoFit = 1015, kFingerprint = 1016;
constexpr int kPenWidthLabel = 1003, kTimeStampBox = 1024;
constexpr int kEnglish = 1002, kChinese = 1001;
constexpr int kTypeSign = 1017, kTypeFingerprint = 1021, kTypeSignFp = 1019;
constexpr int kFingerprintPreview = 207;
enum Tab { kLanguageTab = 0, kPenTab = 1, kFingerprintTab = 2, kTypeTab = 3 };
int ColourButton(int index) {
    return 1007 + index;
}
int WidthButton(int index) {
    return 1019 + index;
}

// The CS06, attached from the start; its reports wait for the canvas (the gate kPenGate).
std::string Cs06(const std::string& reports) {
    return Cs06Scenario(reports, true, "SET-1");
}
// Behind the gate file `gate`: the wave, then the pad's confirm key.
std::string SignatureBehind(const char* gate) {
    return std::string("gate file=") + gate + "\n" + LibSignWave() +
           "key code=8 state=1\nkey code=8 state=0\n";
}

// A picture file's pixels as 0xAARRGGBB.
using Picture = Capture;

// What the ink of a picture looks like in a band of rows [top, bottom).
struct Ink {
    double amount = 0;                      // the alpha of all pixels, in fully opaque pixels
    int visible = 0;                        // pixels at least half opaque
    int opaque = 0;                         // fully opaque pixels
    int notDark = 0;                        // pixels with some alpha whose colour is not near black
    std::map<uint32_t, int> opaqueColours;  // 0xRRGGBB -> count
    // The colour of most fully opaque pixels, and its share of them.
    uint32_t MainColour() const {
        uint32_t best = 0;
        int count = -1;
        for (const auto& [colour, n] : opaqueColours)
            if (n > count) best = colour, count = n;
        return best;
    }
    double MainShare() const {
        return opaque ? static_cast<double>(opaqueColours.at(MainColour())) / opaque : 0;
    }
};
Ink InkOf(const Picture& p, int top, int bottom) {
    Ink ink;
    for (int y = std::max(top, 0); y < std::min(bottom, p.height); ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t v = p.At(x, y);
            const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            ink.amount += (v >> 24) / 255.0;
            ink.visible += (v >> 24) >= 128;
            ink.notDark += (v >> 24) > 0 && r + g + b > 3 * 40;
            if ((v >> 24) == 255) {
                ++ink.opaque;
                ++ink.opaqueColours[v & 0xFFFFFF];
            }
        }
    return ink;
}

class SettingsFromOutside : public ProgramRun {
protected:
    SettingsFromOutside() : ProgramRun({L"libSign.dll"}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
        // The settings file as delivered: no settings yet, the English texts.
        ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"\\..\\dist\\cfg\\vq_sign.ini").c_str(),
                              Ini().c_str(), FALSE));
        WritePadScenario(Cs06(""));
    }

    std::wstring Ini() { return work_ / L"cfg\\vq_sign.ini"; }
    void Store(const wchar_t* section, const wchar_t* key, int value) {
        ASSERT_TRUE(WritePrivateProfileStringW(section, key, std::to_wstring(value).c_str(),
                                               Ini().c_str()));
    }
    int Stored(const wchar_t* section, const wchar_t* key) {
        return static_cast<int>(GetPrivateProfileIntW(section, key, -999, Ini().c_str()));
    }
    // The program writes each change as it handles it: wait for the value.
    ::testing::AssertionResult WaitStored(const wchar_t* section, const wchar_t* key, int value) {
        if (WaitUntil([&] { return Stored(section, key) == value; }, kTimeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << Narrow(key) << " is " << Stored(section, key) << ", not " << value;
    }
    // Starts Sigvane and waits until its signing window is shown for the CS06 with its
    // canvas made; the pad's reports may go.
    HWND StartSigvane() {
        HWND window = ProgramRun::StartSigvane();
        if (!window || !WaitForCanvas()) return nullptr;
        Open(kPenGate);
        return window;
    }
    // The title-bar button opens the settings dialog, hidden until then.
    HWND OpenSettings(HWND window) {
        HWND dialog = remote::SettingsDialogOf(window);
        EXPECT_NE(dialog, nullptr) << "the signing window has no settings dialog";
        if (dialog) {
            EXPECT_FALSE(IsWindowVisible(dialog)) << "shown before the button was pressed";
        }
        EXPECT_TRUE(remote::PressSettingsButton(window)) << "the settings button showed nothing";
        return remote::SettingsDialogOf(window);
    }
    // The page of a tab, on show.
    static HWND ShowTab(HWND dialog, Tab tab) {
        remote::SelectTab(dialog, tab);
        return remote::ShownPage(dialog);
    }

    // Lets the pad write its signature behind `gate` and confirm it; the picture inserted.
    ::testing::AssertionResult SignAndInsert(const wchar_t* gate, Picture* picture) {
        const int before = Insertions();
        Open(gate);
        if (!WaitUntil([&] { return Insertions() > before; }, kTimeout))
            return ::testing::AssertionFailure() << "nothing inserted after " << Narrow(gate);
        if (!LoadPicture(PicturePath(), picture))
            return ::testing::AssertionFailure() << "pic\\sign.png cannot be read";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SettingsFromOutside, TitleBarButtonOpensTheDialogAndItsCloseBoxHidesIt) {
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    for (int round = 0; round < 2; ++round) {
        HWND dialog = OpenSettings(window);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WaitVisible(dialog)) << "round " << round;
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), window);
        EXPECT_EQ(WindowText(dialog), L"设置");
        // The language page is on show first, with its two choices.
        HWND page = remote::ShownPage(dialog);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ControlText(page, kChinese), L"简体中文");
        remote::Close(dialog);
        EXPECT_TRUE(WaitVisible(dialog, false)) << "round " << round;
        EXPECT_TRUE(SigvaneRunning());
        EXPECT_TRUE(IsWindowVisible(window));
    }
}

TEST_F(SettingsFromOutside, LanguagePageSwitchesTheTextsAndStoresTheLanguage) {
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    HWND dialog = OpenSettings(window);
    ASSERT_NE(dialog, nullptr);
    HWND penPage = ShowTab(dialog, kPenTab);
    ASSERT_NE(penPage, nullptr);
    struct Case {
        const char* name;
        int radio;
        int stored;
        const wchar_t *caption, *confirm, *resign, *cancel, *autoFit, *fingerprint, *penWidth;
    } cases[] = {
        {"English", kEnglish, 1, L"Settings", L"Confirm", L"Clear", L"Cancel", L"Auto-fit",
         L"Fingerprint", L"Pen width"},
        {"Chinese again", kChinese, 0, L"设置", L"确认", L"清空", L"取消", L"自适应", L"指纹",
         L"笔迹粗细"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(ShowTab(dialog, kLanguageTab), nullptr);
        ASSERT_TRUE(remote::ClickOnPage(dialog, c.radio));
        EXPECT_TRUE(WaitStored(L"lang", L"lang", c.stored));
        EXPECT_TRUE(WaitUntil([&] { return WindowText(dialog) == c.caption; }, kTimeout))
            << Narrow(WindowText(dialog));
        EXPECT_EQ(ControlText(window, kConfirm), c.confirm);
        EXPECT_EQ(ControlText(window, kResign), c.resign);
        EXPECT_EQ(ControlText(window, kCancel), c.cancel);
        EXPECT_EQ(ControlText(window, kAutoFit), c.autoFit);
        EXPECT_EQ(ControlText(window, kFingerprint), c.fingerprint);
        EXPECT_EQ(ControlText(penPage, kPenWidthLabel), c.penWidth);
        EXPECT_TRUE(IsWindowVisible(dialog));
    }
}

// A signature in the default pen (width 1, black), then one after width 3 and colour 5 were
// picked: the second is inserted in colour 5 and is much thicker.
TEST_F(SettingsFromOutside, PenWidthAndColourReachTheInsertedSignature) {
    WritePadScenario(Cs06(SignatureBehind("first.go") + SignatureBehind("second.go")));
    StartWord();
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    // The dialog reports the stored (here missing) pen indices back at start.
    ASSERT_TRUE(WaitStored(L"sign", L"pen_size", 0));
    ASSERT_TRUE(WaitStored(L"sign", L"pen_clr", 0));

    Picture thin;
    ASSERT_TRUE(SignAndInsert(L"first.go", &thin));
    // A pen of width 1 pressed at most three quarters: a faint line, all black.
    const Ink thinInk = InkOf(thin, 0, thin.height);
    EXPECT_GT(thinInk.amount, 50);
    EXPECT_EQ(thinInk.notDark, 0);

    HWND dialog = OpenSettings(window);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(ShowTab(dialog, kPenTab), nullptr);
    ASSERT_TRUE(remote::ClickOnPage(dialog, WidthButton(3)));
    ASSERT_TRUE(remote::ClickOnPage(dialog, ColourButton(5)));
    EXPECT_TRUE(WaitStored(L"sign", L"pen_size", 3));
    EXPECT_TRUE(WaitStored(L"sign", L"pen_clr", 5));
    remote::Close(dialog);

    Picture thick;
    ASSERT_TRUE(SignAndInsert(L"second.go", &thick));
    const Ink thickInk = InkOf(thick, 0, thick.height);
    EXPECT_EQ(thickInk.MainColour(), 0xFA8028u) << std::hex << thickInk.MainColour();
    EXPECT_GT(thickInk.MainShare(), 0.9);
    EXPECT_GT(thickInk.amount, 8 * thinInk.amount)
        << "width 3: " << thickInk.amount << " pixels of ink, width 1: " << thinInk.amount;
    // The same strokes: the ink box, and so the picture, keeps its size.
    EXPECT_EQ(thick.width, thin.width);
    EXPECT_EQ(thick.height, thin.height);
}

// A signature without the time stamp, then the same one after the time stamp was switched
// on: the picture gains 40 rows, and the time stamp's text, in the pen colour, fills the band
// under the signature.
TEST_F(SettingsFromOutside, TimeStampIsStoredAndPrintedUnderTheSignature) {
    Store(L"sign", L"pen_size", 2);
    Store(L"sign", L"pen_clr", 9);  // 63, 72, 200
    WritePadScenario(Cs06(SignatureBehind("first.go") + SignatureBehind("second.go")));
    StartWord();
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);

    Picture plain;
    ASSERT_TRUE(SignAndInsert(L"first.go", &plain));
    ASSERT_GT(plain.width, 270) << "the wave is wider than the time stamp's minimum";

    HWND dialog = OpenSettings(window);
    ASSERT_NE(dialog, nullptr);
    HWND page = ShowTab(dialog, kPenTab);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SendMessageW(GetDlgItem(page, kTimeStampBox), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ASSERT_TRUE(remote::ClickOnPage(dialog, kTimeStampBox));
    EXPECT_TRUE(WaitStored(L"sign", L"time_stamp", 1));
    remote::Close(dialog);

    Picture stamped;
    ASSERT_TRUE(SignAndInsert(L"second.go", &stamped));
    EXPECT_EQ(stamped.width, plain.width);
    EXPECT_EQ(stamped.height, plain.height + 40);
    // The signature at the top as before; the text in the band below it.
    const Ink signature = InkOf(stamped, 0, plain.height);
    const Ink text = InkOf(stamped, plain.height, stamped.height);
    const Ink plainInk = InkOf(plain, 0, plain.height);
    EXPECT_NEAR(signature.amount, plainInk.amount, plainInk.amount / 10);
    EXPECT_GT(text.visible, 150) << "no time stamp under the signature";
    EXPECT_EQ(text.MainColour(), 0x3F48C8u) << std::hex << text.MainColour();
}

// The quality box: what is typed is stored only as two digits from 60 to 99; leaving the box
// after anything else puts back the last value taken.
TEST_F(SettingsFromOutside, FingerprintQualityIsStoredOnlyInRange) {
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    // No stored quality: the page shows 60 and reports it back.
    ASSERT_TRUE(WaitStored(L"fingerprint", L"fp_quality", 60));
    HWND dialog = OpenSettings(window);
    ASSERT_NE(dialog, nullptr);
    HWND page = ShowTab(dialog, kFingerprintTab);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ControlText(page, remote::kQualityBox), L"60");

    struct Step {
        const wchar_t* typed;
        int stored;          // fp_quality after typing
        const wchar_t* box;  // the box after leaving it
    } steps[] = {
        {L"75", 75, L"75"},  {L"50", 75, L"75"}, {L"7", 75, L"75"},
        {L"100", 75, L"75"}, {L"99", 99, L"99"}, {L"60", 60, L"60"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(Narrow(s.typed));
        ASSERT_TRUE(remote::TypeQuality(dialog, s.typed));
        // A posted change is handled by the signing window after this round trip.
        remote::Settle(window);
        EXPECT_TRUE(WaitStored(L"fingerprint", L"fp_quality", s.stored));
        ASSERT_TRUE(remote::LeaveQualityBox(dialog));
        EXPECT_EQ(ControlText(page, remote::kQualityBox), s.box);
        // What leaving the box posted to the signing window is handled by now.
        ASSERT_TRUE(WaitHandledPosted());
        EXPECT_EQ(Stored(L"fingerprint", L"fp_quality"), s.stored);
    }
}

// The signature-type page: the stored type and the fingerprint button follow the choice;
// the fingerprint-only type hides the signing window for the fingerprint dialog, and the
// signature-only type closes that dialog and brings the window back.
TEST_F(SettingsFromOutside, SignatureTypeIsStoredAndEnablesTheFingerprintButton) {
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kFingerprint)));
    HWND dialog = OpenSettings(window);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(ShowTab(dialog, kTypeTab), nullptr);

    auto fingerprintDialogShown = [&] {
        for (HWND w : WindowsOfProcess(SigvaneId(), L"#32770"))
            if (GetWindow(w, GW_OWNER) == window && GetDlgItem(w, kFingerprintPreview) &&
                IsWindowVisible(w))
                return true;
        return false;
    };
    struct Case {
        const char* name;
        int radio;
        int stored;
        bool buttonEnabled, windowShown, fingerprintDialog;
    } cases[] = {
        {"signature and fingerprint", kTypeSignFp, 2, true, true, false},
        {"fingerprint only", kTypeFingerprint, 1, true, false, true},
        {"signature only", kTypeSign, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(remote::ClickOnPage(dialog, c.radio));
        EXPECT_TRUE(WaitStored(L"other", L"app_type", c.stored));
        HWND button = GetDlgItem(window, kFingerprint);
        EXPECT_TRUE(WaitUntil([&] { return (IsWindowEnabled(button) != FALSE) == c.buttonEnabled; },
                              kTimeout));
        EXPECT_TRUE(WaitVisible(window, c.windowShown));
        EXPECT_TRUE(
            WaitUntil([&] { return fingerprintDialogShown() == c.fingerprintDialog; }, kTimeout));
    }
}

}  // namespace
