// The program started from outside, as a user starts it.
#include <gtest/gtest.h>

#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr DWORD kStartTimeout = 15000;

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = ExecutableFolder() + L"\\Sigvane.exe";
        ASSERT_NE(GetFileAttributesW(exe_.c_str()), INVALID_FILE_ATTRIBUTES);
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
    }
    // The signing window: the program's dialog, present (hidden) once start-up is done.
    HWND SigningWindow(const Process& p) {
        return WaitForWindow(p.Id(), L"#32770", L"Sigvane", kStartTimeout);
    }
    std::wstring exe_;
    TempFolder work_;
};

TEST_F(Startup, SecondInstanceIsRefusedAndTheFirstRunsOn) {
    Process first;
    ASSERT_TRUE(first.Start(exe_, work_.Path()));
    HWND window = SigningWindow(first);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));  // hidden until a pad becomes active

    Process second;
    ASSERT_TRUE(second.Start(exe_, work_.Path()));
    HWND box = WaitForWindow(second.Id(), L"#32770", L"提示", kStartTimeout, true);
    ASSERT_NE(box, nullptr);
    std::vector<std::wstring> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"应用程序已在运行"), texts.end());
    // No signing window in the refused instance.
    EXPECT_TRUE(WindowsOfProcess(second.Id(), L"#32770", L"Sigvane").empty());

    PostCommand(box, IDOK);
    EXPECT_EQ(second.WaitExit(kStartTimeout), 0);
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(IsWindow(window));

    // Closing the window ends the program; then a new start succeeds.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitExit(kStartTimeout), 0);

    Process third;
    ASSERT_TRUE(third.Start(exe_, work_.Path()));
    HWND again = SigningWindow(third);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(WindowsOfProcess(third.Id(), L"#32770", L"提示").empty());
    PostMessageW(again, WM_CLOSE, 0, 0);
    EXPECT_EQ(third.WaitExit(kStartTimeout), 0);
}

TEST_F(Startup, EscapeEndsTheProgram) {
    Process p;
    ASSERT_TRUE(p.Start(exe_, work_.Path()));
    HWND window = SigningWindow(p);
    ASSERT_NE(window, nullptr);
    // Enter does nothing; the cancel id (Escape, the tray menu's exit item) ends it.
    PostCommand(window, IDOK);
    EXPECT_EQ(p.WaitExit(500), -1);
    PostCommand(window, IDCANCEL);
    EXPECT_EQ(p.WaitExit(kStartTimeout), 0);
}

TEST_F(Startup, RunsWithoutAnyCfgFolder) {
    TempFolder bare;
    Process p;
    ASSERT_TRUE(p.Start(exe_, bare.Path()));
    HWND window = SigningWindow(p);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ControlText(window, 201), L"确认");
    PostMessageW(window, 0x7E8, 1, 2);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.WaitExit(kStartTimeout), 0);
    EXPECT_EQ(GetFileAttributesW((bare / L"cfg").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
