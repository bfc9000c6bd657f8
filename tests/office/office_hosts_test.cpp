#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "office/automation.h"
#include "office/office_host.h"
#include "office/office_target.h"
#include "standin.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

class OfficeHosts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override {
        office_->Stop();
        CoUninitialize();
    }

    // Starts the stand-in and finds its document's object model the way the program does.
    IDispatch* Open(const std::wstring& arguments, int expectedKind) {
        // ADD_FAILURE is used instead of ASSERT because ASSERT cannot return a value from a
        // non-void function; the null return lets callers stop with ASSERT_NE.
        if (!office_->Start(arguments)) {
            ADD_FAILURE() << "stand-in did not start";
            return nullptr;
        }
        OfficeTarget target;
        if (DiscoverOfficeTarget(target) != DiscoveryOutcome::Found) {
            ADD_FAILURE() << "no target found";
            return nullptr;
        }
        EXPECT_EQ(target.kind, expectedKind);
        picture_ = office_->Folder() / L"sign.png";
        WritePictureHeader(picture_, 400, 200);
        return target.appObject;
    }

    // Log lines are narrow strings, so the path is compared in UTF-8.
    std::string Path() const { return Utf8(picture_); }

    std::unique_ptr<StandIn> office_ = std::make_unique<StandIn>();
    std::wstring picture_;
};

// ------------------------------------------------------------------ automation driver

TEST_F(OfficeHosts, DriverRaisesWhatTheApplicationRefuses) {
    IDispatch* window = Open(L"app=word", OfficeTargetKind::Word);
    ASSERT_NE(window, nullptr);
    CDispatchDriver driver(window, true);
    struct Case {
        const char* what;
        std::function<void()> call;
        HRESULT code;
    };
    // Each case must throw AutomationError with the given code and a non-empty description; a call
    // that returns normally counts as a failure.
    const Case cases[] = {
        {"method call of a property", [&] { driver.Call(4); }, DISP_E_MEMBERNOTFOUND},
        {"unknown member", [&] { driver.GetInt(77); }, DISP_E_MEMBERNOTFOUND},
        {"argument too many", [&] { driver.GetObject(4, {DispArg::Int(1)}); }, DISP_E_BADPARAMCOUNT},
        {"wrong argument type",
         [&] {
             // The two GetObject steps must succeed, and only the last call is expected to be
             // refused, for its integer arguments.
             CDispatchDriver selection = driver.GetObject(4);
             CDispatchDriver shapes = selection.GetObject(411);
             shapes.CallObject(100, {DispArg::Int(1), DispArg::Int(0), DispArg::Int(1), DispArg::Int(0)});
         },
         DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.Code(), c.code) << c.what;
            EXPECT_FALSE(e.Description().empty()) << c.what;
        }
    }
    // Objects keep working after refusals, and a detached driver gives its pointer back.
    CDispatchDriver selection = driver.GetObject(4);
    EXPECT_FALSE(selection.IsNull());
    // Detach hands the raw pointer to the caller, who must Release it, and leaves the driver null.
    IDispatch* raw = selection.Detach();
    EXPECT_TRUE(selection.IsNull());
    raw->Release();
}

TEST_F(OfficeHosts, DriverCarriesTheApplicationsDescription) {
    IDispatch* window = Open(L"app=word fail=Selection.411 \"failtext=文档已被锁定，无法编辑。\"",
                             OfficeTargetKind::Word);
    ASSERT_NE(window, nullptr);
    COWordEx word(window);
    try {
        word.InsertPicture(picture_, false, 400, 200);
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_EQ(static_cast<unsigned long>(e.Code()), 0x800A03ECul);
        EXPECT_EQ(e.Description(), L"文档已被锁定，无法编辑。");
    }
    // The failure comes before the picture call, so nothing is inserted.
    EXPECT_EQ(office_->Count("InlineShapes call 100"), 0u);
}

TEST_F(OfficeHosts, BusyApplicationRaises) {
    IDispatch* window = Open(L"app=ppt busy", OfficeTargetKind::PowerPoint);
    ASSERT_NE(window, nullptr);
    COPptEx ppt(window, OfficeTargetKind::PowerPoint);
    try {
        ppt.InsertPicture(picture_, false, 400, 200);
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.Code(), RPC_E_CALL_REJECTED);
        EXPECT_FALSE(e.Description().empty());
    }
}

// ------------------------------------------------------------------ Word

TEST_F(OfficeHosts, WordInsertsAtTheCursorAndFloatsThePicture) {
    IDispatch* window = Open(L"app=word", OfficeTargetKind::Word);
    ASSERT_NE(window, nullptr);
    {
        // The inner scope ends the host object before the log is read.
        COWordEx word(window);
        EXPECT_TRUE(word.InsertPicture(picture_, false, 400, 200));
    }
    EXPECT_EQ(office_->Count("InlineShapes call 100(\"" + Path() + "\", &bool:0, &bool:1, &dispatch)"), 1u);
    // Own size (400 x 200 pixels at 96 dpi), untouched, then floating.
    EXPECT_EQ(office_->Count("state Shape 1 floating size=(300,150)"), 1u);
    // Worked: 400 × 72 / 96 = 300 and 200 × 72 / 96 = 150 points. Without autoFit, no size is
    // written and no font is read.
    EXPECT_EQ(office_->Count("InlineShape put"), 0u);
    EXPECT_EQ(office_->Count("Font get 141"), 0u);
    // The call recorded as InlineShape call 104 must come after the insertion.
    EXPECT_LT(office_->IndexOf("InlineShapes call 100"), office_->IndexOf("InlineShape call 104()"));
}

TEST_F(OfficeHosts, WordWithoutARangeStillPassesAnObject) {
    IDispatch* window = Open(L"app=word norange", OfficeTargetKind::Word);
    ASSERT_NE(window, nullptr);
    {
        COWordEx word(window);
        EXPECT_TRUE(word.InsertPicture(picture_, false, 400, 200));
    }
    // The Range argument is an object variant holding null, which Word accepts as "here".
    EXPECT_EQ(office_->Count("Selection get 400() -> "), 0u);
    EXPECT_EQ(office_->Count("InlineShapes call 100(\"" + Path() +
                             "\", &bool:0, &bool:1, &dispatch:null)"),
              1u);
    EXPECT_EQ(office_->Count("state Shape 1 floating"), 1u);
}

TEST_F(OfficeHosts, WordAutoFitTakesTheHeightOfTheText) {
    struct Case {
        const wchar_t* arguments;
        const char* width;
        const char* height;
    };
    // With autoFit the height takes the font size and the width keeps the picture's 2:1 ratio:
    // font 12 gives 24 × 12, and font 10.5 gives 21 × 10.5.
    const Case cases[] = {
        {L"app=word font=12", "r4:24", "r4:12"},
        {L"app=word font=10.5", "r4:21", "r4:10.5"},
        {L"app=word nofont", "r4:400", "r4:200"},  // no font: the picture's own values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        IDispatch* window = Open(c.arguments, OfficeTargetKind::Word);
        ASSERT_NE(window, nullptr);
        {
            COWordEx word(window);
            EXPECT_TRUE(word.InsertPicture(picture_, true, 400, 200));
        }
        // IndexOf gives a line's position in the log, -1 when absent, so the comparisons check
        // order as well as presence.
        int width = office_->IndexOf(std::string("InlineShape put 9(=") + c.width + ")");
        int height = office_->IndexOf(std::string("InlineShape put 8(=") + c.height + ")");
        EXPECT_GE(width, 0);
        EXPECT_GT(height, width) << "width first, then height";
        EXPECT_GT(office_->IndexOf("InlineShape call 104()"), height);
        office_ = std::make_unique<StandIn>();
    }
}

// ------------------------------------------------------------------ PowerPoint

TEST_F(OfficeHosts, PowerPointPlacesThePictureBySelection) {
    struct Case {
        const wchar_t* arguments;
        int kind;
        bool autoFit;
        const char* placement;  // AddPicture's left, top, width, height
        bool unselects;
    };
    // Selections 0 and 1 put the picture at the origin at its own size. Selection 2 uses the box's
    // corner, and with autoFit also its size. The last case, PowerPoint12 with selection 3, is the
    // only one expected to unselect before adding.
    const Case cases[] = {
        {L"app=ppt selection=0", OfficeTargetKind::PowerPoint, true, "r4:0, r4:0, r4:400, r4:200", false},
        {L"app=ppt selection=1", OfficeTargetKind::PowerPoint, true, "r4:0, r4:0, r4:400, r4:200", false},
        {L"app=ppt selection=2 box=100,80,240,60", OfficeTargetKind::PowerPoint, false,
         "r4:100, r4:80, r4:400, r4:200", false},
        {L"app=ppt selection=2 box=100,80,240,60", OfficeTargetKind::PowerPoint, true,
         "r4:100, r4:80, r4:240, r4:60", false},
        {L"app=ppt12 selection=3 box=30.5,40,250,90", OfficeTargetKind::PowerPoint12, true,
         "r4:30.5, r4:40, r4:250, r4:90", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments) + (c.autoFit ? " autoFit" : ""));
        IDispatch* object = Open(c.arguments, c.kind);
        ASSERT_NE(object, nullptr);
        {
            COPptEx ppt(object, c.kind);
            EXPECT_TRUE(ppt.InsertPicture(picture_, c.autoFit, 400, 200));
        }
        std::string add = "Shapes call 15(\"" + Path() + "\", i4:0, i4:1, " + c.placement + ")";
        EXPECT_EQ(office_->Count(add), 1u);
        int unselect = office_->IndexOf("Selection call 2006()");
        if (c.unselects) {
            EXPECT_GE(unselect, 0);
            EXPECT_LT(unselect, office_->IndexOf("Shapes call 15"));
            EXPECT_EQ(office_->Count("selection=0"), 1u) << "the text selection is gone first";
        } else {
            EXPECT_EQ(unselect, -1);
        }
        office_ = std::make_unique<StandIn>();
    }
}

TEST_F(OfficeHosts, PowerPointWithoutDocumentWindowAddsNothing) {
    IDispatch* pane = Open(L"app=ppt12 nodocwindow", OfficeTargetKind::PowerPoint12);
    ASSERT_NE(pane, nullptr);
    {
        COPptEx ppt(pane, OfficeTargetKind::PowerPoint12);
        EXPECT_FALSE(ppt.InsertPicture(picture_, true, 400, 200));
    }
    // The host asks DocumentWindows once and, getting nothing usable, adds no picture and returns
    // false.
    EXPECT_EQ(office_->Count("DocumentWindows call 0(i4:1)"), 1u);
    EXPECT_EQ(office_->Count("Shapes call 15"), 0u);
}

// ------------------------------------------------------------------ Excel

struct ExcelRun {
    // InsertPicture's return value; it stays false when Open fails.
    bool result = false;
    std::vector<std::string> lines;  // the host's "[ExcelPicture] " lines
    // Counts lines containing text as a substring, not exact matches.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    // The first line containing text, or an empty string when none does.
    std::string First(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return l;
        return {};
    }
};

class ExcelHost : public OfficeHosts {
protected:
    ExcelRun Insert(const std::wstring& arguments, bool autoFit = true, int width = 400, int height = 200) {
        ExcelRun run;
        IDispatch* window = Open(L"app=excel " + arguments, OfficeTargetKind::Excel);
        // Open has already recorded the failure, so an empty run with result false comes back.
        if (!window) return run;
        COExcelEx excel(window);
        // The sink collects every host log line, converted to UTF-8, for this run only.
        excel.SetLogSink([&](const std::wstring& line) { run.lines.push_back(Utf8(line)); });
        run.result = excel.InsertPicture(picture_, autoFit, width, height);
        return run;
    }
};

double Movement(const std::string& line) {
    size_t at = line.find("movement=");
    // NaN when the line has no movement value, so an EXPECT_NEAR on it fails; 9 skips the text
    // movement=.
    return at == std::string::npos ? NAN : atof(line.c_str() + at + 9);
}

TEST_F(ExcelHost, InPlaceAtTheFirstCheck) {
    ExcelRun run = Insert(L"active=C5");
    EXPECT_TRUE(run.result);
    // C5 with 48-point columns and 15-point rows: left 96, top 60, 48 x 15.
    EXPECT_EQ(office_->Count("Shapes call 1723(\"" + Path() + "\", i4:0, i4:1, r4:96, r4:60, r4:48, r4:15)"), 1u);
    EXPECT_EQ(run.Count("[ExcelPicture] range row=5 column=3 types=(5,5,5,5) bounds=(96,60,48,15) valid=1\r\n"), 1u);
    EXPECT_EQ(run.Count("[ExcelPicture] created bounds=(96,60,48,15)\r\n"), 1u);
    // A picture found in place at the first check is verified once and never moved or deleted.
    EXPECT_EQ(run.Count("verify attempt="), 1u);
    EXPECT_EQ(run.Count("[ExcelPicture] verify attempt=0 target=(5,3) actual=(5,3) position=(96,60)\r\n"), 1u);
    EXPECT_EQ(run.Count("movement"), 0u);
    EXPECT_EQ(office_->Count("Shape call 117"), 0u);
}

TEST_F(ExcelHost, RangeBoundsReadColumnBeforeRow) {
    ExcelRun run = Insert(L"active=C3 merge=B2:D4");
    EXPECT_TRUE(run.result);
    // The target's bounds (left, top, width, height), then its column and row.
    std::vector<std::string> reads;
    for (const std::string& line : office_->Matching("Range get ")) {
        size_t at = line.find("Range get ");
        // Keeps the token between Range get (10 characters) and the next parenthesis.
        reads.push_back(line.substr(at + 10, line.find('(', at) - at - 10));
    }
    const std::vector<std::string> bounds = {"127", "126", "122", "123", "240", "257"};
    // Finds where the four bound reads start, then compares that run plus the two reads after it.
    // The min keeps the slice inside reads when fewer than six follow.
    auto start = std::search(reads.begin(), reads.end(), bounds.begin(), bounds.begin() + 4);
    ASSERT_NE(start, reads.end()) << ::testing::PrintToString(reads);
    const std::vector<std::string> read(start, start + std::min<ptrdiff_t>(6, reads.end() - start));
    EXPECT_EQ(read, bounds) << ::testing::PrintToString(reads);
}

TEST_F(ExcelHost, MergedAreaIsTheTarget) {
    ExcelRun run = Insert(L"active=C3 merge=B2:D4");
    EXPECT_TRUE(run.result);
    // Worked: B2:D4 starts at column 2 and row 2, giving left 48 and top 15. It spans three
    // 48-point columns and three 15-point rows, giving 144 × 45.
    EXPECT_EQ(run.Count("range row=2 column=2 types=(5,5,5,5) bounds=(48,15,144,45) valid=1"), 1u);
    EXPECT_EQ(run.Count("verify attempt=0 target=(2,2) actual=(2,2)"), 1u);
    EXPECT_EQ(office_->Count("r4:48, r4:15, r4:144, r4:45)"), 1u);
}

TEST_F(ExcelHost, MisplacedPictureIsNudgedBack) {
    struct Case {
        const wchar_t* arguments;
        const char* firstCheck;
        const char* move;  // which movement line
        double expected;
    };
    // Worked for the first case: the picture's top is 60 + 15.3 = 75.3, inside row 6 (75 to 90),
    // so it moves up 15.3. With rows 6 and 7 hidden, 75.2 falls in row 8 instead.
    const Case cases[] = {
        // One row low and 0.3 point into it: up by the target row's height plus the offset.
        {L"active=C5 misplace=0,15.3", "actual=(6,3)", "relative top movement=", -15.3},
        // One row high: the row between counts, plus at least the minimum.
        {L"active=C5 misplace=0,-14.8", "actual=(4,3)", "relative top movement=", 14.8},
        // Rows 6 and 7 hidden: the picture lands in row 8, and only row 5 is between.
        {L"active=C5 hide=6-7 misplace=0,15.2", "actual=(8,3)", "relative top movement=", -15.2},
        // Fractions of a point off inside the right cell.
        {L"active=C5 misplace=0.7,0", "actual=(5,3)", "relative left movement=", -0.7},
        {L"active=C5 misplace=0,-0.6", "actual=(4,3)", "relative top movement=", 0.6},
        // A column to the right.
        {L"active=C5 misplace=48.4,0", "actual=(5,4)", "relative left movement=", -48.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        ExcelRun run = Insert(c.arguments);
        EXPECT_TRUE(run.result);
        // Exactly two checks: the first sees the misplacement, the second finds the picture at
        // (96,60) in C5 after one movement, and one picture remains.
        EXPECT_EQ(run.Count(std::string("verify attempt=0 target=(5,3) ") + c.firstCheck), 1u);
        EXPECT_EQ(run.Count("verify attempt=1 target=(5,3) actual=(5,3) position=(96,60)"), 1u);
        EXPECT_EQ(run.Count("verify attempt="), 2u);
        std::string line = run.First(c.move);
        EXPECT_NEAR(Movement(line), c.expected, 1e-4) << line;
        EXPECT_EQ(office_->Count("state shapes=1"), 1u);
        EXPECT_EQ(office_->Count("Shape call 117"), 0u);
        office_ = std::make_unique<StandIn>();
    }
}

TEST_F(ExcelHost, UniformRowsCostOneRangeQuery) {
    // 1000 rows of 15 points between the picture and row 5.
    ExcelRun run = Insert(L"active=C5 misplace=0,15000");
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.Count("verify attempt=0 target=(5,3) actual=(1005,3)"), 1u);
    // Worked: top 60 + 15000 = 15060 lies in row 1005. Rows 5 to 1004 are the 1000 rows between,
    // all 15 points high, so one query over 5:1004 gives their total.
    EXPECT_EQ(office_->Count("Worksheet get 197(\"5:1004\", missing)"), 1u);
    EXPECT_EQ(office_->Count("Worksheet get 197("), 1u);
    EXPECT_NEAR(Movement(run.First("relative top movement=")), -15000, 1e-3);
}

TEST_F(ExcelHost, RowQueryBudgetRunsOut) {
    // Rows of alternating heights: every range of two or more rows has to be split.
    double top = 0;
    // Worked: rows 5 to 604 are 300 rows of 15 points and 300 of 16.5, 9450 in all, so adding 0.1
    // lands the picture in row 605.
    for (int r = 5; r <= 604; ++r) top += (r % 2) ? 15.0 : 16.5;
    wchar_t arguments[128];
    swprintf(arguments, 128, L"active=C5 rowsvary=1-1200 misplace=0,%.3f", top + 0.1);
    ExcelRun run = Insert(arguments);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.Count("verify attempt=0 target=(5,3) actual=(605,3)"), 1u);
    // The splitting stops after 256 queries, and the picture is removed without any movement. The
    // host logs its retry line last.
    EXPECT_EQ(office_->Count("Worksheet get 197("), 256u);
    EXPECT_EQ(run.Count("relative top movement"), 0u);
    EXPECT_EQ(office_->Count("Shape call 117()"), 1u);
    EXPECT_EQ(office_->Count("state shapes=0"), 1u);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "[ExcelPicture] insertion failed; signature retained for retry.\r\n");
}

TEST_F(ExcelHost, StillMisplacedAtTheLastCheckIsDeleted) {
    // misplace-always keeps the picture off target after every move.
    ExcelRun run = Insert(L"active=C5 misplace=0,15.3 misplace-always");
    EXPECT_FALSE(run.result);
    // Four checks with a movement between each pair, three in all, then removal; a position
    // failure logs no COM error.
    EXPECT_EQ(run.Count("verify attempt="), 4u);
    EXPECT_EQ(run.Count("verify attempt=3 target=(5,3) actual=(6,3)"), 1u);
    EXPECT_EQ(run.Count("relative top movement"), 3u);
    EXPECT_EQ(office_->Count("Shape call 117()"), 1u);
    EXPECT_EQ(office_->Count("state shapes=0"), 1u);
    EXPECT_EQ(run.Count("COM operation failed"), 0u);
    EXPECT_EQ(run.lines.back(), "[ExcelPicture] insertion failed; signature retained for retry.\r\n");
}

TEST_F(ExcelHost, NothingIsCreatedWithoutAUsableTarget) {
    struct Case {
        const wchar_t* arguments;
        bool autoFit;
        int width, height;
    };
    // A zero width, a negative height, an unknown merge state or non-numeric bounds each stop the
    // insertion before any picture is made. No failure or retry line is logged in any of these
    // cases.
    const Case cases[] = {
        {L"active=C5", false, 0, 200},            // no size
        {L"active=C5", false, 400, -1},
        {L"active=C5 mergecells-empty", true, 400, 200},  // merge state unknown
        {L"active=C5 nonnumeric", true, 400, 200},        // bounds are not numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        ExcelRun run = Insert(c.arguments, c.autoFit, c.width, c.height);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(office_->Count("Shapes call 1723"), 0u);
        EXPECT_EQ(run.Count("insertion failed"), 0u);
        EXPECT_EQ(run.Count("COM operation failed"), 0u);
        office_ = std::make_unique<StandIn>();
    }
}

TEST_F(ExcelHost, NonNumericBoundsAreLoggedWithTheirTypes) {
    ExcelRun run = Insert(L"active=C5 nonnumeric");
    EXPECT_FALSE(run.result);
    // The text (type 8) stops the reading: the later bounds stay 0.
    EXPECT_EQ(run.Count("[ExcelPicture] range row=5 column=3 types=(8,5,5,5) bounds=(0,0,0,0) valid=0\r\n"), 1u);
}

TEST_F(ExcelHost, AutomationErrorWhileAddingIsCaught) {
    ExcelRun run = Insert(L"active=C5 fail=Shapes.1723 \"failtext=AddPicture method failed\"");
    EXPECT_FALSE(run.result);
    ASSERT_EQ(run.lines.size(), 3u);  // the range line, then these two
    EXPECT_EQ(run.lines[1], "[ExcelPicture] COM operation failed HRESULT=0x800a03ec: AddPicture method failed\r\n");
    EXPECT_EQ(run.lines[2], "[ExcelPicture] insertion failed; signature retained for retry.\r\n");
    // The failure is in the adding call itself, so there is no picture to remove.
    EXPECT_EQ(office_->Count("Shape call 117"), 0u);
}

TEST_F(ExcelHost, AutomationErrorAfterAddingDeletesThePicture) {
    ExcelRun run = Insert(L"active=C5 fail=Shape.620");
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.Count("COM operation failed HRESULT=0x800a03ec"), 1u);
    EXPECT_EQ(office_->Count("Shape call 117()"), 1u);
    EXPECT_EQ(office_->Count("state shapes=0"), 1u);
    EXPECT_EQ(run.lines.back(), "[ExcelPicture] insertion failed; signature retained for retry.\r\n");
}

TEST(ExcelNumberRule, AcceptsOnlyFiniteNonNegativeNumbers) {
    struct Case {
        VARTYPE vt;
        double value;
        bool usable;
    };
    // Numeric VARIANT types are accepted when finite and not negative. The upper bound lies
    // between 3.4028234663852886e38, accepted, and 3.5e38, rejected. VT_DATE is refused although
    // it holds a double. VT_BOOL is refused whatever the value column says, since VARIANT_TRUE is
    // always stored.
    const Case cases[] = {
        {VT_R8, 12.5, true},       {VT_I4, 7, true},         {VT_I2, 3, true},
        {VT_R4, 0, true},          {VT_UI1, 200, true},      {VT_R8, -0.01, false},
        {VT_R8, INFINITY, false},  {VT_R8, NAN, false},      {VT_R8, 3.5e38, false},
        {VT_R8, 3.4028234663852886e38, true},
        {VT_BOOL, -1, false},      {VT_DATE, 1, false},      {VT_EMPTY, 0, false},
        {VT_NULL, 0, false},
    };
    for (const Case& c : cases) {
        VARIANT v;
        VariantInit(&v);
        v.vt = c.vt;
        switch (c.vt) {
        case VT_R8: case VT_DATE: v.dblVal = c.value; break;
        case VT_R4: v.fltVal = static_cast<float>(c.value); break;
        case VT_I4: v.lVal = static_cast<LONG>(c.value); break;
        case VT_I2: v.iVal = static_cast<SHORT>(c.value); break;
        case VT_UI1: v.bVal = static_cast<BYTE>(c.value); break;
        case VT_BOOL: v.boolVal = VARIANT_TRUE; break;
        default: break;
        }
        double out = -1;
        EXPECT_EQ(ExcelNumber(v, &out), c.usable) << "vt " << c.vt << " value " << c.value;
        if (c.usable) {
            // An R4 case is compared with its value after rounding to float, since that is what
            // the VARIANT held.
            EXPECT_EQ(out, static_cast<double>(c.vt == VT_R4 ? static_cast<float>(c.value) : c.value));
        }
    }
    // By reference counts as the value; text and arrays never do.
    double target = 4.25, out = 0;
    VARIANT ref;
    // VT_BYREF is read through pdblVal, so the pointed-to double is the result.
    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &target;
    EXPECT_TRUE(ExcelNumber(ref, &out));
    EXPECT_EQ(out, 4.25);
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"12");
    EXPECT_FALSE(ExcelNumber(text, &out));
    VariantClear(&text);
    VARIANT array;
    array.vt = VT_ARRAY | VT_R8;
    // The array flag is refused even with no array behind it.
    array.parray = nullptr;
    EXPECT_FALSE(ExcelNumber(array, &out));
}

}  // namespace
