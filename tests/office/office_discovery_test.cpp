#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "office/office_target.h"
#include "standin.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

using K = OfficeTargetKind;

// Windows made by the test itself, destroyed with it.
class TestWindows {
public:
    // Destroys in reverse creation order. Only top-level handles are recorded, and DestroyWindow
    // takes each window's children with it, so nested test windows need no entry of their own.
    ~TestWindows() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) DestroyWindow(*it);
    }
    HWND Make(const wchar_t* className, const std::wstring& title, HWND parent = nullptr,
              DWORD exStyle = 0) {
        HWND hwnd;
        // MDIClient is a system class that needs a CLIENTCREATESTRUCT as its creation parameter.
        // It is therefore not registered here and is always made as a visible child, and its title
        // argument is ignored.
        if (wcscmp(className, L"MDIClient") == 0) {
            CLIENTCREATESTRUCT ccs = {};
            hwnd = CreateWindowExW(0, L"MDIClient", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 200, 200,
                                   parent, nullptr, GetModuleHandleW(nullptr), &ccs);
        } else {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = className;
            RegisterClassW(&wc);  // fails harmlessly when it exists
            // Children are visible at once, while top-level windows start hidden until
            // BringForward or ShowWindow; the first test counts on hidden windows still being
            // listed.
            DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPED;
            hwnd = CreateWindowExW(exStyle, className, title.c_str(), style, 10, 10, 200, 200, parent,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        }
        // A failed creation returns null and is not recorded.
        if (hwnd && !parent) made_.push_back(hwnd);
        return hwnd;
    }
    // Shows a top-level window and makes it the foreground window.
    static bool BringForward(HWND hwnd) {
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        // False when the window has not become foreground within the wait, so callers wrap this in
        // ASSERT_TRUE to stop before any order-dependent checks.
        return WaitUntil([&] { return GetForegroundWindow() == hwnd; }, 3000);
    }

private:
    std::vector<HWND> made_;
};

// Keeps the entries whose handle is one of the test's own, in the order of all rather than of
// ours. The walk's Z order survives the filtering, and unrelated desktop windows drop out.
std::vector<WindowEntry> Ours(const std::vector<WindowEntry>& all, const std::vector<HWND>& ours) {
    std::vector<WindowEntry> out;
    for (const WindowEntry& e : all)
        if (std::find(ours.begin(), ours.end(), e.handle) != ours.end()) out.push_back(e);
    return out;
}

TEST(OfficeDiscovery, ListsFromTheForegroundWindowDown) {
    TestWindows w;
    // 300 characters starting with Long, more than the 259 characters a listed title keeps.
    std::wstring longTitle(300, L'x');
    longTitle.replace(0, 5, L"Long ");
    // Six of these titles are expected to be left out of the listing: Window, Default IME,
    // CiceroUIWndFrame, MSCTFIME UI, HardwareMonitorWindow and the empty one. Lower-case window
    // and a window whose class, not title, is Window stay in.
    std::vector<HWND> ours = {
        w.Make(L"SvProbe", L"Window"),         w.Make(L"SvProbe", L"Default IME"),
        w.Make(L"SvProbe", L"window"),         w.Make(L"SvProbe", L"CiceroUIWndFrame"),
        w.Make(L"SvProbe", L"MSCTFIME UI"),    w.Make(L"SvProbe", L"HardwareMonitorWindow"),
        w.Make(L"SvProbe", L""),               w.Make(L"Window", L"classed as Window"),
        w.Make(L"SvProbe", longTitle),
    };
    HWND anchor = w.Make(L"SvProbe", L"anchor");
    ours.push_back(anchor);
    ASSERT_TRUE(TestWindows::BringForward(anchor));
    // A topmost window lies above the foreground window and is not part of the walk.
    HWND above = w.Make(L"SvProbe", L"above", nullptr, WS_EX_TOPMOST);
    ShowWindow(above, SW_SHOWNOACTIVATE);
    ours.push_back(above);
    // Showing without activation keeps anchor as the foreground window, which the start of the
    // walk depends on.
    ASSERT_EQ(GetForegroundWindow(), anchor);

    std::vector<WindowEntry> all;
    ListTopLevelWindows(all);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().handle, anchor) << "the walk starts at the foreground window";

    std::vector<std::wstring> titles;
    for (const WindowEntry& e : Ours(all, ours)) titles.push_back(e.title);
    // Worked through: anchor is the foreground and comes first. The remaining kept windows follow
    // newest first: the long title cut to 259 characters, then classed as Window, then window.
    std::vector<std::wstring> expected = {L"anchor", longTitle.substr(0, 259), L"classed as Window",
                                          L"window"};
    // Hidden windows are listed too; the order is the Z order, newest on top.
    EXPECT_EQ(titles, expected);
    // Holds for every listed window, not only the test's own.
    for (const WindowEntry& e : all) EXPECT_LE(wcslen(e.title), 259u);
}

TEST(OfficeDiscovery, OnlyTheFirstFrameIsDescendedIntoAndWordTakesItsLastPane) {
    TestWindows w;
    // Excel is made first and Word later, and Word is brought forward, so the Word frame lies
    // above it in the Z order.
    HWND excel = w.Make(L"XLMAIN", L"Book1 - Excel");
    HWND desk = w.Make(L"XLDESK", L"", excel);
    w.Make(L"EXCEL7", L"Book1", desk);

    HWND word = w.Make(L"OpusApp", L"Document1 - Word");
    HWND wwf = w.Make(L"_WwF", L"", word);
    HWND wwb = w.Make(L"_WwB", L"Document1", wwf);
    HWND pane1 = w.Make(L"_WwG", L"", wwb);
    HWND nested = w.Make(L"SvInner", L"", wwb);
    HWND pane2 = w.Make(L"_WwG", L"", nested);  // deeper: found all the same
    HWND pane3 = w.Make(L"_WwG", L"", wwb);
    ASSERT_TRUE(TestWindows::BringForward(word));

    std::vector<WindowEntry> all;
    ListTopLevelWindows(all);
    std::vector<OfficeTarget> frames;
    // Only these two frames are classified, so other frames on the desktop cannot change the
    // count.
    ASSERT_TRUE(ClassifyOfficeFrames(Ours(all, {excel, word}), frames));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, K::Word);
    EXPECT_EQ(frames[0].frame.handle, word);
    // At the frame level no document is set; at the container level below, the frame handle is
    // cleared and the container is held in document.
    EXPECT_EQ(frames[0].document.handle, nullptr);
    EXPECT_EQ(frames[1].kind, K::Excel) << "the Excel frame lies below the Word frame";

    std::vector<OfficeTarget> containers;
    ASSERT_TRUE(FindDocumentContainers(frames[0], containers));
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].document.handle, wwb);
    EXPECT_EQ(containers[0].frame.handle, nullptr);

    std::vector<OfficeTarget> documents;
    ASSERT_TRUE(FindDocumentWindows(containers[0], documents));
    ASSERT_EQ(documents.size(), 3u);
    std::vector<HWND> panes = {documents[0].document.handle, documents[1].document.handle,
                               documents[2].document.handle};
    // Sorting both sides makes the check independent of enumeration order, including the pane
    // nested one level deeper under SvInner.
    std::sort(panes.begin(), panes.end());
    std::vector<HWND> made = {pane1, pane2, pane3};
    std::sort(made.begin(), made.end());
    EXPECT_EQ(panes, made);

    // The caption shows the topmost frame's title.
    EXPECT_EQ(TopOfficeFrameTitle(), L"Document1 - Word");

    // None of these windows answers for an object model: the walk ends without one, and it
    // never went near the Excel frame below.
    OfficeTarget target;
    EXPECT_EQ(DiscoverOfficeTarget(target), DiscoveryOutcome::NoAutomationObject);
    EXPECT_EQ(target.appObject, nullptr);
}

TEST(OfficeDiscovery, SlidePaneOnlyAndWpsChoosesByContainer) {
    TestWindows w;
    HWND ppt = w.Make(L"PP12FrameClass", L"Microsoft PowerPoint - [Presentation1]");
    HWND mdi = w.Make(L"MDIClient", L"", ppt);
    // Without an MDI client the children below would be made top-level, so the test stops here.
    ASSERT_NE(mdi, nullptr);
    HWND doc = w.Make(L"mdiClass", L"Presentation1", mdi);
    w.Make(L"paneClassDC", L"Outline", doc);
    HWND slide = w.Make(L"paneClassDC", L"Slide", doc);
    w.Make(L"paneClassDC", L"Slide", doc);  // a second one is ignored

    HWND wps = w.Make(L"SvWpsFrame", L"工作簿1 - WPS Office");
    HWND desk = w.Make(L"XLDESK", L"", wps);
    HWND sheet = w.Make(L"EXCEL7", L"工作簿1", desk);

    std::vector<OfficeTarget> frames;
    // Entries are filled by hand, so the order is fixed at PowerPoint then WPS whatever the Z
    // order or foreground window. 260 is the buffer length, consistent with the 259-character
    // title limit.
    std::vector<WindowEntry> entries(2);
    for (int i = 0; i < 2; ++i) {
        HWND h = i == 0 ? ppt : wps;
        entries[i].handle = h;
        GetWindowTextW(h, entries[i].title, 260);
        GetClassNameW(h, entries[i].className, 260);
    }
    ASSERT_TRUE(ClassifyOfficeFrames(entries, frames));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, K::PowerPoint12);
    EXPECT_EQ(frames[1].kind, K::Wps);

    std::vector<OfficeTarget> level2, level3;
    // Container and document steps keep the PowerPoint12 kind; of the three panes under the
    // document only the first one titled Slide is returned.
    ASSERT_TRUE(FindDocumentContainers(frames[0], level2));
    EXPECT_EQ(level2[0].kind, K::PowerPoint12);
    ASSERT_TRUE(FindDocumentWindows(level2[0], level3));
    ASSERT_EQ(level3.size(), 1u);
    EXPECT_EQ(level3[0].document.handle, slide);
    EXPECT_EQ(level3[0].kind, K::PowerPoint12);

    level2.clear();
    level3.clear();
    ASSERT_TRUE(FindDocumentContainers(frames[1], level2));
    ASSERT_EQ(level2.size(), 1u);
    // The WPS frame's container is an XLDESK, so the container step yields the Excel kind and the
    // sheet under it becomes the document.
    EXPECT_EQ(level2[0].kind, K::Excel);
    ASSERT_TRUE(FindDocumentWindows(level2[0], level3));
    EXPECT_EQ(level3[0].document.handle, sheet);
}

TEST(OfficeDiscovery, NoOfficeWindowMeansNoDocument) {
    TestWindows w;
    // Its title ends like a Word frame's but its class is not an Office one, so nothing is found
    // and the caption title stays empty.
    HWND notes = w.Make(L"Notepad", L"Notes - Word");
    ASSERT_TRUE(TestWindows::BringForward(notes));
    OfficeTarget target;
    EXPECT_EQ(DiscoverOfficeTarget(target), DiscoveryOutcome::NoDocument);
    EXPECT_EQ(TopOfficeFrameTitle(), L"");
    // A Word frame without its document window is no document either.
    HWND word = w.Make(L"OpusApp", L"Document1 - Word");
    // Only the _WwB container, with no _WwG pane below it.
    w.Make(L"_WwB", L"", word);
    ASSERT_TRUE(TestWindows::BringForward(word));
    EXPECT_EQ(DiscoverOfficeTarget(target), DiscoveryOutcome::NoDocument);
}

// Across processes, each application's document window hands out its object model.
TEST(OfficeDiscovery, FindsTheStandInApplicationsObjectModel) {
    // COM is opened in a single-threaded apartment before discovery can return an object;
    // CoUninitialize at the end pairs with it.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    struct Case {
        const wchar_t* app;
        int kind;
    };
    // The three WPS variants map onto the Word, Excel and PowerPoint kinds, not onto a separate
    // WPS kind.
    const Case cases[] = {{L"word", K::Word},         {L"excel", K::Excel},
                          {L"ppt", K::PowerPoint},    {L"ppt12", K::PowerPoint12},
                          {L"wps-writer", K::Word},   {L"wps-sheet", K::Excel},
                          {L"wps-show", K::PowerPoint}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.app));
        StandIn office;
        ASSERT_TRUE(office.Start(std::wstring(L"app=") + c.app));
        OfficeTarget target;
        ASSERT_EQ(DiscoverOfficeTarget(target), DiscoveryOutcome::Found);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.document.handle, office.Document());
        ASSERT_NE(target.appObject, nullptr);
        // The object answers: a property it does not have is refused by the application.
        DISPPARAMS none = {};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(target.appObject->Invoke(99999, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                           nullptr, nullptr),
                  DISP_E_MEMBERNOTFOUND);
        // The caller owns the reference that discovery returned and must release it.
        target.appObject->Release();
        EXPECT_EQ(office.Count("state WM_GETOBJECT"), 1u);
    }
    CoUninitialize();
}

}  // namespace
