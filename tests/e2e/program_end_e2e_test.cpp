// How Sigvane ends, seen from outside: the end of the Windows session (log-off, shutdown)
// and the UG-6005E's SDK when its pad goes and when the program exits. The stand-in
// libSign.dll (the HID list, the UG1040) and the stand-in ZCSignDll.dll (the UG-6005E) keep
// histories of the calls they received, read here.
#include <windows.h>
#include <shellapi.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

using namespace testing_win;

namespace {

const char kUg6005ePad[] =
    "hid vid=0x28BD pid=0x6005 product=\"UG-6005E\" description=\"USB Input Device\" "
    "serial=\"E2E-6005\"\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const auto& l : lines) n += l == line ? 1 : 0;
    return n;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : lines) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

// The lines after the last one that starts with `prefix` (all of them when there is none).
std::vector<std::string> After(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) from = i + 1;
    return std::vector<std::string>(lines.begin() + from, lines.end());
}

std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

class ProgramEnd : public ProgramRun {
protected:
    ProgramEnd() : ProgramRun({L"libSign.dll", L"zcsign\\ZCSignDll.dll"}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
        SetSigvaneEnvironment(L"ZCSIGN_SIM_HISTORY", work_ / L"ZCSignDll.history");
    }

    // The UG1040 attached, its screen the desktop's (one monitor).
    static std::string Ug1040Pad() {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        std::ostringstream s;
        s << "instance id=\"USB\\VID_28BD&PID_000A\\1040E2E01\"\n"
          << "device product=\"UGEE UG1040\" serial=\"E2E-1040\" x=0.." << (w - 1) * 10
          << " y=0.." << (h - 1) * 10 << " pressure=8191\n"
          << "screen left=0 top=0 right=" << w << " bottom=" << h << "\n";
        return s.str();
    }
    std::string LibSignHistory() { return ReadFileBytes(work_ / L"libSign.history"); }
    std::vector<std::string> ZcHistory() {
        return Lines(ReadFileBytes(work_ / L"ZCSignDll.history"));
    }
    void ForgetHistories() {
        DeleteFileW((work_ / L"libSign.history").c_str());
        DeleteFileW((work_ / L"ZCSignDll.history").c_str());
    }
    // The UG-6005E's signing session runs: the SDK bound a second time (standby first).
    bool WaitUg6005eSession() {
        return WaitUntil([&] { return Count(ZcHistory(), "ZCInitalize=0") == 2; }, kTimeout);
    }
};

// Log-off or shutdown: Windows asks, then ends the session. The pads are handed back before
// the end-of-session message returns (the process may be ended at any time after it): the
// UG1040 in mode 3 with the mouse given back, the UG-6005E back in standby with its SDK still
// bound (its screen stays on) and not unloaded; the tray icon is gone; the program then ends
// by itself. When another program refused, the session goes on and so does Sigvane.
TEST_F(ProgramEnd, TheEndOfTheWindowsSessionHandsThePadsBack) {
    struct Case {
        const char* name;
        bool ug1040;  // else the UG-6005E in a signing session
        BOOL ending;
    } cases[] = {
        {"UG1040", true, TRUE},
        {"UG-6005E", false, TRUE},
        {"the session goes on", true, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetHistories();
        WritePadScenario(c.ug1040 ? Ug1040Pad() : kUg6005ePad);
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the pad";
        if (c.ug1040) {
            ASSERT_TRUE(WaitUntil([&] { return LibSignHistory() == "mode=2 mouse=0"; }, kTimeout))
                << LibSignHistory();
        } else {
            ASSERT_TRUE(WaitUg6005eSession()) << Join(ZcHistory());
        }
        ASSERT_TRUE(WaitUntil([&] { return TrayIconShown(window); }, kTimeout))
            << "no tray icon to begin with";

        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                        SMTO_NORMAL, kTimeout, &answer));
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "Sigvane refused the end of the session";
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, c.ending, ENDSESSION_LOGOFF,
                                        SMTO_NORMAL, kTimeout, &answer));

        if (!c.ending) {
            EXPECT_EQ(LibSignHistory(), "mode=2 mouse=0");
            EXPECT_TRUE(TrayIconShown(window));
            EXPECT_TRUE(SigvaneRunning());
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
            EXPECT_EQ(WaitForExit(), 0);
            EXPECT_EQ(LibSignHistory(), "mode=2 mouse=0 mode=3 mouse=1");
            StopSigvane();
            continue;
        }
        // Everything happened before the message returned.
        if (c.ug1040) {
            EXPECT_EQ(LibSignHistory(), "mode=2 mouse=0 mode=3 mouse=1")
                << "the UG1040 was not handed back";
        } else {
            const std::vector<std::string> history = ZcHistory();
            // Back to standby: the session's SDK state rebuilt in mode 0, and left bound.
            EXPECT_EQ(After(history, "ZCClearContent"),
                      (std::vector<std::string>{"ZCFinalize=0", "ZCInitalize=0", "ZCSetMode(0)=0"}))
                << Join(history);
            EXPECT_EQ(Count(history, "ZCClearContent=0"), 2u) << Join(history);
        }
        EXPECT_FALSE(TrayIconShown(window)) << "the tray icon stayed";
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(CountStarting(ZcHistory(), "unloaded"), 0u) << Join(ZcHistory());
        StopSigvane();
    }
}

// The UG-6005E's SDK runs threads of its own. Unplugged, it is finalized and unloaded only
// after its window and drawing surface are gone. At exit it is left bound to keep the pad's
// standby screen and so it is not unloaded at all, while its thread (the stand-in's script
// player, asleep, holding no reference) is still in its code: the program ends normally
// with the SDK loaded. Only Sigvane holds the stand-in library in both cases.
TEST_F(ProgramEnd, TheUg6005eSdkIsUnloadedOnlyWhenFinalizedAndAfterItsWindows) {
    struct Case {
        const char* name;
        bool unplug;  // else exit
        const wchar_t* script;
    } cases[] = {
        {"unplugged", true, L""},
        {"exit with the SDK's thread asleep", false, L"session 1;unheld;sleep 600000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetHistories();
        SetSigvaneEnvironment(L"ZCSIGN_SIM_SCRIPT", c.script);
        WritePadScenario(kUg6005ePad);
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG-6005E";
        // The signing session runs: unplugging takes the window.
        ASSERT_TRUE(WaitUg6005eSession()) << Join(ZcHistory());

        if (c.unplug) {
            WritePadScenario("");
            ASSERT_TRUE(WaitVisible(window, false));
            ASSERT_TRUE(WaitUntil([&] { return CountStarting(ZcHistory(), "unloaded") > 0; },
                                  kTimeout))
                << Join(ZcHistory());
            const std::vector<std::string> history = ZcHistory();
            EXPECT_EQ(After(history, "ZCFinalize"),
                      (std::vector<std::string>{"unloaded bound=0 window=0"}))
                << Join(history);
            EXPECT_TRUE(SigvaneRunning());
        } else {
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
            EXPECT_EQ(WaitForExit(), 0);
            const std::vector<std::string> history = ZcHistory();
            EXPECT_EQ(CountStarting(history, "unloaded"), 0u) << "unloaded at exit\n"
                                                             << Join(history);
            EXPECT_EQ(After(history, "ZCInitalize"), (std::vector<std::string>{"ZCSetMode(0)=0"}))
                << "not left bound at exit\n"
                << Join(history);
        }
        StopSigvane();
    }
}

}  // namespace
