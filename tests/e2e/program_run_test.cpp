// The end-to-end fixture's own verdict, on a small program in Sigvane's place
// (fixture_program.cpp) that runs on, ends or faults as told.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

using namespace testing_win;

namespace {

constexpr UINT kFault = WM_APP + 1;
constexpr UINT kEndWith3 = WM_APP + 2;

class Verdict : public ProgramRun {
protected:
    Verdict() : ProgramRun({}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
        ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"\\FixtureProgram.exe").c_str(),
                              (work_ / L"Sigvane.exe").c_str(), FALSE));
    }
};

TEST_F(Verdict, FailsOnAFaultAndOnAnEndNobodyAskedFor) {
    const struct Case {
        const char* name;
        UINT message;  // 0: none
        bool asked;    // the test asks the program to end
        bool passes;
        const char* unhandled;  // what Wine's output must name, or null
    } cases[] = {
        {"runs on", 0, false, true, nullptr},
        {"asked to end, ends with 0", WM_CLOSE, true, true, nullptr},
        {"asked to end, ends with 3", kEndWith3, true, false, nullptr},
        {"ends with 0 unasked", WM_CLOSE, false, false, nullptr},
        {"faults", kFault, false, false, "wine: Unhandled page fault on write access to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        if (c.message) {
            PostMessageW(window, c.message, 0, 0);
            if (c.asked)
                WaitForExit();
            else
                EXPECT_TRUE(WaitUntil([&] { return !SigvaneRunning(); }, kTimeout));
        }
        EXPECT_EQ(static_cast<bool>(SigvaneOutcome()), c.passes) << SigvaneOutcome().message();
        const ::testing::AssertionResult clean = NoUnhandledException();
        if (c.unhandled)
            EXPECT_NE(std::string(clean.message()).find(c.unhandled), std::string::npos)
                << clean.message();
        else
            EXPECT_TRUE(clean);
        DiscardRun();
    }
}

// After a crash the fixture lets the programs end by themselves before it ends them, so
// that Wine's debugger can finish its report; once the crashed program has ended, the stand-in
// Word that runs on must not hold the clean-up for the whole time-out.
TEST_F(Verdict, CleanUpAfterAFaultDoesNotWaitForTheProgramsThatRunOn) {
    ASSERT_NO_FATAL_FAILURE(StartWord());
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, kFault, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !SigvaneRunning(); }, kTimeout));
    ASSERT_FALSE(NoUnhandledException());
    const DWORD start = GetTickCount();
    DiscardRun();
    EXPECT_LT(GetTickCount() - start, kTimeout / 2) << "the clean-up waited for Word";
    EXPECT_FALSE(WindowsOfProcess(WordId(), L"OpusApp").empty()) << "Word should run on";
}

}  // namespace
