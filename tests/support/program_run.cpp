#include "program_run.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace testing_win {

namespace {

// The variables by which the stand-ins are scripted: a start of Sigvane gets only those the
// test set, whatever the test program's own environment holds.
const wchar_t* const kStandInVariables[] = {
    L"SIGVANE_LIBSIGN_SCENARIO", L"SIGVANE_UG05_SCENARIO", L"SIGVANE_UG05_LOG",
    L"SIGVANE_YZPEN_SCRIPT",     L"SIGVANE_YZPEN_PLUG",    L"SIGVANE_SIM_PAD_SCREEN",
    L"SIGVANE_ZAZ_SCRIPT",       L"SIGN_SIM_SCRIPT",       L"ZCSIGN_SIM_SCRIPT",
};

// How Wine reports an exception nobody handled: the crashing process's own line, winedbg's
// summary, and the calls and assertions that end a process the same way.
const char* const kUnhandledMarks[] = {
    "wine: Unhandled ",         "Unhandled exception: ", "wine: Call from ",
    "wine: Unimplemented function", "wine: Assertion failed",
};

// Both an unset variable and an empty value give an empty string. A value that does not fit the
// 32768-character buffer makes n at least the buffer size and also gives an empty string.
std::wstring Variable(const wchar_t* name) {
    std::vector<wchar_t> value(32768);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    return n > 0 && n < value.size() ? std::wstring(value.data(), n) : std::wstring();
}

// A Linux path (as the scripts pass them) seen through Wine's drive Z:.
std::wstring WindowsPath(const std::wstring& path) {
    // For example, /tmp/run.log becomes Z:/tmp/run.log. Any path not starting with '/' is returned
    // unchanged.
    return !path.empty() && path[0] == L'/' ? L"Z:" + path : path;
}

long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high and low 32-bit halves are combined. The -1 above means the file could not be read.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The first monitor that is not the primary one.
BOOL CALLBACK SecondMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
    // found points at a MONITORINFOEXW whose cbSize stays 0 unless a non-primary monitor is copied
    // into it. Returning FALSE stops the enumeration at the first one.
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info) || (info.dwFlags & MONITORINFOF_PRIMARY)) return TRUE;
    *reinterpret_cast<MONITORINFOEXW*>(found) = info;
    return FALSE;
}

BOOL CALLBACK CountMonitor(HMONITOR, HDC, LPRECT, LPARAM count) {
    // Every monitor is counted; TRUE keeps the enumeration going.
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

std::string ExitCodeText(long code) {
    char text[48];
    // For example, 1 gives "1 (0x00000001)" and -1 gives "-1 (0xFFFFFFFF)".
    std::snprintf(text, sizeof text, "%ld (0x%08lX)", code, static_cast<unsigned long>(code));
    return text;
}

}  // namespace

int InkPixels(const Capture& c) {
    int ink = 0;
    for (uint32_t p : c.pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Only blue-dominant pixels count: 0x2020A0 has blue 160 against red and green 32, so it
        // is ink. White, grey and black are never ink.
        if (b >= r + 40 && b >= g + 40) ++ink;
    }
    return ink;
}

bool IsBlankPaper(const Capture& c) {
    if (c.pixels.empty()) return false;
    size_t white = 0;
    for (uint32_t p : c.pixels)
        if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
    // This needs no ink and at least 90 percent pure white, in integer arithmetic: 1000 pixels
    // need 900 white. An empty capture is never blank paper.
    return InkPixels(c) == 0 && white * 10 >= c.pixels.size() * 9;
}

int OpaquePixels(const Capture& c) {
    int opaque = 0;
    // A pixel counts only when its top (alpha) byte is 0xFF.
    for (uint32_t p : c.pixels) opaque += (p >> 24) == 0xFF;
    return opaque;
}

std::string Cs06Scenario(const std::string& reports, bool attached, const std::string& serial) {
    std::ostringstream s;
    // The hid line is written only when the pad is attached. The device line below is always
    // written.
    if (attached)
        s << "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06 Signature Pad\" "
             "description=\"USB Input Device\" serial=\""
          << serial << "\"\n";
    s << "device product=\"UGEE CS06\" serial=\"" << serial
      << "\" x=0..32000 y=0..20000 pressure=8191\n";
    // Gate and pace lines are added only with reports, which follow them verbatim.
    if (!reports.empty()) s << "gate file=" << Narrow(kPenGate) << "\npace ms=4\n" << reports;
    return s.str();
}

std::string LibSignWave() {
    std::ostringstream s;
    const int n = 120;
    // This gives 121 points. At i=60, t=0.5: x=16000, y is about 10000 (sin of pi), and pressure
    // is 6000, the peak of the half sine. The first point has status 1 and the rest have status 2.
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        s << "pen status=" << (i == 0 ? 1 : 2) << " x=" << static_cast<int>(6000 + 20000 * t)
          << " y=" << static_cast<int>(10000 + 4000 * std::sin(t * 2 * 3.14159265358979))
          << " pressure=" << static_cast<int>(3000 + 3000 * std::sin(t * 3.14159265358979))
          << "\n";
    }
    // The stroke ends at the last point's x with status 3 and no pressure.
    s << "pen status=3 x=26000 y=10000 pressure=0\n";
    return s.str();
}

// --- The run ---------------------------------------------------------------------------

ProgramRun::ProgramRun(std::initializer_list<const wchar_t*> libraries)
    : libraries_(libraries.begin(), libraries.end()) {
    // The plug file path is always handed to Sigvane. PlugYz and UnplugYz create and delete this
    // file.
    environment_[L"SIGVANE_YZPEN_PLUG"] = work_ / L"yzpen.plugged";
}

void ProgramRun::SetUp() {
    const std::wstring expected = Variable(L"SIGVANE_EXPECTED_MONITORS");
    wineLog_ = WindowsPath(Variable(L"SIGVANE_WINE_RUN_LOG"));
    // Both variables come from the wrapper script; without them neither the log nor the monitor
    // count can be checked.
    ASSERT_FALSE(expected.empty() || wineLog_.empty())
        << "SIGVANE_WINE_RUN_LOG and SIGVANE_EXPECTED_MONITORS are not set: run the program "
           "through tests/support/wine_run.sh, as ctest does";
    // Only Wine output written after this offset belongs to this test.
    logStart_ = FileSize(wineLog_);
    ASSERT_GE(logStart_, 0) << "Wine's output " << Narrow(wineLog_) << " cannot be read";
    int monitors = 0;
    EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&monitors));
    // Both the enumeration and SM_CMONITORS must agree with the count the wrapper expects.
    ASSERT_EQ(monitors, _wtoi(expected.c_str())) << "monitors Wine sees";
    ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), monitors);

    ASSERT_TRUE(LayOutProgramFolder(work_, {}));
    for (const std::wstring& library : libraries_) ASSERT_NO_FATAL_FAILURE(AddLibrary(library.c_str()));
    // Pen width 11, colour 9 (ink blue): what a user would pick in the settings.
    ASSERT_TRUE(
        WriteUtf16File(work_ / L"cfg\\vq_sign.ini", L"[sign]\r\npen_size=2\r\npen_clr=9\r\n"));
}

void ProgramRun::TearDown() {
    // StopSigvane comes first, because it waits for crashed programs before anything is killed.
    // The log is checked last, after both programs are gone.
    StopSigvane();
    word_.Kill();
    EXPECT_TRUE(NoUnhandledException());
}

void ProgramRun::AddLibrary(const wchar_t* library) {
    ASSERT_TRUE(CopyLibrary(library, work_)) << Narrow(library) << " cannot be copied";
}

// --- Sigvane ---------------------------------------------------------------------------

void ProgramRun::SetSigvaneEnvironment(const std::wstring& name, const std::wstring& value) {
    // An empty value drops the name. For a name in kStandInVariables this leaves the variable
    // unset in the child; any other dropped name is no longer touched by StartSigvane, so the
    // child inherits whatever this process holds.
    if (value.empty())
        environment_.erase(name);
    else
        environment_[name] = value;
}

// Any running Sigvane is stopped, with its outcome checked, before a new one starts. The return
// value is nullptr when the start fails or no "Sigvane" dialog of that process appears within
// kTimeout.
HWND ProgramRun::StartSigvane() {
    if (sigvane_.Handle()) StopSigvane();
    // The child inherits this process's environment: the test's variables in it for the
    // moment of the start, then back as they were.
    std::map<std::wstring, std::wstring> saved;
    for (const wchar_t* name : kStandInVariables) saved[name];
    for (const auto& entry : environment_) saved[entry.first];
    for (auto& entry : saved) {
        entry.second = Variable(entry.first.c_str());
        const auto set = environment_.find(entry.first);
        SetEnvironmentVariableW(entry.first.c_str(),
                                set == environment_.end() ? nullptr : set->second.c_str());
    }
    const bool started = sigvane_.Start(work_ / L"Sigvane.exe", work_.Path());
    for (const auto& entry : saved)
        SetEnvironmentVariableW(entry.first.c_str(),
                                entry.second.empty() ? nullptr : entry.second.c_str());
    exitRequested_ = false;
    window_ = started ? WaitForWindow(sigvane_.Id(), L"#32770", L"Sigvane", kTimeout) : nullptr;
    return window_;
}

// Marking the exit as asked for makes SigvaneOutcome expect exit code 0 instead of a running
// program.
long ProgramRun::WaitForExit() {
    exitRequested_ = true;
    return sigvane_.WaitExit(kTimeout);
}

::testing::AssertionResult ProgramRun::SigvaneOutcome() {
    // With no process started there is nothing to judge.
    if (!sigvane_.Handle()) return ::testing::AssertionSuccess();
    if (exitRequested_) {
        const long code = sigvane_.WaitExit(kTimeout);
        if (code == 0) return ::testing::AssertionSuccess();
        // A WaitExit result of -1 is treated as the process still running after kTimeout.
        if (code == -1)
            return ::testing::AssertionFailure()
                   << "Sigvane was asked to end and still runs " << kTimeout << " ms later";
        return ::testing::AssertionFailure()
               << "Sigvane was asked to end and ended with exit code " << ExitCodeText(code);
    }
    // Without an exit request, a running process is the expected state and an ended one is a
    // failure.
    if (sigvane_.Running()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "Sigvane ended without being asked, exit code " << ExitCodeText(sigvane_.WaitExit(0));
}

void ProgramRun::StopSigvane() {
    // This must precede the kill; see LetCrashedProgramsEnd.
    LetCrashedProgramsEnd();
    EXPECT_TRUE(SigvaneOutcome());
    sigvane_.Kill();
    window_ = nullptr;
    exitRequested_ = false;
}

std::string ProgramRun::UnhandledExceptions() {
    // Only log bytes from logStart_ on are read. Each line that starts with one of the marks is
    // collected once, prefixed with "  > ", and a trailing CR is stripped first.
    std::istringstream lines(ReadFileBytes(wineLog_, logStart_));
    std::string line, found;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char* mark : kUnhandledMarks)
            if (line.compare(0, std::strlen(mark), mark) == 0) {
                found += "  > " + line + "\n";
                break;
            }
    }
    return found;
}

// A program that crashed is held by the debugger Wine started for it until the debugger has
// written its report; ended from outside meanwhile, it can leave the debugger waiting for
// ever. So after a crash the programs get the time to end by themselves first: until one of
// them has ended (the one that crashed, as a rule), once per crash.
void ProgramRun::LetCrashedProgramsEnd() {
    // This waits only once per crash. DiscardRun clears the flag, and a run with no crash lines
    // returns at once.
    if (crashWaitedFor_ || wineLog_.empty() || UnhandledExceptions().empty()) return;
    crashWaitedFor_ = true;
    std::vector<HANDLE> running;
    for (const Process* p : {&sigvane_, &word_}) {
        if (!p->Handle()) continue;
        // When either started program has already ended, nothing is waited for.
        if (!p->Running()) return;  // it has ended already
        running.push_back(p->Handle());
    }
    // With FALSE the wait ends as soon as any one of them ends, or after kTimeout.
    if (!running.empty())
        WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE,
                               kTimeout);
}

::testing::AssertionResult ProgramRun::NoUnhandledException() {
    if (wineLog_.empty()) return ::testing::AssertionFailure() << "no log of Wine's output";
    const std::string found = UnhandledExceptions();
    if (found.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "Wine reported an unhandled exception during this test:\n" << found;
}

void ProgramRun::DiscardRun() {
    // Unlike StopSigvane, the outcome is not judged. Moving logStart_ to the log's present end
    // makes earlier crash lines no longer count against the test.
    LetCrashedProgramsEnd();
    sigvane_.Kill();
    window_ = nullptr;
    exitRequested_ = false;
    logStart_ = FileSize(wineLog_);
    crashWaitedFor_ = false;
}

// --- The signing window ----------------------------------------------------------------

bool ProgramRun::WaitVisible(HWND window, bool visible) {
    // The BOOL is turned into a bool so TRUE compares equal to true.
    return WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == visible; }, kTimeout);
}

Capture ProgramRun::Canvas() {
    return CaptureWindowClient(GetDlgItem(window_, kCanvasControl));
}

::testing::AssertionResult ProgramRun::WaitForCanvas() {
    if (!window_) return ::testing::AssertionFailure() << "no signing window";
    HWND canvas = GetDlgItem(window_, kCanvasControl);
    // The canvas control is enabled once the window made a canvas for the active pad and
    // started its session; it shows white paper from then on.
    if (WaitUntil(
            [&] {
                return IsWindowVisible(window_) && IsWindowEnabled(canvas) &&
                       IsBlankPaper(Canvas());
            },
            kTimeout, 50))
        return ::testing::AssertionSuccess();
    // On timeout, each of the three conditions is reported and the canvas is saved as a picture.
    const Capture shown = Canvas();
    return ::testing::AssertionFailure()
           << "no canvas: window " << (IsWindowVisible(window_) ? "shown" : "hidden")
           << ", canvas " << (IsWindowEnabled(canvas) ? "made" : "not made") << ", "
           << (IsBlankPaper(shown) ? "blank" : "not blank paper") << " (" << InkPixels(shown)
           << " ink pixels; " << SaveShot(shown, "canvas") << ")";
}

std::string ProgramRun::SaveShot(const Capture& capture, const char* what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test ? test->test_suite_name() : "") + "." +
                       (test ? test->name() : "") + "-" + what + ".png";
    // Slashes, which parameterised test names may contain, become underscores so the name stays
    // one file beside Wine's log.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    const std::wstring path = wineLog_ + L"." + std::wstring(name.begin(), name.end());
    return SavePng(capture, path) ? "saved as " + Narrow(path) : "not saved";
}

bool ProgramRun::WaitForInk(int atLeast) {
    return WaitUntil([&] { return InkPixels(Canvas()) >= atLeast; }, kTimeout, 100);
}

bool ProgramRun::WaitBlankPaper() {
    return WaitUntil([&] { return IsBlankPaper(Canvas()); }, kTimeout, 100);
}

::testing::AssertionResult ProgramRun::WaitHandledPosted() {
    HWND check = GetDlgItem(window_, kAutoFitCheck);
    auto checked = [&] {
        DWORD_PTR state = 0;
        SendMessageTimeoutW(check, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kTimeout, &state);
        return state;
    };
    // Key 5 is posted twice. The first time the check box must leave its starting state, and the
    // second time it must return to it. With before unchecked: wait for checked, then for
    // unchecked. The box therefore ends as it began.
    const DWORD_PTR before = checked();
    for (bool back : {false, true}) {
        PostMessageW(window_, kSignKeyAction, 5, 0);
        if (!WaitUntil([&] { return (checked() == before) == back; }, kTimeout))
            return ::testing::AssertionFailure()
                   << "the window did not handle a posted pad key within " << kTimeout << " ms";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ProgramRun::NoticeShownAndGone(DWORD askedAt) {
    // The notice must appear in Sigvane's process, then be destroyed or hidden within kTimeout.
    // askedAt is the caller's tick count, taken when it asked for the notice.
    HWND notice = WaitForWindow(sigvane_.Id(), L"#32770", L"Warning", kTimeout, true);
    if (notice == nullptr) return ::testing::AssertionFailure() << "no notice";
    if (!WaitUntil([&] { return !IsWindow(notice) || !IsWindowVisible(notice); }, kTimeout))
        return ::testing::AssertionFailure() << "the notice stayed";
    const DWORD lasted = GetTickCount() - askedAt;
    // Anything shorter than 2000 ms from askedAt fails.
    if (lasted < 2000)
        return ::testing::AssertionFailure() << "the notice lasted only " << lasted << " ms";
    return ::testing::AssertionSuccess();
}

// --- Pen displays ---------------------------------------------------------------------

RECT ProgramRun::PresentPadScreen(const wchar_t* monitorId, bool orPrimary) {
    MONITORINFOEXW primary = {};
    primary.cbSize = sizeof(primary);
    // The primary monitor is the one containing the point (0,0).
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    MONITORINFOEXW found = {};
    EnumDisplayMonitors(nullptr, nullptr, &SecondMonitor, reinterpret_cast<LPARAM>(&found));
    // cbSize is still 0 when no second monitor was found.
    if (found.cbSize == 0 && orPrimary) found = primary;
    if (found.cbSize == 0) {
        // Without a monitor for the pad the variable is cleared, so the pad gets no screen, and
        // the primary area is returned.
        SetSigvaneEnvironment(L"SIGVANE_SIM_PAD_SCREEN", L"");
        return primary.rcMonitor;
    }
    const RECT& area = found.rcMonitor;
    // The value is the device name, the size as WxH (for example 1280x1024), and a monitor
    // identifier built around monitorId.
    SetSigvaneEnvironment(L"SIGVANE_SIM_PAD_SCREEN",
                          std::wstring(found.szDevice) + L" " +
                              std::to_wstring(area.right - area.left) + L"x" +
                              std::to_wstring(area.bottom - area.top) + L" MONITOR\\" +
                              monitorId + L"\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001");
    return area;
}

// --- The stand-in Word -----------------------------------------------------------------

void ProgramRun::StartWord() {
    ASSERT_TRUE(word_.Start(ExecutableFolder() + L"\\OfficeStandIn.exe", work_.Path(),
                            L"app=word \"log=" + (work_ / L"calls.log") + L"\""));
    ASSERT_NE(WaitForWindow(word_.Id(), L"OpusApp", L"", kTimeout, true), nullptr)
        << "the stand-in Word showed no window";
}

void ProgramRun::BringDocumentToFront() {
    const std::vector<HWND> frames = WindowsOfProcess(word_.Id(), L"OpusApp");
    ASSERT_FALSE(frames.empty());
    // The first frame found is brought to the front and must become the foreground window within
    // kTimeout.
    SetForegroundWindow(frames.front());
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == frames.front(); }, kTimeout));
}

std::string ProgramRun::Calls() {
    return ReadFileBytes(work_ / L"calls.log");
}

int ProgramRun::Insertions() {
    const std::string calls = Calls();
    int n = 0;
    // Each occurrence is counted once; the search resumes one character after the previous match.
    for (size_t at = calls.find("InlineShapes call"); at != std::string::npos;
         at = calls.find("InlineShapes call", at + 1))
        ++n;
    return n;
}

bool ProgramRun::WaitInsertions(int atLeast) {
    return WaitUntil([&] { return Insertions() >= atLeast; }, kTimeout);
}

// --- Pads ------------------------------------------------------------------------------

void ProgramRun::WritePadScenario(const std::string& text) {
    ASSERT_TRUE(WriteFileBytes(work_ / L"libSign.scenario", text));
}

void ProgramRun::Open(const wchar_t* gate) {
    ASSERT_TRUE(WriteFileBytes(work_ / gate, "go")) << Narrow(gate);
}

bool ProgramRun::WaitPadFinished() {
    return WaitUntil([&] { return FileExists(work_ / L"libSign.finished"); }, kTimeout);
}

void ProgramRun::WriteUg05Scenario(const std::string& text) {
    // The old delivery record is removed so WaitUg05Delivered sees only what follows this
    // scenario.
    DeleteFileW((work_ / L"UG05Sign.delivered").c_str());
    ASSERT_TRUE(WriteFileBytes(work_ / L"UG05Sign.scenario", text));
}

std::string ProgramRun::Ug05Calls() {
    return ReadFileBytes(work_ / L"UG05Sign.log");
}

::testing::AssertionResult ProgramRun::WaitUg05Delivered(const std::string& said) {
    const std::wstring file = work_ / L"UG05Sign.delivered";
    // The file must hold exactly the expected text followed by CRLF.
    if (WaitUntil([&] { return ReadFileBytes(file) == said + "\r\n"; }, kTimeout))
        return ::testing::AssertionSuccess();
    const std::string now = ReadFileBytes(file);
    return ::testing::AssertionFailure()
           << "the UG05's channel said " << (now.empty() ? std::string("nothing") : now);
}

// The file is replaced whole; Wine refuses to replace a file while another process has it
// open, as the stand-in has for a moment on every change of the folder.
void ProgramRun::PlugYz(const std::string& script) {
    const std::wstring plug = work_ / L"yzpen.plugged";
    // Removing the old done file makes YzPlayed wait for this script's own record.
    DeleteFileW((plug + L".done").c_str());
    const std::wstring part = plug + L".part";
    ASSERT_TRUE(WriteFileBytes(part, script));
    // The move is retried until Wine allows the replacement or kTimeout passes.
    ASSERT_TRUE(WaitUntil(
        [&] { return MoveFileExW(part.c_str(), plug.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; },
        kTimeout));
}

void ProgramRun::UnplugYz() {
    // This fails when the plug file is already gone.
    ASSERT_TRUE(DeleteFileW((work_ / L"yzpen.plugged").c_str()));
}

std::string ProgramRun::YzPlayed() {
    std::string played;
    WaitUntil(
        [&] {
            played = ReadFileBytes(work_ / L"yzpen.plugged.done");
            return !played.empty();
        },
        kTimeout);
    // When the done file stays empty until kTimeout, "nothing played" is returned.
    return played.empty() ? "nothing played" : played;
}

}  // namespace testing_win
