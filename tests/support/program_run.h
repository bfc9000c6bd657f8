// The end-to-end fixture: one run of the whole program per test, driven from outside as a
// person would use it. The demo build of Sigvane in a working folder of its own (laid out as
// the installer does, with the pad libraries the test names), the stand-in pads and the
// stand-in Word.
//
//   class Signing : public testing_win::ProgramRun {
//   protected:
//       Signing() : ProgramRun({L"libSign.dll"}) {}  // libraries of the bin folder to lay out
//   };
//   TEST_F(Signing, InsertsTheSignature) {
//       WritePadScenario(Cs06Scenario(LibSignWave()));  // a CS06; its wave behind kPenGate
//       StartWord();                                     // its calls in Calls()
//       StartSigvane();                                  // the signing window, initialised
//       ASSERT_TRUE(WaitForCanvas());                    // shown, its canvas made
//       Open(kPenGate);                                  // the person writes
//       ASSERT_TRUE(WaitForInk(400));
//       ASSERT_TRUE(WaitPadFinished());
//       Confirm();
//       ASSERT_TRUE(WaitInsertions(1));
//       Capture picture;
//       ASSERT_TRUE(LoadPicture(PicturePath(), &picture));
//   }
//
// Every pad family is reached through its stand-in: libSign.dll's scenario for the CS06/CS03,
// the UG1040, and the HID entries of the others (WritePadScenario, gates by Open); the
// UG05's scenario (WriteUg05Scenario); YZPen.dll's plug file (PlugYz); the UG-6005E's and
// the RemoteGo's scripts in Sigvane's environment (SetSigvaneEnvironment).
//
// The verdict, at the end of every test and in StopSigvane: the test fails unless Sigvane
// still runs, or ended with exit code 0 after the test asked it to end (WaitForExit); and it
// fails when Wine's output during the test shows an unhandled exception in any program
// ("wine: Unhandled page fault ...", winedbg's "Unhandled exception: ..."). Wine's output is
// the file SIGVANE_WINE_RUN_LOG names, kept by tests/support/wine_run.sh, through which ctest
// runs these programs; it also sets SIGVANE_EXPECTED_MONITORS, the number of monitors Wine
// must see (checked before each test). Run by hand, set both.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "win_driver.h"

namespace testing_win {

// How long a test waits for a signal: long, since a loaded machine can take many seconds to
// start a Wine process; a passing test never waits it out.
constexpr DWORD kTimeout = 60000;
constexpr int kConfirmButton = 201, kResignButton = 202, kCancelButton = 203;
constexpr int kCanvasControl = 204;
constexpr int kAutoFitCheck = 1015;
constexpr UINT kSignTray = 0x4C9;       // the tray icon's callback message
constexpr UINT kSignKeyAction = 0x465;  // a pad key's action for the signing window
// The gate of the pad scenarios written here: the pad's strokes wait for it.
constexpr const wchar_t* kPenGate = L"pen.go";

// Pixels of the pen's ink blue (63, 72, 200), also where blended with the white paper.
int InkPixels(const Capture& c);
// Mostly white, no ink: the canvas shows paper.
bool IsBlankPaper(const Capture& c);
// Pixels of a picture that are fully opaque.
int OpaquePixels(const Capture& c);

// libSign.dll's scenario for a CS06 (ranges 32000 x 20000): listed among the HID devices when
// `attached`; `reports` follow the gate kPenGate, four milliseconds apart.
std::string Cs06Scenario(const std::string& reports, bool attached = true,
                         const std::string& serial = "E2E-1");
// A wave from x 6000 to 26000 around y 10000 (amplitude 4000) in libSign's pen reports, one
// stroke of 121 points and the lift.
std::string LibSignWave();

class ProgramRun : public ::testing::Test {
protected:
    explicit ProgramRun(std::initializer_list<const wchar_t*> libraries);
    // Lays out the program folder with the settings file of pen width 11 and colour 9 (ink
    // blue); checks the monitors Wine sees and notes where this test's part of Wine's output
    // begins.
    void SetUp() override;
    // The verdict (see above); ends the programs still running.
    void TearDown() override;

    // --- Sigvane ---
    // A variable of Sigvane's environment, for the next starts (empty value: removed).
    void SetSigvaneEnvironment(const std::wstring& name, const std::wstring& value);
    // Starts Sigvane and answers its signing window once initialised (titled "Sigvane",
    // its first look for pads done), hidden or shown; null when it did not come.
    HWND StartSigvane();
    HWND Window() const { return window_; }
    DWORD SigvaneId() const { return sigvane_.Id(); }
    bool SigvaneRunning() const { return sigvane_.Running(); }
    // The test has asked Sigvane to end: waits for that (kTimeout at most) and answers the
    // exit code, -1 while it runs. From here the verdict wants exit code 0.
    long WaitForExit();
    // The verdict on this Sigvane, then ends it; the next StartSigvane starts another.
    void StopSigvane();
    // The verdict on Sigvane so far, without ending it.
    ::testing::AssertionResult SigvaneOutcome();
    // Wine's output since the test began (or since DiscardRun) holds no unhandled exception.
    ::testing::AssertionResult NoUnhandledException();
    // Ends Sigvane without a verdict and leaves Wine's output so far out of the test's: for
    // the fixture's own tests, whose program fails on purpose.
    void DiscardRun();

    // --- The signing window ---
    bool WaitVisible(HWND window, bool visible = true);
    Capture Canvas();
    // The window is shown with its canvas made for the active pad and blank: the person
    // can write.
    ::testing::AssertionResult WaitForCanvas();
    bool WaitForInk(int atLeast);
    bool WaitBlankPaper();
    void Confirm() { PostCommand(window_, kConfirmButton); }
    // Waits until the window has handled every message posted to it so far (a pad key that
    // toggles the auto-fit box, posted after them, took effect; a second one puts it back).
    ::testing::AssertionResult WaitHandledPosted();
    // The notice of a warning: shown for about 2.5 s, then gone by itself. Its time is
    // counted from `askedAt`, the moment of what brought it, which comes before it shows
    // (seen from outside, on a loaded machine, it may show a good while before it is seen).
    ::testing::AssertionResult NoticeShownAndGone(DWORD askedAt);

    // --- Pen displays ---
    // Presents the first monitor that is not the primary one to the demo build as the screen
    // of a pen display whose monitor id is `monitorId` (AAA0000 a UG1040, VKK0001 a YZ pad).
    // With one monitor, the primary is presented when `orPrimary`, else no pad screen. Answers
    // the presented screen's rectangle, or the primary's when none is.
    RECT PresentPadScreen(const wchar_t* monitorId, bool orPrimary);

    // --- The stand-in Word ---
    void StartWord();
    DWORD WordId() const { return word_.Id(); }
    void StopWord() { word_.Kill(); }
    // The document where the signature goes comes to the front (without a window manager
    // the foreground can fall to the desktop as windows come and go).
    void BringDocumentToFront();
    std::string Calls();
    // Pictures the stand-in Word was asked to insert, and waiting for their number.
    int Insertions();
    bool WaitInsertions(int atLeast);
    std::wstring PicturePath() const { return work_ / L"pic\\sign.png"; }

    // --- Pads ---
    // libSign.dll's scenario (the CS06/CS03, the UG1040, the HID list of the other families).
    void WritePadScenario(const std::string& text);
    // Opens a gate of a stand-in's script ("gate file=NAME" and the like) in the folder.
    void Open(const wchar_t* gate);
    // libSign.dll handed its last report over (the callback returned): every event of it
    // is queued and its wake-up posted.
    bool WaitPadFinished();
    // The UG05's scenario (UG05Sign.scenario) and its calls (UG05Sign.log); waiting until
    // its report channel, stopped at a gate or at its end, says `said` ("delivered N" or
    // "delivered N, waiting for GATE": the program has read and queued N reports).
    void WriteUg05Scenario(const std::string& text);
    std::string Ug05Calls();
    ::testing::AssertionResult WaitUg05Delivered(const std::string& said);
    // The YZ pad: plugged in with `script` played (SIGVANE_YZPEN_PLUG, see yzpen_sim.cpp),
    // unplugged, and what it says it played ("delivered N of M").
    void PlugYz(const std::string& script);
    void UnplugYz();
    std::string YzPlayed();
    // A library of the bin folder copied into the program folder under its own name.
    void AddLibrary(const wchar_t* library);

    GdiplusSession gdiplus_;
    TempFolder work_;

    // Saves a capture beside Wine's output of the run, named after the test and `what`;
    // answers where, for a failure's message.
    std::string SaveShot(const Capture& capture, const char* what);

private:
    std::string UnhandledExceptions();
    void LetCrashedProgramsEnd();

    std::vector<std::wstring> libraries_;
    std::map<std::wstring, std::wstring> environment_;
    Process sigvane_;
    Process word_;
    HWND window_ = nullptr;
    bool exitRequested_ = false;
    std::wstring wineLog_;
    long long logStart_ = 0;
    bool crashWaitedFor_ = false;  // the programs were given the time to end after a crash
};

}  // namespace testing_win
