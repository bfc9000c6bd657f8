// The UG05 adapter under Wine: the stand-in UG05Sign.dll (scripted through its scenario)
// and a pipe in place of the pad's HID interface, written by the test report by report.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/messages.h"
#include "devices/ug05/ug05_adapter.h"
#include "win_driver.h"

using namespace velqorn;
using namespace testing_win;

namespace {

// Ten seconds, the default bound for each wait on the adapter; the failed-wait test doubles it
// because its log hook may itself block this long.
constexpr DWORD kTimeout = 10000;
// The only record with a product and a serial; tests expect the adapter to open this path rather
// than the mi_00 one listed before it.
const wchar_t kCol02Path[] = L"\\\\?\\hid#vid_28bd&pid_600c&mi_01&col02#7&1a2b&0&0001#{4d1e55b2}";

// The pad's end of the HID interface: a message-mode pipe whose reading end the adapter gets.
class PipePad {
public:
    // Each call makes a fresh pipe, named by process ID and a per-process counter so no two opens
    // collide, and first closes any previous server end, so one PipePad feeds one reader at a
    // time; a second adapter needs its own PipePad.
    HANDLE Open() {
        static int counter = 0;
        const std::wstring name = L"\\\\.\\pipe\\ug05-adapter-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        Close();
        // One instance, outbound only: the test writes, the adapter's handle reads.
        server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        // The client end is opened for overlapped reads, as both the adapter and the failed-wait
        // test read it; FILE_WRITE_ATTRIBUTES is the access SetNamedPipeHandleState needs on a
        // handle that otherwise only reads.
        HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        // Message read mode makes each ReadFile return one whole report as it was written, not a
        // run of bytes that could span two reports.
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
        // Reports sent before this open are written now, in their order, so they wait in the pipe
        // for the adapter's first read.
        for (const auto& r : pending_) Write(r);
        pending_.clear();
        // Counted so tests can see how often the adapter opened the interface, e.g. twice after a
        // restart.
        ++opened;
        return client;
    }
    // Before the adapter opens the interface, reports wait until it does.
    void Send(const std::vector<uint8_t>& report) {
        // INVALID_HANDLE_VALUE marks that no server end exists yet; queued reports go out in order
        // at the next Open.
        if (server_ == INVALID_HANDLE_VALUE)
            pending_.push_back(report);
        else
            Write(report);
    }
    // Closing the server end makes the reader's pending and later reads fail, which the
    // failing-read test uses to end a session.
    void Close() {
        if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
        server_ = INVALID_HANDLE_VALUE;
    }
    ~PipePad() { Close(); }
    int opened = 0;

private:
    // A blocking write of the whole report as one message; its result is not checked.
    void Write(const std::vector<uint8_t>& r) {
        DWORD written = 0;
        WriteFile(server_, r.data(), static_cast<DWORD>(r.size()), &written, nullptr);
    }
    HANDLE server_ = INVALID_HANDLE_VALUE;
    std::vector<std::vector<uint8_t>> pending_;
};

// Builds a 64-byte pen report: byte 0 is 2, byte 1 the status (1 down, 0 lifted in these tests),
// then x, y and pressure as little-endian 16-bit values; e.g. x=1100 (0x044C) gives r[2]=0x4C and
// r[3]=0x04.
std::vector<uint8_t> Pen(uint8_t status, uint16_t x, uint16_t y, uint16_t pressure) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 2;
    r[1] = status;
    r[2] = x & 0xFF;
    r[3] = x >> 8;
    r[4] = y & 0xFF;
    r[5] = y >> 8;
    r[6] = pressure & 0xFF;
    r[7] = pressure >> 8;
    return r;
}
// A key report: status 0x80 and the key's letters from byte 2 on, without a terminator; the
// remaining bytes stay zero.
std::vector<uint8_t> Key(const char* letters) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 2;
    r[1] = 0x80;
    std::memcpy(r.data() + 2, letters, std::strlen(letters));
    return r;
}

// The adapter's window: it counts the wake-ups it receives, whoever pumps the messages (the
// test's waits dispatch whatever is queued).
LRESULT CALLBACK CountingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIGN_UG05) {
        // The counter's address is put in the window's user data by CreateCountingWindow; a
        // wake-up dispatched while it is null is not counted.
        if (auto* count = reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) ++*count;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateCountingWindow(int* count) {
    // Registered once per process, on the first call; a failed registration leaves 0, and every
    // later call then returns null.
    static const ATOM kClass = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = CountingWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Ug05AdapterTestWindow";
        return RegisterClassW(&wc);
    }();
    if (kClass == 0) return nullptr;
    // HWND_MESSAGE gives a message-only window: it receives posted messages but is never shown.
    HWND window = CreateWindowExW(0, L"Ug05AdapterTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(count));
    return window;
}

class Ug05AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = ExecutableFolder() + L"\\UG05Sign.dll";
        ASSERT_TRUE(CopyFileW(source_.c_str(), (exe_ / L"UG05Sign.dll").c_str(), FALSE));
        SetEnvironmentVariableW(L"SIGVANE_UG05_SCENARIO", (exe_ / L"UG05Sign.scenario").c_str());
        SetEnvironmentVariableW(L"SIGVANE_UG05_LOG", (exe_ / L"calls.log").c_str());
        // Default: the picture callback follows right after the start, so the session ends by
        // itself; tests that need a live session write "picture after=confirm".
        Scenario("picture after=start\n");
        // The mi_00 record comes first, with no product or serial; the failures test pops the last
        // record to leave only this one.
        devices_.push_back(Device(L"\\\\?\\hid#vid_28bd&pid_600c&mi_00#1", L"", L""));
        devices_.push_back(Device(kCol02Path, L"UG05 Signature Pad", L"UG05-0001"));
        window_ = CreateCountingWindow(&announced_);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // The adapters are destroyed before the window they were given, so none outlives it.
        adapters_.clear();
        DestroyWindow(window_);
        SetEnvironmentVariableW(L"SIGVANE_UG05_SCENARIO", nullptr);
        SetEnvironmentVariableW(L"SIGVANE_UG05_LOG", nullptr);
    }

    static HidDeviceRecord Device(const std::wstring& path, const wchar_t* product,
                                  const wchar_t* serial) {
        HidDeviceRecord d;
        d.vendorId = 0x28BD;
        d.productId = 0x600C;
        d.path = path;
        d.product = product;
        d.serial = serial;
        return d;
    }

    void Scenario(const std::string& text) {
        ASSERT_TRUE(WriteFileBytes(exe_ / L"UG05Sign.scenario", text));
    }

    Ug05Adapter::Environment Env() {
        Ug05Adapter::Environment env;
        // Returns a copy of devices_ as it is at each call, so a test changes what the adapter
        // sees by editing devices_.
        env.enumerate = [this] { return devices_; };
        // Records which path the adapter chose and hands it a new client end of pad_.
        env.openInterface = [this](const std::wstring& path) {
            openedPath_ = path;
            return pad_.Open();
        };
        env.log = [this](const std::wstring& line) {
            // The adapter may log from its reader thread, so the list is locked here and in
            // Logged.
            std::lock_guard<std::mutex> lock(logLock_);
            log_.push_back(line);
        };
        env.executableFolder = exe_.Path();
        env.localAppData = appData_.Path();
        return env;
    }

    Ug05Adapter& Make(Ug05Adapter::Environment env) {
        // Owned by the fixture until TearDown, so the returned reference stays valid for the whole
        // test.
        adapters_.emplace_back(new Ug05Adapter(std::move(env)));
        adapters_.back()->SetWindow(window_);
        return *adapters_.back();
    }
    Ug05Adapter& Make() { return Make(Env()); }

    bool Logged(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(logLock_);
        for (const auto& l : log_)
            if (l == line) return true;
        return false;
    }

    // Waits for the next event, woken by the adapter's WM_SIGN_UG05.
    bool NextEvent(Ug05Adapter& a, PenEvent& out, DWORD timeout = kTimeout) {
        // The deadline in GetTickCount units; the signed difference below stays right across the
        // 32-bit wrap, e.g. until = 5 after wrapping and now = 0xFFFFFFF0 leaves 21 ms.
        const DWORD until = GetTickCount() + timeout;
        for (;;) {
            if (a.PopEvent(out)) return true;
            const DWORD now = GetTickCount();
            if (static_cast<LONG>(until - now) <= 0) return false;
            // Sleeps until a message is posted or the deadline passes; dispatching it runs the
            // window procedure, which counts the wake-up, and the loop then looks for an event
            // again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_POSTMESSAGE);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
    }

    // Every wake-up posted so far: those the window received while the test waited and those
    // still queued (NextEvent pops events the adapter had queued before it looked without
    // waiting, and their wake-ups stay behind).
    int Announcements() {
        // Only this window's queued wake-ups are dispatched, so those NextEvent left behind are
        // counted too.
        MSG msg;
        while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return announced_;
    }

    // The folder under the temporary AppData where the tests expect the adapter's per-digest
    // directories.
    std::wstring RuntimeRoot() { return appData_ / L"VE Zuzuri Duzadazav\\ug05"; }

    TempFolder exe_;
    TempFolder appData_;
    std::wstring source_;
    std::vector<HidDeviceRecord> devices_;
    PipePad pad_;
    std::wstring openedPath_;
    std::mutex logLock_;
    std::vector<std::wstring> log_;
    HWND window_ = nullptr;
    int announced_ = 0;
    std::vector<std::unique_ptr<Ug05Adapter>> adapters_;
};

TEST_F(Ug05AdapterTest, RunsFromAVerifiedCopyNamedByItsDigest) {
    Ug05Adapter& a = Make();
    ASSERT_TRUE(a.StartSession(11));
    const std::wstring dir = a.runtimeDir();
    // The runtime directory must sit one level below the root and be named by 64 lowercase
    // hexadecimal characters.
    ASSERT_EQ(dir.substr(0, RuntimeRoot().size() + 1), RuntimeRoot() + L"\\");
    const std::wstring digest = dir.substr(RuntimeRoot().size() + 1);
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    EXPECT_EQ(a.sdkPath(), dir + L"\\UG05Sign.dll");
    // The copy holds exactly the bytes of the library beside the executable.
    EXPECT_EQ(ReadFileBytes(a.sdkPath()), ReadFileBytes(source_));
    EXPECT_EQ(openedPath_, kCol02Path);
    EXPECT_EQ(a.product(), L"UG05 Signature Pad");
    EXPECT_TRUE(
        Logged(L"Connected (VID=28BD PID=600C, product=\"UG05 Signature Pad\", "
               L"serial=\"UG05-0001\")."));
    EXPECT_TRUE(Logged(L"Signature session started (800x420, pressure levels=1024)."));
    const std::wstring png = a.sessionPng();
    EXPECT_EQ(png.substr(0, dir.size() + 6), dir + L"\\sign-");
    // dir, then 6 characters for "\sign-", 36 more and 4 for ".png": with a dir of 40 characters
    // the path has 86.
    EXPECT_EQ(png.size(), dir.size() + 6 + 36 + 4);
    // The SDK got the pen width and the session picture's path.
    EXPECT_NE(ReadFileBytes(exe_ / L"calls.log")
                  .find("UgeeStartSign width=11 path=" + Narrow(png) + "\r\n"),
              std::string::npos);
}

TEST_F(Ug05AdapterTest, ReusesAVerifiedCopyAndReplacesATamperedOne) {
    std::wstring copy;
    {
        Ug05Adapter a(Env());
        ASSERT_TRUE(a.StartSession(5));
        copy = a.sdkPath();
    }
    // A copy that still verifies is not copied again: a read-only one does not stop the start.
    ASSERT_TRUE(SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        // A read-only copy could not be written over, so this start succeeding shows the verified
        // copy was used as it stood.
        Ug05Adapter a(Env());
        EXPECT_TRUE(a.StartSession(5));
    }
    ASSERT_TRUE(SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL));
    std::string bytes = ReadFileBytes(copy);
    // Flipping one byte in the middle keeps the size but breaks verification, so the next start
    // must put back the source's bytes.
    bytes[bytes.size() / 2] ^= 0x5A;
    ASSERT_TRUE(WriteFileBytes(copy, bytes));
    {
        Ug05Adapter a(Env());
        EXPECT_TRUE(a.StartSession(5));
        EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source_));
    }
}

TEST_F(Ug05AdapterTest, ANewLibraryVersionGetsADirectoryOfItsOwn) {
    std::wstring first;
    {
        Ug05Adapter a(Env());
        ASSERT_TRUE(a.StartSession(5));
        first = a.runtimeDir();
    }
    // Trailing bytes after the image: another file, still a loadable library.
    std::string bytes = ReadFileBytes(exe_ / L"UG05Sign.dll");
    // 512 extra bytes change the digest, so the adapter must use a new directory and leave the
    // first copy where it was.
    ASSERT_TRUE(WriteFileBytes(exe_ / L"UG05Sign.dll", bytes + std::string(512, 'v')));
    Ug05Adapter a(Env());
    ASSERT_TRUE(a.StartSession(5));
    EXPECT_NE(a.runtimeDir(), first);
    EXPECT_TRUE(FileExists(first + L"\\UG05Sign.dll"));
    EXPECT_EQ(ReadFileBytes(a.sdkPath()).size(), bytes.size() + 512);
}

TEST_F(Ug05AdapterTest, TheVerifiedCopyCannotBeChangedBeforeItIsLoaded) {
    Ug05Adapter::Environment env = Env();
    DWORD writeError = 0;
    // Called with the copy's path just before it is loaded; a write open that shares read and
    // write still failing with a sharing violation shows the adapter holds the file open without
    // write sharing.
    env.beforeLoad = [&](const std::wstring& path) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        writeError = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    };
    Ug05Adapter& a = Make(std::move(env));
    ASSERT_TRUE(a.StartSession(5));
    EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(Ug05AdapterTest, StartFailuresAnswerFalseWithTheirReason) {
    struct Case {
        const char* name;
        std::string scenario;
        bool removeDll;
        bool noCol02;
        std::wstring line;
    } cases[] = {
        {"no dll", "", true, false, L"UG05Sign.dll is missing from the executable directory."},
        {"no col02", "", false, true,
         L"Cannot start signing because the MI_01 Col02 HID interface was not found."},
        {"open", "result UgeeOpenDevice=3\n", false, false, L"UgeeOpenDevice failed (result=3)."},
        {"callback", "result UgeeGetBase64CallBack=1\n", false, false,
         L"UgeeGetBase64CallBack failed (result=1)."},
        {"start", "result UgeeStartSign=-2\n", false, false, L"UgeeStartSign failed (result=-2)."},
    };
    // Each case breaks one step of the start and expects false plus its log line, then repairs the
    // step and checks a second adapter still starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario(c.scenario);
        if (c.removeDll) DeleteFileW((exe_ / L"UG05Sign.dll").c_str());
        // Saved so that the dropped col02 record is put back before the second adapter starts.
        auto devices = devices_;
        if (c.noCol02) devices_.pop_back();
        {
            Ug05Adapter a(Env());
            a.SetWindow(window_);
            EXPECT_FALSE(a.StartSession(5));
            EXPECT_TRUE(Logged(c.line));
            EXPECT_FALSE(a.IsSessionActive());
            EXPECT_FALSE(a.ReaderRunning());
            EXPECT_TRUE(a.sessionPng().empty());
            // The callback was left free for the next session.
            Scenario("");
            // The deleted copy is restored from the built library so the second start can load it.
            if (c.removeDll) CopyFileW(source_.c_str(), (exe_ / L"UG05Sign.dll").c_str(), FALSE);
            devices_ = devices;
            Ug05Adapter b(Env());
            // Succeeding here shows the failed start left the SDK callback free.
            EXPECT_TRUE(b.StartSession(5));
        }
    }
}

TEST_F(Ug05AdapterTest, ASecondAdapterCannotTakeTheCallback) {
    // The picture waits for a confirmation, so a's session stays active while b tries to start.
    Scenario("picture after=confirm\n");
    Ug05Adapter& a = Make();
    ASSERT_TRUE(a.StartSession(5));
    // A separate pad, because pad_.Open would first close the server end that a is reading.
    PipePad second;  // its own reading of the interface
    Ug05Adapter::Environment env = Env();
    env.openInterface = [&](const std::wstring&) { return second.Open(); };
    Ug05Adapter& b = Make(std::move(env));
    EXPECT_FALSE(b.StartSession(5));
    EXPECT_TRUE(Logged(L"Another UG05 adapter instance is already using the SDK callback."));
    EXPECT_TRUE(a.IsSessionActive());
}

TEST_F(Ug05AdapterTest, APathTheCodePageCannotHoldFailsOnlyForTheSessionPicture) {
    // In the executable's folder it does not matter.
    TempFolder odd;
    // Non-Latin characters in the executable folder do not stop the start; the same characters in
    // the AppData folder, where the session picture goes, do.
    const std::wstring exeDir = odd / L"\u16A0\u0141exe";
    ASSERT_TRUE(CreateDirectoryW(exeDir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(source_.c_str(), (exeDir + L"\\UG05Sign.dll").c_str(), FALSE));
    Ug05Adapter::Environment env = Env();
    env.executableFolder = exeDir;
    {
        Ug05Adapter a(env);
        EXPECT_TRUE(a.StartSession(5));
    }
    env.localAppData = odd / L"\u16A0\u0141data";
    Ug05Adapter a(env);
    // Refused before any reader is started, as the check below confirms.
    EXPECT_FALSE(a.StartSession(5));
    EXPECT_TRUE(Logged(L"The UG05 AppData PNG path cannot be represented for the vendor SDK."));
    EXPECT_FALSE(a.ReaderRunning());
}

// The pen still on the pad when the session starts (the hand resting after the previous
// signature): its reports are read by the session, which goes on, but that contact is not
// drawn; the next one, after the pen was lifted, is.
TEST_F(Ug05AdapterTest, APenStillDownWhenTheSessionStartsLeavesNoDot) {
    // A slow SDK opening leaves time for the waiting reports to be read early.
    Scenario("picture after=confirm\ndelay UgeeOpenDevice=400\n");
    // Sent before the adapter opens the pipe, so they wait in PipePad and are the first reports
    // the reader gets: a pen already down.
    pad_.Send(Pen(1, 1024, 3375, 1023));
    pad_.Send(Pen(1, 1100, 3375, 900));
    Ug05Adapter& a = Make();
    ASSERT_TRUE(a.StartSession(5));
    // The lift ends the old contact; it gives no event before the new contact, as the next check
    // expects.
    pad_.Send(Pen(0, 1100, 3375, 0));     // lifted
    pad_.Send(Pen(1, 5120, 3375, 1023));  // the new signature's first contact
    PenEvent e;
    ASSERT_TRUE(NextEvent(a, e));
    EXPECT_EQ(e.kind, kUg05Pen);
    // x=5120 gives 0.5; the contact before the session was at x=1024 and 1100, so 0.5 shows the
    // first event is the new contact.
    EXPECT_FLOAT_EQ(e.sample.x, 0.5f) << "the contact from before the session was drawn";
    // Pressure 1023, the top of the 1024 levels logged at the start, gives 1.0.
    EXPECT_FLOAT_EQ(e.sample.pressure, 1.0f);
    EXPECT_TRUE(a.ReaderRunning()) << "the reader goes on";
    pad_.Send(Pen(0, 5120, 3375, 0));
    ASSERT_TRUE(NextEvent(a, e));
    EXPECT_FLOAT_EQ(e.sample.x, 0.5f);
    // The lift is reported as a sample at the same place with pressure 0.
    EXPECT_FLOAT_EQ(e.sample.pressure, 0.0f);
}

TEST_F(Ug05AdapterTest, PadKeysAndTheirEffectOnTheReader) {
    Scenario("picture after=confirm\n");
    Ug05Adapter& a = Make();
    ASSERT_TRUE(a.StartSession(5));
    // A lift first, so the pen-down after it is a fresh contact and is drawn.
    pad_.Send(Pen(0, 0, 0, 0));
    pad_.Send(Pen(1, 100, 100, 200));
    pad_.Send(Key("CL"));
    pad_.Send(Key("CNCL"));
    // Sent after the cancel key; the reader has ended there, so it yields no event.
    pad_.Send(Pen(1, 100, 100, 200));
    PenEvent e;
    ASSERT_TRUE(NextEvent(a, e));
    EXPECT_EQ(e.kind, kUg05Pen);
    ASSERT_TRUE(NextEvent(a, e));
    EXPECT_EQ(e.kind, kUg05Clear);
    ASSERT_TRUE(NextEvent(a, e));
    EXPECT_EQ(e.kind, kUg05Cancel);
    EXPECT_TRUE(Logged(L"The UG05 physical cancel key ended the signature session."));
    EXPECT_TRUE(WaitUntil([&] { return !a.ReaderRunning(); }, kTimeout)) << "the reader ended";
    EXPECT_FALSE(a.IsSessionActive());
    EXPECT_FALSE(NextEvent(a, e, 300)) << "nothing after the cancel";
    // Three events, three wake-ups: pen, clear and cancel.
    EXPECT_EQ(Announcements(), 3) << "one wake-up per event";
}

TEST_F(Ug05AdapterTest, AFailingReadEndsTheSessionWithKind5) {
    Scenario("picture after=confirm\n");
    Ug05Adapter& a = Make();
    ASSERT_TRUE(a.StartSession(5));
    // Closing the server end breaks the reader's read.
    pad_.Close();
    PenEvent e;
    ASSERT_TRUE(NextEvent(a, e));
    EXPECT_EQ(e.kind, kUg05Failure);
    EXPECT_TRUE(Logged(L"UG05 HID reading failed; the active signature was cancelled."));
    // The failed read also drops the connection, not only the session.
    EXPECT_FALSE(a.connected());
    EXPECT_FALSE(NextEvent(a, e, 300));
}

TEST_F(Ug05AdapterTest, UnpluggingDuringASessionQueuesOneKind5) {
    Scenario("picture after=confirm\n");
    Ug05Adapter& a = Make();
    ASSERT_TRUE(a.StartSession(5));
    const std::wstring png = a.sessionPng();
    auto attached = devices_;
    devices_.clear();
    // Both calls see no device; the second queues nothing more, so a single failure event is left.
    EXPECT_FALSE(a.UpdatePresence());
    EXPECT_FALSE(a.UpdatePresence());
    PenEvent e;
    ASSERT_TRUE(a.PopEvent(e));
    EXPECT_EQ(e.kind, kUg05Failure);
    EXPECT_FALSE(a.PopEvent(e)) << "one event only";
    EXPECT_TRUE(Logged(L"UG05 was disconnected during an active signature session."));
    EXPECT_FALSE(a.ReaderRunning());
    EXPECT_TRUE(a.devicePath().empty());
    EXPECT_TRUE(a.sessionPng().empty());

    // Idle: plugging in and out again logs nothing more and empties what was stored.
    devices_ = attached;
    // Presence comes back from the restored list, and with it the serial of the col02 record.
    EXPECT_TRUE(a.UpdatePresence());
    EXPECT_EQ(a.serial(), L"UG05-0001");
    // The log size before the idle unplug, which must add no line.
    const size_t lines = log_.size();
    devices_.clear();
    EXPECT_FALSE(a.UpdatePresence());
    EXPECT_EQ(log_.size(), lines);
    EXPECT_TRUE(a.serial().empty());
    EXPECT_FALSE(a.PopEvent(e));
}

TEST_F(Ug05AdapterTest, ThePictureCallbackFromTheSdksThread) {
    struct Case {
        const char* scenario;
        bool text;  // a non-empty Base64 text arrives
    } cases[] = {
        {"picture after=start text=valid\n", true},
        {"picture after=start text=null\n", false},
        {"picture after=start text=empty\n", false},
        {"picture after=start text=valid repeat=2\n", true},
    };
    // Each scenario ends the session by the SDK's picture callback; they differ in the Base64
    // text, null and empty both giving an empty event text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Scenario(c.scenario);
        Ug05Adapter a(Env());
        a.SetWindow(window_);
        ASSERT_TRUE(a.StartSession(5));
        const std::wstring png = a.sessionPng();
        PenEvent e;
        ASSERT_TRUE(NextEvent(a, e));
        EXPECT_EQ(e.kind, kUg05Picture);
        EXPECT_EQ(!e.base64Png.empty(), c.text);
        EXPECT_EQ(e.picturePath, png);
        EXPECT_TRUE(FileExists(png)) << "the SDK wrote the session picture";
        EXPECT_TRUE(FileExists(a.runtimeDir() + L"\\sign.bmp"));
        EXPECT_FALSE(a.IsSessionActive());
        // Closing removes the session picture and the SDK's bitmap from the runtime directory.
        a.CloseSession();
        EXPECT_FALSE(FileExists(png)) << "the session files are removed";
        EXPECT_FALSE(FileExists(a.runtimeDir() + L"\\sign.bmp"));
        // With repeat=2 a second callback may have come; it queues no second event.
        EXPECT_FALSE(a.PopEvent(e)) << "a repeated callback is ignored";
    }
}

TEST_F(Ug05AdapterTest, RestartAndStopLeaveNothingBehind) {
    // The close failure is logged but does not stop the restart.
    Scenario("picture after=confirm\nresult UgeeCloseDevice=7\n");
    Ug05Adapter& a = Make();
    // A width of 0 is replaced by 5, as the next check shows.
    ASSERT_TRUE(a.StartSession(0));
    EXPECT_EQ(a.penWidth(), 5) << "a width below 1 becomes 5";
    const std::wstring first = a.sessionPng();
    pad_.Send(Pen(0, 10, 10, 0));
    pad_.Send(Pen(1, 10, 10, 10));
    PenEvent e;
    ASSERT_TRUE(NextEvent(a, e));
    // Restarting reopens the HID interface, hence two opens, and picks a new session picture path.
    ASSERT_TRUE(a.RestartSession());
    EXPECT_TRUE(Logged(L"Restarting the UG05 SDK session to clear both signature canvases."));
    EXPECT_TRUE(Logged(L"UgeeCloseDevice failed (result=7)."));
    EXPECT_NE(a.sessionPng(), first);
    EXPECT_EQ(pad_.opened, 2);
    // A report for the restarted reader; the wait then checks the session is active again.
    pad_.Send(Pen(1, 10, 10, 10));
    EXPECT_TRUE(WaitUntil([&] { return a.IsSessionActive(); }, kTimeout));
    // Stopping empties the event queue and ends both the reader and the session.
    a.StopSession();
    EXPECT_FALSE(a.PopEvent(e)) << "the queue is emptied";
    EXPECT_FALSE(a.ReaderRunning());
    EXPECT_FALSE(a.IsSessionActive());
}

// The session picture's path for the SDK, in the system's ANSI code page: exact or refused.
// With UTF-8 as that code page (65001, "Use Unicode UTF-8 for worldwide language support")
// every path converts; the system refuses the best-fit flag and the default-character
// pointer there.
TEST(Ug05SdkPath, ConvertsExactlyToTheAnsiCodePageOrRefuses) {
    struct Case {
        const char* name;
        UINT codePage;
        std::wstring path;
        bool converts;
        std::string bytes;
    } cases[] = {
        {"936, Chinese", 936, L"C:\\\u7528\u6237\\\u7B7E\u540D.png", true,
         "C:\\\xD3\xC3\xBB\xA7\\\xC7\xA9\xC3\xFB.png"},
        {"936, a rune", 936, L"C:\\\u16A0.png", false, ""},
        {"1252, accented", 1252, L"C:\\Caf\u00E9.png", true, "C:\\Caf\xE9.png"},
        {"1252, best fit only", 1252, L"C:\\\u0141ukasz.png", false, ""},
        {"1252, Chinese", 1252, L"C:\\\u7528\u6237.png", false, ""},
        {"65001, ASCII", 65001, L"C:\\Users\\sign.png", true, "C:\\Users\\sign.png"},
        {"65001, any script", 65001, L"C:\\\u7528\u6237\\\u0141\u16A0.png", true,
         "C:\\\xE7\x94\xA8\xE6\x88\xB7\\\xC5\x81\xE1\x9A\xA0.png"},
        {"65001, unpaired surrogate", 65001, std::wstring(L"C:\\a") + wchar_t(0xD800) + L".png",
         false, ""},
    };
    // "untouched" is a sentinel: a refused path must leave the output as it was, and only
    // convertible paths write the expected bytes.
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(ToSdkCodePage(c.path, c.codePage, &out), c.converts) << c.name;
        if (c.converts)
            EXPECT_EQ(out, c.bytes) << c.name;
        else
            EXPECT_EQ(out, "untouched") << c.name;
    }
}

// A read-only UG05Sign.dll beside the program (as some installations leave it): its copy
// is writable, so that a copy that no longer verifies can be replaced, also one that was
// left read-only.
TEST_F(Ug05AdapterTest, ATamperedCopyOfAReadOnlySourceIsReplaced) {
    const std::wstring source = exe_ / L"UG05Sign.dll";
    // CopyFileW carries the read-only attribute over to a copy, so a writable copy below means the
    // adapter did not keep it.
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
    std::wstring copy;
    {
        Ug05Adapter a(Env());
        ASSERT_TRUE(a.StartSession(5));
        copy = a.sdkPath();
    }
    EXPECT_EQ(GetFileAttributesW(copy.c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
        << "the copy kept the source's read-only attribute";
    struct Case {
        const char* name;
        bool leaveReadOnly;  // else the attributes are put back as found
    } cases[] = {{"attributes as found", false}, {"left read-only", true}};
    for (const Case& c : cases) {
        // The copy's attributes as the adapter left them, put back after tampering in the first
        // case.
        const DWORD attributes = GetFileAttributesW(copy.c_str());
        ASSERT_TRUE(SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL)) << c.name;
        std::string bytes = ReadFileBytes(copy);
        // One flipped byte in the middle: same size, but the copy no longer verifies.
        bytes[bytes.size() / 2] ^= 0x5A;
        ASSERT_TRUE(WriteFileBytes(copy, bytes)) << c.name;
        ASSERT_TRUE(SetFileAttributesW(copy.c_str(),
                                       c.leaveReadOnly ? FILE_ATTRIBUTE_READONLY : attributes))
            << c.name;
        Ug05Adapter a(Env());
        EXPECT_TRUE(a.StartSession(5)) << c.name;
        // In both cases the start replaces the copy with the source's bytes.
        EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source)) << c.name;
    }
    // Attributes reset so the temporary folders can be removed.
    SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The reader's wait fails while its read of the pad is under way: the read is cancelled and
// waited for before the failure is reported and the reader ends (its buffer lives on the
// reader's stack), and the session ends with kind 5. So a report that arrives once the
// failure is reported goes to whoever reads next (here the test, on its own handle of the
// same channel), not into the failed reader's buffer.
TEST_F(Ug05AdapterTest, AFailedWaitCancelsThePendingReadFirst) {
    Scenario("picture after=confirm\n");
    Ug05Adapter::Environment env = Env();
    HANDLE ours = nullptr;
    // DuplicateHandle gives the test its own handle on the same client end, to read from once the
    // adapter has given up.
    env.openInterface = [&](const std::wstring&) {
        HANDLE channel = pad_.Open();
        DuplicateHandle(GetCurrentProcess(), channel, GetCurrentProcess(), &ours, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return channel;
    };
    // Every wait fails at once with ERROR_INVALID_HANDLE, which is 6, the error the expected log
    // line reports.
    env.waitForReport = [](HANDLE, HANDLE) -> DWORD {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    };
    std::atomic<int> nextReaderGotIt{-1};
    auto log = env.log;
    // Wraps the fixture's log; at the line reporting the completion failure it sends a report and
    // reads it on the test's handle.
    env.log = [&, log](const std::wstring& line) {
        log(line);
        // rfind from position 0 can only match at the start, so this is a prefix test.
        if (line.rfind(L"Completing the UG05 overlapped HID read", 0) != 0) return;
        pad_.Send(Pen(1, 5120, 3375, 700));
        uint8_t report[64] = {};
        OVERLAPPED overlapped = {};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD got = 0;
        // An overlapped read on the duplicate, waited for up to kTimeout; if it does not complete
        // it is cancelled and waited for, since report and overlapped live on this stack.
        BOOL read = ReadFile(ours, report, sizeof report, &got, &overlapped);
        if (!read && GetLastError() == ERROR_IO_PENDING)
            read = WaitForSingleObject(overlapped.hEvent, kTimeout) == WAIT_OBJECT_0 &&
                   GetOverlappedResult(ours, &overlapped, &got, FALSE);
        if (!read) {
            CancelIoEx(ours, &overlapped);
            GetOverlappedResult(ours, &overlapped, &got, TRUE);
        }
        CloseHandle(overlapped.hEvent);
        // 1 only for a full 64-byte report whose byte 6 is the low byte of 700, 0xBC, i.e. the
        // report just sent.
        nextReaderGotIt = read && got == 64 && report[6] == (700 & 0xFF) ? 1 : 0;
    };
    Ug05Adapter& a = Make(std::move(env));
    ASSERT_TRUE(a.StartSession(5));
    ASSERT_NE(ours, nullptr);
    PenEvent e;
    // Twice the usual wait, since the log hook can block the adapter for up to kTimeout.
    ASSERT_TRUE(NextEvent(a, e, 2 * kTimeout));
    EXPECT_EQ(e.kind, kUg05Failure);
    EXPECT_TRUE(Logged(L"Completing the UG05 overlapped HID read failed (Win32 error=6)."));
    EXPECT_TRUE(Logged(L"UG05 HID reading failed; the active signature was cancelled."));
    EXPECT_EQ(nextReaderGotIt.load(), 1)
        << "the report went into the read the failed reader still had under way";
    // The reader thread ends after reporting the failure.
    EXPECT_TRUE(WaitUntil([&] { return !a.ReaderRunning(); }, kTimeout));
    // The duplicate belongs to the test, which closes it here.
    CloseHandle(ours);
}

}  // namespace
