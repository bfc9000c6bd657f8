#include <gtest/gtest.h>

#include <objbase.h>
#include <gdiplus.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signing/canvas.h"
#include "office/office_target.h"
#include "signing/deliver_signature.h"
#include "signing/evidence/evidence_win.h"
#include "standin.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// Compared with the notices the delivery shows for too little ink and for a missing document.
const wchar_t kSignFirst[] = L"请先签名";
const wchar_t kOpenFileFirst[] = L"请先打开文档";

// The signing window as far as a delivery needs it: a top-level window with a canvas on it.
class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        // COM is initialised as a single-threaded apartment for this thread and released in
        // TearDown. The previous directory is saved so TearDown can return to it.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        previousDirectory_ = cwd;
        ASSERT_TRUE(SetCurrentDirectoryW(work_.Path().c_str()));

        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SvSigningProbe";
        // The result is not checked. Once one test registers the class, it stays registered for
        // the process and later tests reuse it.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"SvSigningProbe", L"Sigvane", WS_OVERLAPPEDWINDOW, 60, 60, 500,
                                  330, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A visible 400 x 250 STATIC child is the view the canvas draws on.
        view_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 400, 250, window_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(view_, nullptr);
        CanvasWindow cw;
        cw.activeDevice = [] { return 6; };  // CS06: 1.4 canvas pixels per view pixel
        cw.pen = [] { return InkPen{0x00000000, 6.0f}; };
        canvas_ = std::make_unique<CStrokeCanvas>(cw);
        ASSERT_TRUE(canvas_->CreateCanvas(view_, 400, 250));
    }

    void TearDown() override {
        office_.reset();
        canvas_.reset();
        if (window_) DestroyWindow(window_);
        SetCurrentDirectoryW(previousDirectory_.c_str());
        CoUninitialize();
    }

    void Sign() {
        // Coordinates are fractions of the canvas. The last sample repeats the final point with
        // zero pressure, the same way the dot in TooLittleInkIsRefusedBeforeLookingForOffice is
        // closed.
        canvas_->DrawSample(InkSample{0.2f, 0.3f, 1.0f});
        canvas_->DrawSample(InkSample{0.5f, 0.7f, 1.0f});
        canvas_->DrawSample(InkSample{0.8f, 0.4f, 1.0f});
        canvas_->DrawSample(InkSample{0.8f, 0.4f, 0.0f});
    }

    // The signing window in the foreground, the stand-in below it.
    bool ShowSigningWindow() {
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        // Returns whether the window became foreground within 3000 ms.
        return WaitUntil([&] { return GetForegroundWindow() == window_; }, 3000);
    }

    bool StartOffice(const std::wstring& arguments) {
        office_ = std::make_unique<StandIn>();
        if (!office_->Start(arguments)) return false;
        // Window activation reaches the X server and comes back asynchronously: wait until
        // the order is settled, the signing window on top and the stand-in's frame below it,
        // where the walk from the foreground window finds it.
        auto ordered = [&] {
            std::vector<WindowEntry> list;
            ListTopLevelWindows(list);
            bool found = false;
            for (const WindowEntry& e : list) found = found || e.handle == office_->Frame();
            return found && !list.empty() && list.front().handle == window_;
        };
        // Success needs ten checks in a row that see the order settled. A failing check resets the
        // count and brings the signing window forward again.
        int steady = 0;
        return WaitUntil(
            [&] {
                if (!ordered()) {
                    steady = 0;
                    ShowSigningWindow();
                    return false;
                }
                return ++steady >= 10;
            },
            8000, 50);
    }

    DeliveryRequest Request() {
        // Every request starts from appType 0 with this fixture's window and canvas. Its hooks
        // record what the user would be shown, so tests compare texts and icons.
        DeliveryRequest r;
        r.signingWindow = window_;
        r.appType = 0;
        r.canvas = canvas_.get();
        r.signFirstText = kSignFirst;
        r.openFileFirstText = kOpenFileFirst;
        r.showNotice = [this](const std::wstring& text) { notices_.push_back(text); };
        r.showMessageBox = [this](const std::wstring& text, UINT icon) {
            boxes_.push_back(text);
            icons_.push_back(icon);
        };
        return r;
    }

    // What the user was shown and what the walk sees, for failure messages.
    std::string Story() const {
        std::string s = "notices:";
        for (const std::wstring& n : notices_) s += " [" + Utf8(n) + "]";
        s += " boxes:";
        for (const std::wstring& b : boxes_) s += " [" + Utf8(b) + "]";
        s += " windows:";
        std::vector<WindowEntry> list;
        ListTopLevelWindows(list);
        for (const WindowEntry& e : list) s += " [" + Utf8(e.title) + "|" + Utf8(e.className) + "]";
        return s;
    }

    // The picture the delivery writes inside the temporary folder. The pic folder must exist, as
    // MissingPictureFolderShowsTheThirdErrorBox shows.
    std::wstring PicturePath() const { return work_ / L"pic\\sign.png"; }

    TempFolder work_;
    std::wstring previousDirectory_;
    HWND window_ = nullptr;
    HWND view_ = nullptr;
    std::unique_ptr<CStrokeCanvas> canvas_;
    std::unique_ptr<StandIn> office_;
    // Held for the fixture's lifetime so GDI+ bitmaps can be created and composed in the tests.
    GdiplusSession gdiplus_;
    std::vector<std::wstring> notices_, boxes_;
    std::vector<UINT> icons_;
};

TEST_F(Delivery, SignatureGoesIntoWordAndTheCanvasIsCleared) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    Sign();
    ASSERT_TRUE(StartOffice(L"app=word"));
    DeliveryRequest r = Request();
    r.autoFit = false;
    EXPECT_TRUE(DeliverSignature(r)) << Story();
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(boxes_.empty());
    std::string png = ReadFileBytes(PicturePath());
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_EQ(office_->Count("InlineShapes call 100(\"" + Utf8(PicturePath()) + "\""), 1u);
    EXPECT_EQ(office_->Count("InlineShape call 104()"), 1u);
    EXPECT_EQ(canvas_->inkBounds(), kEmptyInkBox) << "the canvas is empty for the next signature";
}

TEST_F(Delivery, EverySignatureTypeClearsTheCanvasOnSuccess) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    Gdiplus::Bitmap fingerprint(256, 360, PixelFormat32bppARGB);
    ASSERT_EQ(fingerprint.GetLastStatus(), Gdiplus::Ok);
    struct Case {
        int appType;
        bool withFingerprint;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("appType " + std::to_string(c.appType));
        Sign();  // ink on the canvas whatever the type: a fingerprint-only picture leaves it too
        ASSERT_FALSE(canvas_->inkBounds() == kEmptyInkBox);
        ASSERT_TRUE(StartOffice(L"app=word"));
        DeliveryRequest r = Request();
        r.appType = c.appType;
        r.fingerprint = c.withFingerprint ? &fingerprint : nullptr;
        EXPECT_TRUE(DeliverSignature(r)) << Story();
        EXPECT_EQ(office_->Count("InlineShapes call 100(\"" + Utf8(PicturePath()) + "\""), 1u);
        EXPECT_EQ(canvas_->inkBounds(), kEmptyInkBox)
            << "the canvas is empty for the next signature";
        office_.reset();
    }
}

TEST_F(Delivery, NoOfficeDocumentKeepsTheInk) {
    Sign();
    ASSERT_TRUE(ShowSigningWindow());
    const InkBox before = canvas_->inkBounds();
    EXPECT_FALSE(DeliverSignature(Request()));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], kOpenFileFirst);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(canvas_->inkBounds(), before);
}

TEST_F(Delivery, NoAutomationObjectShowsTheFirstErrorBox) {
    Sign();
    // A Word frame whose document window does not answer for an object model.
    WNDCLASSW wc = {};
    // The frame, its _WwB child and its _WwG grandchild use DefWindowProcW, so nothing answers the
    // request for an object model.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    for (const wchar_t* name : {L"OpusApp", L"_WwB", L"_WwG"}) {
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    HWND word = CreateWindowExW(0, L"OpusApp", L"Document1 - Word", WS_OVERLAPPED, 0, 0, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND wwb = CreateWindowExW(0, L"_WwB", L"", WS_CHILD, 0, 0, 100, 100, word, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"_WwG", L"", WS_CHILD, 0, 0, 100, 100, wwb, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ShowSigningWindow());

    // The real message box, read and closed from outside.
    DeliveryRequest r = Request();
    // With showMessageBox left empty, the delivery shows a real message box. The watcher finds it
    // by dialog class and title, keeps the child text holding "error code", and posts IDOK to
    // dismiss it.
    r.showMessageBox = nullptr;
    std::wstring seen;
    std::thread watcher([&] {
        HWND box = nullptr;
        WaitUntil(
            [&] {
                box = FindWindowW(L"#32770", L"Sigvane");
                return box && IsWindowVisible(box);
            },
            10000);
        if (!box) return;
        for (const std::wstring& text : ChildTexts(box))
            if (text.find(L"error code") != std::wstring::npos) seen = text;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const InkBox before = canvas_->inkBounds();
    EXPECT_FALSE(DeliverSignature(r));
    watcher.join();
    EXPECT_EQ(seen, L"error code:0x00001");
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(canvas_->inkBounds(), before);
    // TearDown does not know this frame, so it is destroyed here.
    DestroyWindow(word);
}

TEST_F(Delivery, MissingPictureFolderShowsTheThirdErrorBox) {
    Sign();
    ASSERT_TRUE(StartOffice(L"app=word"));
    const InkBox before = canvas_->inkBounds();
    // Without the pic folder the picture cannot be saved, so error box 3 is shown, nothing is
    // inserted and the ink stays.
    EXPECT_FALSE(DeliverSignature(Request()));
    ASSERT_EQ(boxes_.size(), 1u) << Story();
    EXPECT_EQ(boxes_[0], L"error code:0x00003");
    EXPECT_EQ(office_->Count("InlineShapes call"), 0u);
    EXPECT_FALSE(canvas_->inkBounds() == kEmptyInkBox) << "the ink stays";
    // The box was widened by the margin, as every composition does.
    EXPECT_EQ(canvas_->inkBounds().minX, before.minX - 8);
}

TEST_F(Delivery, UnreadableFingerprintShowsTheSecondErrorBox) {
    // The fingerprint picture the dialog handed over cannot be read (a bitmap that never
    // loaded): the picture cannot be composed, nothing is saved or inserted, the ink stays.
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    Gdiplus::Bitmap broken((work_ / L"no-such-fingerprint.bmp").c_str());
    ASSERT_NE(broken.GetLastStatus(), Gdiplus::Ok);
    for (int appType : {1, 2}) {
        SCOPED_TRACE("appType " + std::to_string(appType));
        // boxes_ is cleared each round so the size check sees only this round's box.
        boxes_.clear();
        Sign();
        ASSERT_TRUE(StartOffice(L"app=word"));
        DeliveryRequest r = Request();
        r.appType = appType;
        r.fingerprint = &broken;
        EXPECT_FALSE(DeliverSignature(r));
        ASSERT_EQ(boxes_.size(), 1u) << Story();
        EXPECT_EQ(boxes_[0], L"error code:0x00002");
        EXPECT_EQ(office_->Count("InlineShapes call"), 0u);
        EXPECT_EQ(GetFileAttributesW(PicturePath().c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(canvas_->inkBounds() == kEmptyInkBox) << "the ink stays";
        office_.reset();
    }
}

TEST_F(Delivery, TooLittleInkIsRefusedBeforeLookingForOffice) {
    canvas_->DrawSample(InkSample{0.5f, 0.5f, 0.3f});  // a dot
    canvas_->DrawSample(InkSample{0.5f, 0.5f, 0.0f});
    ASSERT_TRUE(StartOffice(L"app=word"));
    EXPECT_FALSE(DeliverSignature(Request()));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], kSignFirst);
    EXPECT_EQ(office_->Count("state WM_GETOBJECT"), 0u);
}

TEST_F(Delivery, HiddenSigningWindowIsShownFirst) {
    Sign();
    ASSERT_FALSE(IsWindowVisible(window_));
    // While the signing window is hidden, the delivery only shows it and returns false with no
    // notice or box.
    EXPECT_FALSE(DeliverSignature(Request()));
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Delivery, FingerprintTypeWithoutFingerprintOpensItsDialog) {
    ASSERT_TRUE(ShowSigningWindow());
    DeliveryRequest r = Request();
    r.appType = 1;
    int opened = 0;
    r.openFingerprintDialog = [&] { ++opened; };
    // appType 1 without a fingerprint calls openFingerprintDialog once and hides the signing
    // window that was shown before.
    EXPECT_FALSE(DeliverSignature(r));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(Delivery, AutomationErrorIsShownWithItsDescriptionAndKeepsTheInk) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    Sign();
    ASSERT_TRUE(StartOffice(L"app=word fail=InlineShapes.100 \"failtext=Word 正忙，请稍后再试。\""));
    EXPECT_FALSE(DeliverSignature(Request()));
    ASSERT_EQ(boxes_.size(), 1u) << Story();
    EXPECT_EQ(boxes_[0], L"Word 正忙，请稍后再试。");
    EXPECT_EQ(icons_[0], static_cast<UINT>(MB_ICONSTOP));
    EXPECT_FALSE(canvas_->inkBounds() == kEmptyInkBox);
}

TEST_F(Delivery, ExcelThatCannotPlaceThePictureKeepsTheInk) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    Sign();
    ASSERT_TRUE(StartOffice(L"app=excel misplace=0,15.3 misplace-always"));
    DeliveryRequest r = Request();
    r.autoFit = true;
    EXPECT_FALSE(DeliverSignature(r));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(office_->Count("Shape call 117()"), 1u);
    EXPECT_FALSE(canvas_->inkBounds() == kEmptyInkBox);
    EXPECT_FALSE(ReadFileBytes(PicturePath()).empty()) << "the picture file is written all the same";
}

}  // namespace

namespace {

// The pen's record of Sign()'s strokes, as the signing window keeps it beside the ink.
void RecordSignature(CStrokeCanvas& canvas) {
    // Starts the canvas's record for device 6, the fixture's active device, with a pad of 0 to
    // 1000 on both axes and pressure up to 100. It then adds the four samples Sign() draws, each
    // with the canvas size and an empty DevicePoint.
    PadDescription pad;
    pad.family = "CS06/CS03";
    pad.hasRanges = true;
    pad.xMax = 1000;
    pad.yMax = 1000;
    pad.pressureMax = 100;
    PenRecord& record = canvas.record();
    record.Begin(6, pad);
    const float points[4][3] = {{0.2f, 0.3f, 1}, {0.5f, 0.7f, 1}, {0.8f, 0.4f, 1}, {0.8f, 0.4f, 0}};
    for (const auto& p : points)
        record.Add(6, p[0], p[1], p[2], DevicePoint{}, canvas.canvasWidth(), canvas.canvasHeight(), 1);
}

// Where the svEd chunk starts and how long it is in all, or npos.
std::pair<size_t, size_t> EvidenceChunkIn(const std::string& png) {
    // Skips the 8-byte PNG signature and walks the chunks. Each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, so 12 + length bytes in all. The walk
    // gives npos once fewer than 12 bytes remain.
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(png.data()) + at;
        const size_t length = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
        if (png.compare(at + 4, 4, "svEd") == 0) return {at, 12 + length};
        at += 12 + length;
    }
    return {std::string::npos, 0};
}

}  // namespace

// Without a key the picture is exactly what it always was; with one, the same picture gains
// the record's chunk before IEND and nothing else changes.
TEST_F(Delivery, WithoutAKeyThePictureIsAsBeforeAndWithOneItOnlyGainsTheRecord) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    std::wstring reason;
    std::unique_ptr<EvidenceKey> key =
        EvidenceKey::Load(std::wstring(SIGVANE_TEST_KEYS) + L"/examiner-2048.pem", &reason);
    ASSERT_TRUE(key) << Utf8(reason);
    ASSERT_TRUE(StartOffice(L"app=word"));
    std::vector<std::wstring> lines;

    Sign();
    RecordSignature(*canvas_);
    DeliveryRequest plain = Request();
    plain.log = [&](const std::wstring& line) { lines.push_back(line); };
    // The first delivery has no key, so the picture carries no svEd chunk. Clearing the canvas
    // also empties the record.
    ASSERT_TRUE(DeliverSignature(plain)) << Story();
    const std::string before = ReadFileBytes(PicturePath());
    EXPECT_EQ(EvidenceChunkIn(before).first, std::string::npos);
    EXPECT_TRUE(canvas_->record().Empty()) << "emptied with the canvas";

    Sign();
    RecordSignature(*canvas_);
    DeliveryRequest sealed = Request();
    sealed.evidenceKey = key.get();
    sealed.penWidth = 6.0f;
    sealed.log = plain.log;
    ASSERT_TRUE(DeliverSignature(sealed)) << Story();
    const std::string after = ReadFileBytes(PicturePath());
    const auto chunk = EvidenceChunkIn(after);
    ASSERT_NE(chunk.first, std::string::npos);
    EXPECT_EQ(after.substr(0, chunk.first) + after.substr(chunk.first + chunk.second), before);
    EXPECT_EQ(after.compare(after.size() - 8, 4, "IEND"), 0);
    EXPECT_TRUE(lines.empty()) << Utf8(lines.empty() ? L"" : lines[0]);
    EXPECT_EQ(office_->Count("InlineShape call 104()"), 2u);
}

// A record that cannot be made never costs the signature: it is delivered as it is, logged.
TEST_F(Delivery, ASignatureWithoutRecordedSamplesIsDeliveredWithoutARecordAndLogged) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"pic").c_str(), nullptr));
    std::wstring reason;
    std::unique_ptr<EvidenceKey> key =
        EvidenceKey::Load(std::wstring(SIGVANE_TEST_KEYS) + L"/examiner-2048.der", &reason);
    ASSERT_TRUE(key) << Utf8(reason);
    ASSERT_TRUE(StartOffice(L"app=word"));
    // Only ink is drawn, so the record has no pen samples. With a key, the delivery still
    // succeeds, writes no svEd chunk, and logs one line giving the reason.
    Sign();  // ink, but no pen samples in the record
    std::vector<std::wstring> lines;
    DeliveryRequest r = Request();
    r.evidenceKey = key.get();
    r.log = [&](const std::wstring& line) { lines.push_back(line); };
    EXPECT_TRUE(DeliverSignature(r)) << Story();
    EXPECT_EQ(EvidenceChunkIn(ReadFileBytes(PicturePath())).first, std::string::npos);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"[Evidence] No pen samples were recorded for this signature; it is "
                        L"delivered without an evidence record.\r\n");
    EXPECT_EQ(office_->Count("InlineShape call 104()"), 1u);
}
