// How Sigvane ends, seen from outside: the end of the Windows session (log-off, shutdown)
// and an exit with the UG-6005E attached. The demo build of Sigvane in a working folder of
// its own, the stand-in libSign.dll (the HID list, the UG1040) and the stand-in
// ZCSignDll.dll (the UG-6005E), whose calls are read from their history files.
#include <windows.h>
#include <shellapi.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr DWORD kTimeout = 20000;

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

// Whether the notification area holds the window's icon: changing nothing of an icon
// succeeds only for an icon that is there.
bool TrayIconShown(HWND window) {
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LayOutProgramFolder(work_, {L"libSign.dll", L"zcsign\\ZCSignDll.dll"}));
        WriteUtf16File(work_ / L"cfg\\vq_sign.ini", L"[sign]\r\npen_size=2\r\npen_clr=9\r\n");
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
        SetEnvironmentVariableW(L"SIGVANE_SIM_PAD_SCREEN", nullptr);
        SetEnvironmentVariableW(L"ZCSIGN_SIM_SCRIPT", nullptr);
        SetEnvironmentVariableW(L"ZCSIGN_SIM_HISTORY", (work_ / L"ZCSignDll.history").c_str());
    }
    void TearDown() override {
        sigvane_.Kill();
        SetEnvironmentVariableW(L"ZCSIGN_SIM_HISTORY", nullptr);
        SetEnvironmentVariableW(L"ZCSIGN_SIM_SCRIPT", nullptr);
    }

    void WriteScenario(const std::string& text) {
        ASSERT_TRUE(WriteFileBytes(work_ / L"libSign.scenario", text));
    }
    // The UG1040 attached, its screen the desktop's (one monitor).
    std::string Ug1040Pad() const {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        std::ostringstream s;
        s << "instance id=\"USB\\VID_28BD&PID_000A\\1040E2E01\"\n"
          << "device product=\"UGEE UG1040\" serial=\"E2E-1040\" x=0.." << (w - 1) * 10
          << " y=0.." << (h - 1) * 10 << " pressure=8191\n"
          << "screen left=0 top=0 right=" << w << " bottom=" << h << "\n";
        return s.str();
    }
    std::string LibSignHistory() { return ReadFileBytes(work_ / L"libSign.history"); }
    std::vector<std::string> ZcHistory() { return Lines(ReadFileBytes(work_ / L"ZCSignDll.history")); }

    HWND StartSigvane() {
        if (!sigvane_.Start(work_ / L"Sigvane.exe", work_.Path())) return nullptr;
        return WaitForWindow(sigvane_.Id(), L"#32770", L"Sigvane", kTimeout);
    }
    bool WaitVisible(HWND window, bool visible = true) {
        return WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == visible; }, kTimeout);
    }

    TempFolder work_;
    Process sigvane_;
};

// Log-off or shutdown: Windows asks, then ends the session. The pads are handed back before
// the end-of-session message returns (the process may be ended at any time after it): the
// UG1040 in mode 3 with the mouse given back, the UG-6005E in standby with its SDK still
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
        sigvane_.Kill();  // what a failed case left running
        DeleteFileW((work_ / L"libSign.history").c_str());
        DeleteFileW((work_ / L"ZCSignDll.history").c_str());
        WriteScenario(c.ug1040 ? Ug1040Pad() : kUg6005ePad);
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the pad";
        if (c.ug1040) {
            ASSERT_TRUE(WaitUntil([&] { return LibSignHistory() == "mode=2 mouse=0"; }, kTimeout))
                << LibSignHistory();
        } else {
            // Standby at the connection, then the signing session.
            ASSERT_TRUE(
                WaitUntil([&] { return Count(ZcHistory(), "ZCInitalize=0") == 2; }, kTimeout))
                << Join(ZcHistory());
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
            EXPECT_TRUE(sigvane_.Running());
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
            EXPECT_EQ(sigvane_.WaitExit(kTimeout), 0);
            EXPECT_EQ(LibSignHistory(), "mode=2 mouse=0 mode=3 mouse=1");
            continue;
        }
        // Everything happened before the message returned.
        if (c.ug1040) {
            EXPECT_EQ(LibSignHistory(), "mode=2 mouse=0 mode=3 mouse=1")
                << "the UG1040 was not handed back";
        } else {
            const std::vector<std::string> history = ZcHistory();
            // Back to standby: the session's SDK state rebuilt in mode 0, and left bound.
            const std::vector<std::string> last = After(history, "ZCClearContent");
            EXPECT_EQ(last, (std::vector<std::string>{"ZCFinalize=0", "ZCInitalize=0",
                                                      "ZCSetMode(0)=0"}))
                << Join(history);
            EXPECT_EQ(Count(history, "ZCClearContent=0"), 2u) << Join(history);
        }
        EXPECT_FALSE(TrayIconShown(window)) << "the tray icon stayed";
        EXPECT_EQ(sigvane_.WaitExit(kTimeout), 0);
        EXPECT_EQ(CountStarting(ZcHistory(), "unloaded"), 0u) << Join(ZcHistory());
    }
}

// The UG-6005E's SDK keeps threads of its own (the stand-in: its script thread, asleep).
// Unplugged, the SDK is finalized and unloaded only after its window and drawing surface are
// gone. At exit the SDK is left bound to keep the pad's standby screen, and so it is not
// unloaded at all: the program ends normally with the SDK still loaded.
TEST_F(ProgramEnd, TheUg6005eSdkIsUnloadedOnlyWhenFinalizedAndAfterItsWindows) {
    SetEnvironmentVariableW(L"ZCSIGN_SIM_SCRIPT", L"session 1;sleep 600000");
    WriteScenario(kUg6005ePad);
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG-6005E";
    // The signing session runs (the SDK bound a second time): unplugging takes the window.
    ASSERT_TRUE(WaitUntil([&] { return Count(ZcHistory(), "ZCInitalize=0") == 2; }, kTimeout))
        << Join(ZcHistory());

    WriteScenario("");  // unplugged
    ASSERT_TRUE(WaitVisible(window, false));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto h = ZcHistory();
            return !h.empty() && h.back().compare(0, 8, "unloaded") == 0;
        },
        kTimeout))
        << Join(ZcHistory());
    EXPECT_EQ(ZcHistory().back(), "unloaded bound=0 window=0") << Join(ZcHistory());

    WriteScenario(kUg6005ePad);  // plugged in again: the SDK is loaded and bound anew
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitUntil([&] { return !After(ZcHistory(), "unloaded").empty(); }, kTimeout));

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
    EXPECT_EQ(sigvane_.WaitExit(kTimeout), 0);
    const std::vector<std::string> history = ZcHistory();
    const std::vector<std::string> sinceReplug = After(history, "unloaded");
    EXPECT_EQ(Count(sinceReplug, "ZCFinalize=0") + 1, Count(sinceReplug, "ZCInitalize=0"))
        << "not left bound at exit\n"
        << Join(history);
    EXPECT_EQ(After(sinceReplug, "ZCInitalize"), (std::vector<std::string>{"ZCSetMode(0)=0"}))
        << Join(history);
    EXPECT_EQ(CountStarting(history, "unloaded"), 1u) << "unloaded at exit\n" << Join(history);
}

}  // namespace
