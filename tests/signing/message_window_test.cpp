/*
 * Checks the notice dialog CKOMSGDialog in two ways: its static PaintNotice is drawn into an
 * off-screen capture and the ink is measured, and DoModal is run for real on the test thread while
 * a second thread finds the dialog by class and caption and looks at it or closes it. The modal
 * tests expect DoModal to return IDCANCEL both when the time given to SetMessage runs out and when
 * the close box is used. The last test checks that the owner is enabled, active, in the foreground
 * and focused again once the notice is gone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/resource.h"
#include "signing/message_window.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// Each test holds a GdiplusSession for its whole run through this fixture.
class MessageWindow : public ::testing::Test {
protected:
    GdiplusSession gdiplus_;
};

// Rows that carry ink (anything darker than near-white), grouped into bands.
struct Band {
    int top, bottom, left, right;
};
// Each row counts as inked when any pixel's R+G+B sum is below 384, so 0x7F7F7F (sum 381) is ink
// and 0x808080 (sum 384) is not. Consecutive inked rows join into one band that widens to the
// leftmost and rightmost ink of all its rows. Bands come back top to bottom, and the result is
// empty when nothing is inked.
std::vector<Band> InkBands(const Capture& c) {
    std::vector<Band> bands;
    bool inBand = false;
    for (int y = 0; y < c.height; ++y) {
        int left = c.width, right = -1;
        for (int x = 0; x < c.width; ++x) {
            uint32_t p = c.At(x, y);
            int luminance = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            if (luminance < 3 * 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= 0) {
            // bands.back() below is valid because inBand is only true after a push.
            if (!inBand) bands.push_back({y, y, left, right});
            Band& b = bands.back();
            b.bottom = y;
            b.left = std::min(b.left, left);
            b.right = std::max(b.right, right);
            inBand = true;
        } else {
            inBand = false;
        }
    }
    return bands;
}

TEST_F(MessageWindow, LongTextWrapsOntoCentredLines) {
    const std::wstring text = L"打开采集功能失败！请检查设备是否正常并重新使用采集功能";
    const int width = 290, height = 140;  // the notice's client area at 96 dpi, roughly
    Capture c = CaptureDrawing(width, height,
                               [&](HDC dc) { CKOMSGDialog::PaintNotice(dc, width, height, text); });
    std::vector<Band> bands = InkBands(c);
    ASSERT_GE(bands.size(), 2u) << "the text should wrap";
    for (const Band& b : bands) {
        // Both gaps are measured to the outermost pixel, so a line spanning x 30..259 in a
        // 290-pixel width has gaps of 30 and 30.
        int leftGap = b.left, rightGap = width - 1 - b.right;
        EXPECT_NEAR(leftGap, rightGap, 20) << "line at y=" << b.top << " is not centred";
        EXPECT_GE(b.left, 0);
        EXPECT_LT(b.right, width);
    }
    // Vertically centred as a block.
    int topGap = bands.front().top, bottomGap = height - 1 - bands.back().bottom;
    EXPECT_NEAR(topGap, bottomGap, 16);
}

TEST_F(MessageWindow, EmptyTextIsAPlainWhiteWindow) {
    Capture c = CaptureDrawing(120, 60, [](HDC dc) { CKOMSGDialog::PaintNotice(dc, 120, 60, L""); });
    // Only RGB is compared; the top byte is masked off.
    for (uint32_t p : c.pixels) ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(MessageWindow, ClosesItselfAfterItsTime) {
    CKOMSGDialog notice;
    notice.SetMessage(L"请先签名", 2500);
    HWND seen = nullptr;
    RECT client = {};
    std::wstring caption;
    // Look at the window while the modal loop runs.
    std::thread watcher([&] {
        // This polls up to 3000 ms, longer than the 2500 ms timer, so the window is caught while
        // DoModal's modal loop runs on the main thread.
        WaitUntil([&] { return (seen = FindWindowW(L"#32770", L"Warning")) && IsWindowVisible(seen); },
                  3000);
        if (seen) {
            GetClientRect(seen, &client);
            caption = WindowText(seen);
        }
    });
    DWORD start = GetTickCount();
    INT_PTR result = notice.DoModal();
    DWORD elapsed = GetTickCount() - start;
    watcher.join();
    EXPECT_EQ(result, IDCANCEL);
    // The bounds bracket the 2500 ms given to SetMessage and allow for tick granularity and a slow
    // start.
    EXPECT_GE(elapsed, 2400u);
    EXPECT_LT(elapsed, 6000u);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(caption, L"Warning");
    EXPECT_GT(client.right, client.bottom);  // 145 x 70 dialog units
    // After DoModal returns, the dialog must be destroyed, not only hidden.
    EXPECT_FALSE(IsWindow(seen));
}

TEST_F(MessageWindow, CloseBoxEndsItEarly) {
    CKOMSGDialog notice;
    notice.SetMessage(L"请先打开Office文档", 2500);
    std::thread closer([] {
        HWND w = nullptr;
        WaitUntil([&] { return (w = FindWindowW(L"#32770", L"Warning")) && IsWindowVisible(w); }, 3000);
        // This posts the close command as the close box would, so DoModal ends before the 2500 ms
        // timer.
        if (w) PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    DWORD start = GetTickCount();
    INT_PTR result = notice.DoModal();
    DWORD elapsed = GetTickCount() - start;
    closer.join();
    EXPECT_EQ(result, IDCANCEL);
    // Below 2400 ms shows that the timer did not end it.
    EXPECT_LT(elapsed, 2400u);
}

// A plain visible top-level window of this thread.
HWND MakeTopLevel(const wchar_t* title) {
    // The window is created on the calling thread, and the caller checks for nullptr.
    HWND w = CreateWindowExW(0, L"Static", title, WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 300,
                             200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return w;
}

TEST_F(MessageWindow, OwnerIsActiveAgainAfterTheNoticeCloses) {
    // Another window stands behind the owner, as another program's window would; when the
    // notice goes, the activation must return to its owner and not pass to that one.
    HWND other = MakeTopLevel(L"Other program");
    // Created second, the owner stands above the other window.
    HWND owner = MakeTopLevel(L"Signing window");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(owner, nullptr);
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
    ASSERT_EQ(GetActiveWindow(), owner);

    struct Case {
        const char* name;
        bool closeBox;  // closed early by the user, or by its own timer
    } cases[] = {{"timer", false}, {"close box", true}};
    for (const Case& c : cases) {
        CKOMSGDialog notice;
        // The timer case ends after 200 ms. The close-box case gets 5000 ms, so only the posted
        // close can end it within the test.
        notice.SetMessage(L"请先签名", c.closeBox ? 5000 : 200);
        std::thread closer([&] {
            // In the timer case the thread returns at once, so join does not wait.
            if (!c.closeBox) return;
            HWND w = nullptr;
            WaitUntil(
                [&] { return (w = FindWindowW(L"#32770", L"Warning")) && IsWindowVisible(w); },
                3000);
            if (w) PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        notice.DoModal(owner);
        closer.join();
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.name;
        EXPECT_EQ(GetActiveWindow(), owner) << c.name;
        EXPECT_EQ(GetForegroundWindow(), owner) << c.name;
        // Keys go to the owner again: Escape typed now would reach it.
        EXPECT_EQ(GetFocus(), owner) << c.name;
    }
    // Both windows belong to this thread and are destroyed here.
    DestroyWindow(owner);
    DestroyWindow(other);
}

}  // namespace
