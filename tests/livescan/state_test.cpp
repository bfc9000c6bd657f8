// The library's state machine and the scanner protocol, over the simulated scanner bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "livescan/livescan.h"
#include "livescan/transport_sim.h"

using namespace ridgeon;

namespace {

// Gives a drive of kind Other. Init never opens such a drive, as the open counts in the
// enumeration tests show, so it stands for a fixed disk that must be skipped.
SimDrive FixedDisk() {
    SimDrive d;
    d.kind = DriveKind::Other;
    return d;
}

// Each test gets its own SimBus and a Livescan bound to it. bus_ is declared before lib_, so the
// bus is already built when the constructor hands it to the library; swapping the two fields would
// pass a reference to an unconstructed bus.
class LivescanTest : public ::testing::Test {
protected:
    LivescanTest() : lib_(bus_) {
        // The recovery pause becomes a counter, so a failed read returns at once and tests can
        // check that recovery ran once per failure. RecoveryPausesAboutATenthOfASecond builds its
        // own library to see the real pause.
        lib_.SetRecoveryPause([this] { ++pauses_; });
    }
    // A scanner at E: (after a fixed disk C: and an empty D:).
    SimDrive& AttachScanner(char letter = 'E', SimDrive drive = {}) {
        // A default SimDrive answers as a scanner. Tests set scanner = false to get a drive that
        // is opened and probed but not kept as a channel.
        return bus_.Attach(letter, std::move(drive));
    }
    // Reads one image and returns only its window-sized part. The window is fetched first so the
    // vector can be trimmed: the default 256 x 360 window keeps all 92160 bytes, and a 156 x 360
    // window keeps the first 56160. The buffer is sized for the whole sensor, so the library never
    // writes past it. rc, when given, receives the library's result, and the vector is trimmed
    // even when the read fails.
    std::vector<uint8_t> Read(int channel = 0, int* rc = nullptr) {
        int w = 0, h = 0, x = 0, y = 0;
        // A negative channel is clamped to 0 only for the window query, so GetFPRawData still sees
        // the caller's channel and reports kBadChannel itself. The query's result is ignored: for
        // a channel the library rejects, w and h stay 0 and the returned vector is empty.
        lib_.GetCaptWindow(channel < 0 ? 0 : channel, &x, &y, &w, &h);
        std::vector<uint8_t> image(kSensorBytes);
        int r = lib_.GetFPRawData(channel, image.data());
        if (rc) *rc = r;
        image.resize(static_cast<size_t>(w) * h);
        return image;
    }

    SimBus bus_;
    Livescan lib_;
    // Counts calls of the recovery pause hook installed in the constructor.
    int pauses_ = 0;
};

// Only the two drives that are not fixed are opened and probed. With no scanner among them, every
// call that needs an initialised library refuses.
TEST_F(LivescanTest, InitWithoutScannerGivesNoDeviceAndLeavesEverythingUninitialised) {
    bus_.Attach('C', FixedDisk());
    SimDrive stick;
    stick.scanner = false;
    bus_.Attach('F', stick);
    SimDrive cd;
    cd.kind = DriveKind::CdRom;
    cd.scanner = false;
    bus_.Attach('G', cd);
    EXPECT_EQ(lib_.Init(), kNoDevice);
    EXPECT_EQ(bus_.Opens(), 2) << "the stick and the CD-ROM drive are opened and probed";
    EXPECT_EQ(bus_.OpenHandles(), 0) << "and closed again";
    EXPECT_EQ(lib_.GetChannelCount(), kNotInitialised);
    int v = 0;
    EXPECT_EQ(lib_.GetBright(0, &v), kNotInitialised);
    EXPECT_EQ(lib_.SetCaptWindow(0, 0, 0, 10, 10), kNotInitialised);
    EXPECT_EQ(lib_.BeginCapture(0), kNotInitialised);
    EXPECT_EQ(lib_.EndCapture(0), kNotInitialised);
    EXPECT_EQ(lib_.Setup(), kNotInitialised);
    EXPECT_EQ(lib_.IsSupportSetup(), kNotInitialised);
    EXPECT_EQ(lib_.SetBufferEmpty(0, 0), kNotInitialised);
    // Close on a library that never initialised answers kNoDevice, unlike the other calls.
    // GetVersion is static and needs no Init.
    EXPECT_EQ(lib_.Close(), kNoDevice);
    EXPECT_EQ(Livescan::GetVersion(), 211);
}

// Drives are attached out of letter order, yet the scanners become channels in letter order, E
// then H. The stick F is opened, probed and closed again, so it counts among the three opens but
// not among the open letters. A CD-ROM drive can also be a scanner.
TEST_F(LivescanTest, FixedDisksAreNotOpenedAndTwoScannersBecomeChannelsInLetterOrder) {
    bus_.Attach('C', FixedDisk());
    SimDrive second;
    second.identification = "XSECOND";
    bus_.Attach('H', second);
    SimDrive stick;
    stick.scanner = false;
    bus_.Attach('F', stick);
    SimDrive first;
    first.kind = DriveKind::CdRom;
    first.identification = "XFIRST";
    bus_.Attach('E', first);
    ASSERT_EQ(lib_.Init(), kOk);
    EXPECT_EQ(lib_.GetChannelCount(), 2);
    EXPECT_EQ(bus_.OpenLetters(), "EH");
    EXPECT_EQ(bus_.Opens(), 3) << "C: is a fixed disk and is never opened";

    // Channel 1 is H:, as its description tells.
    uint8_t desc[1024] = {};
    // On input, byte 0 picks the channel. The text comes back as 16-bit little-endian units from
    // byte 1, with the identification's first character dropped. XSECOND therefore gives 'S' and
    // then a zero high byte, which shows that channel 1 is H:.
    desc[0] = 1;
    ASSERT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[1], 'S');
    EXPECT_EQ(desc[2], 0);

    // Close must release every handle it opened without a bad close and leave the library
    // uninitialised again.
    ASSERT_EQ(lib_.Close(), kOk);
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(bus_.BadCloses(), 0);
    EXPECT_EQ(lib_.GetChannelCount(), kNotInitialised);
}

// Thirteen scanners, D through P, are attached. Only the first ten in letter order, D through M,
// become channels and stay open.
TEST_F(LivescanTest, AtMostTenScannersAreKept) {
    for (char c = 'D'; c <= 'P'; ++c) AttachScanner(c);
    ASSERT_EQ(lib_.Init(), kOk);
    EXPECT_EQ(lib_.GetChannelCount(), 10);
    EXPECT_EQ(bus_.OpenLetters(), "DEFGHIJKLM");
}

TEST_F(LivescanTest, CaptureStateMachine) {
    AttachScanner();
    uint8_t image[kSensorBytes];
    // Before Init an image call answers kNotInitialised. After Init but before BeginCapture it
    // answers kNotBegun.
    EXPECT_EQ(lib_.GetFPRawData(0, image), kNotInitialised);
    ASSERT_EQ(lib_.Init(), kOk);
    EXPECT_EQ(lib_.GetFPRawData(0, image), kNotBegun);
    EXPECT_EQ(lib_.EndCapture(0), kNotBegun);
    EXPECT_EQ(lib_.BeginCapture(0), kOk);
    // A second BeginCapture without EndCapture is refused with kNotEnded, while any number of
    // reads may run inside one capture.
    EXPECT_EQ(lib_.BeginCapture(0), kNotEnded);
    EXPECT_EQ(lib_.GetFPRawData(0, image), kOk);
    EXPECT_EQ(lib_.GetFPRawData(0, image), kOk);
    EXPECT_EQ(lib_.EndCapture(0), kOk);
    EXPECT_EQ(lib_.EndCapture(0), kNotBegun);
    EXPECT_EQ(lib_.GetFPRawData(0, image), kNotBegun);
    // BeginCapture accepts channel 5 although only channel 0 exists.
    EXPECT_EQ(lib_.BeginCapture(5), kOk) << "begin-capture does not look at the channel";
    // Init again in the middle of a capture starts over.
    EXPECT_EQ(lib_.Init(), kOk);
    EXPECT_EQ(lib_.BeginCapture(0), kOk);
    EXPECT_EQ(lib_.Close(), kOk);
    // After Close the library is uninitialised again and BeginCapture refuses.
    EXPECT_EQ(lib_.BeginCapture(0), kNotInitialised);
}

TEST_F(LivescanTest, SettersCheckValueThenChannel) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    // Brightness accepts 0 through 255, and 256 and -1 fall just outside that range.
    EXPECT_EQ(lib_.SetBright(0, 256), kBadArgument);
    EXPECT_EQ(lib_.SetBright(0, -1), kBadArgument);
    EXPECT_EQ(lib_.SetBright(1, 100), kBadChannel);
    EXPECT_EQ(lib_.SetBright(1, 300), kBadArgument) << "the value is checked first";
    EXPECT_EQ(lib_.SetContrast(-1, 10), kBadChannel);
    EXPECT_EQ(lib_.SetBright(0, 100), kOk);
    EXPECT_EQ(lib_.SetContrast(0, 0), kOk);
    int b = 0, c = 0;
    EXPECT_EQ(lib_.GetBright(0, &b), kOk);
    EXPECT_EQ(lib_.GetContrast(0, &c), kOk);
    EXPECT_EQ(b, 100);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(lib_.GetBright(1, &b), kBadChannel);
    int w = 0, h = 0;
    // The largest image is the whole sensor, 256 x 360. Channel 2 does not exist with a single
    // scanner.
    EXPECT_EQ(lib_.GetMaxImageSize(0, &w, &h), kOk);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 360);
    EXPECT_EQ(lib_.GetMaxImageSize(2, &w, &h), kBadChannel);

    // A window is accepted only when x + w ≤ 256 and y + h ≤ 360 and no value is negative. x 100
    // with w 157 reaches column 257 and is refused, while w 156 ends exactly at column 256 and is
    // kept.
    struct WindowCase { int channel, x, y, w, h, expected; };
    const WindowCase windows[] = {
        {0, 100, 0, 157, 360, kBadArgument},  // 257 columns
        {0, 0, 1, 256, 360, kBadArgument},    // 361 rows
        {0, -1, 0, 10, 10, kBadArgument},
        {0, 0, 0, -1, 10, kBadArgument},
        {1, 0, 0, 10, 10, kBadChannel},
        {0, 100, 0, 156, 360, kOk},
    };
    for (const WindowCase& wc : windows)
        EXPECT_EQ(lib_.SetCaptWindow(wc.channel, wc.x, wc.y, wc.w, wc.h), wc.expected)
            << wc.x << "," << wc.y << " " << wc.w << "x" << wc.h;
    // The accepted window is read back unchanged.
    int x = -1, y = -1;
    EXPECT_EQ(lib_.GetCaptWindow(0, &x, &y, &w, &h), kOk);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(w, 156);

    // Init resets the settings of every channel.
    ASSERT_EQ(lib_.Init(), kOk);
    // After the second Init, brightness is back at its default of 127 and the window at the full
    // 0, 0, 256 x 360.
    EXPECT_EQ(lib_.GetBright(0, &b), kOk);
    EXPECT_EQ(b, 127);
    EXPECT_EQ(lib_.GetCaptWindow(0, &x, &y, &w, &h), kOk);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 360);
}

TEST_F(LivescanTest, ImagesFollowTheWindowMirroredAndMapped) {
    std::vector<uint8_t> frame = FingerFrame();
    // Column 255 of every row is set to 0x40 so the mirrored output shows where that column lands.
    for (int r = 0; r < kSensorHeight; ++r) frame[r * kSensorWidth + 255] = 0x40;
    SimDrive drive;
    drive.frame = frame;
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    int rc = 0;
    std::vector<uint8_t> full = Read(0, &rc);
    ASSERT_EQ(rc, kOk);
    // RawImage keeps the sensor frame as received, before mirroring and mapping.
    EXPECT_EQ(std::memcmp(lib_.RawImage(), frame.data(), kSensorBytes), 0)
        << "the frame arrives whole in eight answers";
    // Eight answers of 11520 bytes make up the 92160-byte frame.
    EXPECT_EQ(bus_.DataReads(), 8);
    // Output column 0 comes from sensor column 255, and at default settings the map lowers these
    // values by one, so 0x40 becomes 0x3F.
    EXPECT_EQ(full[0], 0x3F);
    // Column 17 mirrors to sensor column 255 − 17 = 238 in the same row.
    EXPECT_EQ(full[17], frame[238] - 1);

    ASSERT_EQ(lib_.SetCaptWindow(0, 100, 0, 156, 360), kOk);
    std::vector<uint8_t> window = Read(0, &rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(window.size(), 156u * 360u);
    EXPECT_EQ(window[0], 0x3F) << "output column 0 from sensor column 255";
    // Mirroring stays inside the window. With x 100 and w 156, output column 155 comes from sensor
    // column 100, and column 0 from 100 + 156 − 1 = 255.
    EXPECT_EQ(window[155], frame[100] - 1);

    // The bitmap form: header, then the same pixels.
    std::vector<uint8_t> bmp(kBitmapHeaderBytes + window.size() + 64, 0xAB);
    ASSERT_EQ(lib_.GetFPBmpData(0, bmp.data()), kOk);
    EXPECT_EQ(bmp[0], 'B');
    // Offset 18 of a BMP file holds the low byte of the image width, here 156.
    EXPECT_EQ(bmp[18], 156);
    // The pixels follow the header in the same row order as the raw read.
    EXPECT_EQ(std::memcmp(bmp.data() + kBitmapHeaderBytes, window.data(), window.size()), 0);
    EXPECT_EQ(bmp[kBitmapHeaderBytes + window.size()], 0xAB) << "nothing past w x h";

    // Brightness applies per channel.
    ASSERT_EQ(lib_.SetBright(0, 0), kOk);
    window = Read(0, &rc);
    for (uint8_t v : window) ASSERT_EQ(v, 4);
}

TEST_F(LivescanTest, EmptySensorGivesUniformLightImage) {
    SimDrive drive;
    drive.frame = EmptyFrame();
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    int rc = 0;
    std::vector<uint8_t> image = Read(0, &rc);
    ASSERT_EQ(rc, kOk);
    for (uint8_t v : image) ASSERT_EQ(v, 250) << "251 before the map";
}

TEST_F(LivescanTest, BlankRequestRightAfterInitGivesOneLightImage) {
    SimDrive drive;
    drive.frame = EmptyFrame();
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    // A blank request right after Init, with nothing on the sensor, turns the next image into the
    // raw light value 251, skips the map, and is then cleared.
    ASSERT_EQ(lib_.SetBufferEmpty(0, 0), kOk);
    int rc = 0;
    std::vector<uint8_t> blank = Read(0, &rc);
    ASSERT_EQ(rc, kOk);
    for (uint8_t v : blank) ASSERT_EQ(v, 251) << "the blank image is not mapped";
    EXPECT_FALSE(lib_.EmptyPending());
    // The following read is mapped again, so 251 becomes 250.
    std::vector<uint8_t> next = Read(0, &rc);
    EXPECT_EQ(next[0], 250) << "only one image is blanked";
}

TEST_F(LivescanTest, BlankRequestRightAfterInitWithAFingerGivesTheImage) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    ASSERT_EQ(lib_.SetBufferEmpty(0, 0), kOk);
    int rc = 0;
    std::vector<uint8_t> image = Read(0, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_NE(image[0], 251);
    // Row 180, column 128 is the middle of the 256 x 360 image. Right after Init, the blank
    // request does not replace the finger frame.
    EXPECT_NE(image[180 * 256 + 128], 251);
}

TEST_F(LivescanTest, BlankRequestAfterAReadGivesOneBlackImage) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    int rc = 0;
    Read(0, &rc);
    // Once an image has been read, FramesBeforeEmpty is set, and a blank request then gives one
    // all-zero image. The read after it carries the finger again.
    EXPECT_TRUE(lib_.FramesBeforeEmpty());
    ASSERT_EQ(lib_.SetBufferEmpty(0, 0), kOk);
    std::vector<uint8_t> black = Read(0, &rc);
    ASSERT_EQ(rc, kOk);
    for (uint8_t v : black) ASSERT_EQ(v, 0);
    std::vector<uint8_t> next = Read(0, &rc);
    EXPECT_NE(next[0], 0);
    // Init clears the history: a new request after Init is light again (with a finger: none).
    ASSERT_EQ(lib_.Init(), kOk);
    EXPECT_FALSE(lib_.FramesBeforeEmpty());
    EXPECT_FALSE(lib_.EmptyRequested());
}

TEST_F(LivescanTest, ImageCallsMarkEarlierReadsEvenWhenRefused) {
    // Any image call made before a blank request counts, even one refused before begin.
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    uint8_t image[kSensorBytes];
    EXPECT_EQ(lib_.GetFPRawData(0, image), kNotBegun);
    EXPECT_TRUE(lib_.FramesBeforeEmpty());
}

// Moving the scanner from E: to G: makes one read fail. The library pauses, closes its handles and
// enumerates again, finding only G:, while the begun capture and channel 0's brightness of 100 are
// kept.
TEST_F(LivescanTest, FailedReadReenumeratesKeepsTheCaptureAndReturnsZero) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.SetBright(0, 100), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    // Pulled out, and plugged back in under another letter.
    bus_.Detach('E');
    AttachScanner('G');
    int rc = -1;
    Read(0, &rc);
    EXPECT_EQ(rc, kFailedRead);
    EXPECT_EQ(pauses_, 1);
    EXPECT_EQ(bus_.OpenLetters(), "G");
    EXPECT_TRUE(lib_.CaptureBegun());
    int b = 0;
    EXPECT_EQ(lib_.GetBright(0, &b), kOk);
    EXPECT_EQ(b, 100) << "settings survive";
    Read(0, &rc);
    EXPECT_EQ(rc, kOk) << "the next read finds the scanner again";
    // Closing the handle of the vanished E: during recovery is not counted as a bad close.
    EXPECT_EQ(bus_.BadCloses(), 0);
}

// With the scanner gone, each read fails and recovers without a device. After E: returns, the
// first read still runs against the empty channel and fails, and its recovery finds E:, so only
// the fourth read succeeds.
TEST_F(LivescanTest, FailedReadWithNoScannerLeftStillRecovers) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    bus_.Detach('E');
    int rc = -1;
    Read(0, &rc);
    EXPECT_EQ(rc, kFailedRead);
    Read(0, &rc);
    EXPECT_EQ(rc, kFailedRead) << "channel 0 without a device is a failed read, not a crash";
    AttachScanner('E');
    Read(0, &rc);
    EXPECT_EQ(rc, kFailedRead) << "this read finds no device, and re-enumerating finds it";
    Read(0, &rc);
    EXPECT_EQ(rc, kOk);
    uint8_t image[kSensorBytes];
    // Channels outside the enumerated range, above or below, are refused with kBadChannel rather
    // than treated as a failed read.
    EXPECT_EQ(lib_.GetFPRawData(10, image), kBadChannel);
    EXPECT_EQ(lib_.GetFPRawData(-1, image), kBadChannel);
}

// This library is built without the fixture's counting hook, so its recovery really sleeps. The
// fixture's lib_ on the same bus stays uninitialised and takes no part.
TEST_F(LivescanTest, RecoveryPausesAboutATenthOfASecond) {
    Livescan lib(bus_);  // with its own pause
    AttachScanner();
    ASSERT_EQ(lib.Init(), kOk);
    ASSERT_EQ(lib.BeginCapture(0), kOk);
    // A dead drive fails the exchange, so the read goes through recovery and its pause before
    // returning kFailedRead.
    bus_.Drive('E')->dead = true;
    uint8_t image[kSensorBytes];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.GetFPRawData(0, image), kFailedRead);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 95);
}

// Each case sets up one device misbehaviour. answerBytes is the size of each data answer, and
// overlong, when non-zero, makes answers longer than asked. silent makes the device answer with
// nothing, statusByte is the status it reports, and expected is GetFPRawData's result.
struct FaultCase {
    const char* name;
    uint32_t answerBytes;
    uint32_t overlong;
    bool silent;
    uint8_t statusByte;
    int expected;
};

TEST_F(LivescanTest, DeviceAnswersAreBoundedAndFaultsFailTheRead) {
    const FaultCase cases[] = {
        // Short answers: asked again from part 0 until the whole frame has come.
        {"short", 5000, 0, false, 0, kOk},
        {"tiny", 1000, 0, false, 0, kOk},
        // Overlong answers are cut at the end of the frame buffer (ASan would see more).
        {"overlong", 11520, 50000, false, 0, kOk},
        {"whole frame plus", 92160, 92160, false, 0, kOk},
        // A device that keeps answering with nothing: given up after one empty pass.
        {"silent", 11520, 0, true, 0, kFailedRead},
        {"status error", 11520, 0, false, 3, kFailedRead},
    };
    // Each case gets a fresh bus and library so the exchange and data-read counters start at zero.
    // The no-op pause keeps recovery instant.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimBus bus;
        SimDrive drive;
        drive.answerBytes = c.answerBytes;
        drive.overlong = c.overlong;
        drive.silent = c.silent;
        drive.statusByte = c.statusByte;
        drive.failImageStatus = true;
        bus.Attach('E', drive);
        Livescan lib(bus);
        lib.SetRecoveryPause([] {});
        ASSERT_EQ(lib.Init(), kOk);
        ASSERT_EQ(lib.BeginCapture(0), kOk);
        std::vector<uint8_t> image(kSensorBytes);
        EXPECT_EQ(lib.GetFPRawData(0, image.data()), c.expected);
        // Frame content and answer count are checked only for cases that succeed without overlong
        // answers.
        if (c.expected == kOk && c.overlong == 0) {
            EXPECT_EQ(std::memcmp(lib.RawImage(), FingerFrame().data(), kSensorBytes), 0);
            // Short answers are asked again until the frame is full, so the read count is the
            // frame size divided by the answer size, rounded up. 5000-byte answers take 19 reads,
            // and 1000-byte answers take 93.
            EXPECT_EQ(bus.DataReads(), static_cast<int>((kSensorBytes + c.answerBytes - 1) /
                                                        c.answerBytes));
        }
        if (c.silent) {
            // The probe, one pass of five exchanges per part, and the probe of re-opening.
            EXPECT_EQ(bus.Exchanges(), 1 + 4 * 5 + 1) << "one pass, then stop";
        }
    }
}

TEST_F(LivescanTest, EndCaptureWhileAReadRunsIsRefused) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    std::mutex m;
    std::condition_variable cv;
    bool inRead = false, release = false;
    // The hook runs on the reader thread and blocks its first data read until release is set. This
    // lets the main thread call EndCapture and GetDesc while the read is inside its exchange.
    bus_.onExchange = [&](char, const ScsiRequest& r) {
        if (r.cdb[1] != 0x03) return;  // hold the first data read
        std::unique_lock<std::mutex> lock(m);
        // Once the first data read has been held, later data reads of the same image pass straight
        // through.
        if (inRead) return;
        inRead = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::vector<uint8_t> image(kSensorBytes);
    std::atomic<int> readResult{-1000};
    std::thread reader([&] { readResult = lib_.GetFPRawData(0, image.data()); });
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits until the reader is actually held inside its exchange before probing the library.
        cv.wait(lock, [&] { return inRead; });
    }
    // Neither call waits for the read: EndCapture answers kProtocolError and GetDesc answers kBusy
    // at once.
    EXPECT_EQ(lib_.EndCapture(0), kProtocolError);
    uint8_t desc[1024] = {};
    EXPECT_EQ(lib_.GetDesc(desc), kBusy);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    reader.join();
    // The held read finishes normally and the capture is still begun, so EndCapture now succeeds.
    EXPECT_EQ(readResult.load(), kOk);
    EXPECT_EQ(lib_.EndCapture(0), kOk);
}

// Close from another thread while an image read is inside its exchange with the scanner:
// Close waits for the read, which completes with its image, and then closes; nothing is
// left open and no device is closed under the read.
TEST_F(LivescanTest, CloseDuringAnImageReadWaitsForItAndLeavesNothingOpen) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    std::mutex m;
    std::condition_variable cv;
    bool inRead = false, release = false, closeReturned = false;
    bus_.onExchange = [&](char, const ScsiRequest& r) {
        if (r.cdb[1] != 0x03) return;  // hold the first data read
        std::unique_lock<std::mutex> lock(m);
        if (inRead) return;
        inRead = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::vector<uint8_t> image(kSensorBytes);
    std::atomic<int> readResult{-1000};
    std::thread reader([&] { readResult = lib_.GetFPRawData(0, image.data()); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inRead; });
    }
    std::atomic<int> closeResult{-1000};
    // The closer records under m that Close has returned, so the main thread can see whether Close
    // got past the held read.
    std::thread closer([&] {
        closeResult = lib_.Close();
        std::lock_guard<std::mutex> lock(m);
        closeReturned = true;
        cv.notify_all();
    });
    {
        // Close must not return while the read holds the scanner.
        std::unique_lock<std::mutex> lock(m);
        // wait_for returns false on timeout with closeReturned still unset. 300 ms gives Close
        // time to return had it not waited.
        EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(300), [&] {
            return closeReturned;
        })) << "Close returned while the read was still exchanging with the scanner";
        // release is set while m is still held, and the notify follows, so the blocked hook cannot
        // miss it.
        release = true;
    }
    cv.notify_all();
    reader.join();
    closer.join();
    EXPECT_EQ(readResult.load(), kOk) << "the read completes with its image";
    EXPECT_EQ(closeResult.load(), kOk);
    EXPECT_EQ(bus_.OpenHandles(), 0) << "nothing is left open after Close";
    EXPECT_FALSE(lib_.Initialized());
    EXPECT_EQ(lib_.GetFPRawData(0, image.data()), kNotInitialised);
}

TEST_F(LivescanTest, DescriptionOfTheScanner) {
    SimDrive drive;
    drive.identification = "XKT-9900 V2";
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    uint8_t desc[1024];
    std::memset(desc, 0, sizeof desc);
    // Bytes 256 onward are set to 0xEE so any write past the 256-byte description shows.
    std::memset(desc + 256, 0xEE, sizeof desc - 256);
    ASSERT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[0], '+');
    const std::u16string expected = u"KT-9900 V2,岚曜身份证指纹采集器,KT_9900";
    std::u16string text;
    // The text is read as 16-bit little-endian units from byte 1 until a zero unit or the end of
    // the 256 bytes. The identification loses its first character, XKT-9900 V2 becoming KT-9900
    // V2, and a fixed suffix follows after a comma.
    for (int i = 1; i + 1 < 256; i += 2) {
        char16_t u = static_cast<char16_t>(desc[i] | (desc[i + 1] << 8));
        if (!u) break;
        text += u;
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(desc[256], 0xEE) << "only 256 bytes are written";
}

TEST_F(LivescanTest, DescriptionIsCutAtTheBufferAndOverlongTextsStayBounded) {
    SimDrive drive;
    drive.identification = std::string(3000, 'Q');  // far more than the text buffer
    drive.overlong = 5000;
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    uint8_t desc[1024] = {};
    // Unit n sits at bytes 2n − 1 and 2n, so the 256-byte limit ends after unit 127 and keeps only
    // the low byte of unit 128.
    ASSERT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[1], 'Q');
    EXPECT_EQ(desc[254], 0) << "high byte of unit 127";
    EXPECT_EQ(desc[255], 'Q') << "cut at the 256th byte: the low byte of unit 128";

    // The text buffer itself: at most 511 units from byte 1, the last one the zero.
    uint8_t work[kDescriptionBytes + 16];
    std::memset(work, 0xEE, sizeof work);
    std::vector<uint8_t> text(kDescriptionBytes, 'Z');
    // With (kDescriptionBytes − 1) / 2 = 511 units, the text fills bytes 1 to 1022. The
    // terminating zero unit lands at bytes 1021 and 1022, and byte 1023 stays untouched.
    WriteDescriptionText(text.data(), kDescriptionBytes, work, (kDescriptionBytes - 1) / 2);
    EXPECT_EQ(work[1], 'Z');
    EXPECT_EQ(work[1021], 0);
    EXPECT_EQ(work[1022], 0);
    EXPECT_EQ(work[1023], 0xEE) << "the work buffer is not overrun";
}

TEST_F(LivescanTest, DescriptionOfAnEmptyTextLosesTheSuffixComma) {
    SimDrive drive;
    drive.identification = "";
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    uint8_t desc[1024] = {};
    ASSERT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[1] | (desc[2] << 8), 0x5C9A) << "岚: the first byte dropped is the comma";
}

TEST_F(LivescanTest, DescriptionOnAnUninitialisedLibraryOpensAndClosesAround) {
    AttachScanner();
    uint8_t desc[1024] = {};
    // On an uninitialised library GetDesc opens the scanner for itself, asks, and closes again.
    // That makes one open, leaves no handle, and keeps the library uninitialised.
    ASSERT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[0], '+');
    EXPECT_FALSE(lib_.Initialized());
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(bus_.Opens(), 1);
    // Without any scanner: no device, and byte 0 is still set.
    SimBus empty;
    Livescan lib(empty);
    uint8_t none[1024] = {};
    EXPECT_EQ(lib.GetDesc(none), kNoDevice);
    EXPECT_EQ(none[0], '+');
}

TEST_F(LivescanTest, DescriptionErrorsAndChannel) {
    SimDrive drive;
    drive.statusByte = 5;
    AttachScanner('E', drive);
    ASSERT_EQ(lib_.Init(), kOk);
    uint8_t desc[1024] = {};
    // A non-zero status byte gives kProtocolError, and a dead drive gives kExchangeFailed.
    EXPECT_EQ(lib_.GetDesc(desc), kProtocolError);
    bus_.Drive('E')->dead = true;
    std::memset(desc, 0, sizeof desc);
    EXPECT_EQ(lib_.GetDesc(desc), kExchangeFailed);
    std::memset(desc, 0, sizeof desc);
    // Byte 0 is read as a signed channel, so 0xFF means -1 and is refused. Byte 0 is set to '+'
    // even then.
    desc[0] = 0xFF;  // channel -1
    EXPECT_EQ(lib_.GetDesc(desc), kBadChannel);
    EXPECT_EQ(desc[0], '+');
}

TEST_F(LivescanTest, FamilySelectedThroughTheDescription) {
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    // Family 1 ('B'): its exchange fails on this scanner, its answer is kept and byte 0 is 'A'.
    uint8_t desc[1024] = {};
    // Byte 10 picks a device family by letter: 'A' selects family 0, 'B' family 1, 'D' family 3
    // and 'E' family 4. Other values leave the family unchanged.
    desc[10] = 'B';
    EXPECT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[0], 'A');
    EXPECT_EQ(lib_.Devices().Kind(), 1);
    // Family 3 ('D') has no pipes: its exchanges fail...
    std::memset(desc, 0, sizeof desc);
    desc[10] = 'D';
    EXPECT_EQ(lib_.GetDesc(desc), kExchangeFailed);
    EXPECT_EQ(desc[0], '+');
    // After family 3 the capture read fails, and its recovery re-opens the drives under family 2.
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    int rc = 0;
    Read(0, &rc);
    EXPECT_EQ(rc, kFailedRead);
    EXPECT_EQ(lib_.Devices().Kind(), 2) << "re-opening selects family 2 again";
    // ...and closing still closes the drive handles.
    std::memset(desc, 0, sizeof desc);
    desc[10] = 'D';
    lib_.GetDesc(desc);
    EXPECT_EQ(lib_.Close(), kOk);
    EXPECT_EQ(bus_.OpenHandles(), 0);
    // Other values leave the family alone; on an unopened library opening selects family 2.
    std::memset(desc, 0, sizeof desc);
    desc[10] = 'Z';
    EXPECT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(lib_.Devices().Kind(), 2);
}

TEST_F(LivescanTest, ErrorTexts) {
    struct Text { int code; std::u16string text; };
    const Text texts[] = {
        {1, u"没有错误"}, {-1, u"参数错误"}, {-2, u"内存分配失败，没有分配到足够的内存"},
        {-3, u"功能未实现"}, {-4, u"设备不存在"}, {-5, u"设备未初始化"}, {-6, u"非法错误号"},
        {-9, u"其它错误"}, {-101, u"其它错误(和设备交互失败)"}, {-103, u"其它错误(未准备采集)"},
        {-104, u"其它错误(未结束采集)"}, {-105, u"其它错误(设备忙碌)"},
        {-102, u"其它错误"}, {0, u"其它错误"}, {12345, u"其它错误"},
    };
    // Buffers are prefilled with '#', so a text only compares equal when GetErrorInfo writes its
    // terminating zero. Codes without a text of their own, such as -102, 0 and 12345, get the same
    // text as -9.
    for (const Text& t : texts) {
        char16_t buffer[kErrorTextUnits];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(Livescan::GetErrorInfo(t.code, buffer), kOk);
        EXPECT_EQ(std::u16string(buffer), t.text) << t.code;
    }
    // A null buffer is refused with kBadArgument.
    EXPECT_EQ(Livescan::GetErrorInfo(1, nullptr), kBadArgument);
}

// Setup and CheckGamma both need Init. Setup calls the dialog hook once, and CheckGamma accepts 15
// but refuses 256.
TEST_F(LivescanTest, SetupNeedsInitAndGammaCheck) {
    int shown = 0;
    lib_.SetSetupDialog([&] { ++shown; });
    EXPECT_EQ(lib_.Setup(), kNotInitialised);
    EXPECT_EQ(lib_.CheckGamma(5), kNotInitialised);
    EXPECT_EQ(shown, 0);
    AttachScanner();
    ASSERT_EQ(lib_.Init(), kOk);
    EXPECT_EQ(lib_.Setup(), kOk);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(lib_.CheckGamma(15), kOk);
    EXPECT_EQ(lib_.CheckGamma(256), kBadArgument);
}

}  // namespace

namespace {

// The other device families, selected through the description after opening.
class FamilyTest : public ::testing::Test {
protected:
    // Recovery and the device layer's sleeps are replaced. Each requested sleep is added to
    // sleptMs_, so timing can be asserted by its sum without waiting.
    FamilyTest() : lib_(bus_) {
        lib_.SetRecoveryPause([] {});
        lib_.Devices().SetSleep([this](int ms) { sleptMs_ += ms; });
    }
    // Opens over the family 2 probe, then switches the scanner to its own protocol.
    int Select(char family, SimDrive drive, uint8_t* desc) {
        drive.protocol = 2;
        const int protocol = family == 'E' ? 4 : 0;
        bus_.Attach('E', drive);
        EXPECT_EQ(lib_.Init(), kOk);
        bus_.Drive('E')->protocol = protocol;
        std::memset(desc, 0, 1024);
        desc[10] = static_cast<uint8_t>(family);
        return lib_.GetDesc(desc);
    }
    SimBus bus_;
    Livescan lib_;
    int sleptMs_ = 0;
};

TEST_F(FamilyTest, PacketFamilyZeroDescribesAndReadsFrames) {
    SimDrive drive;
    drive.identification = "ZK-300 fingerprint";
    uint8_t desc[1024];
    ASSERT_EQ(Select('A', drive, desc), kOk);
    EXPECT_EQ(desc[0], '+');
    // Family 0 text is single bytes, so it reads as a C string from byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(desc + 1)), "K-300 fingerprint")
        << "256 bytes from after the result byte, byte 0 then replaced";
    EXPECT_EQ(bus_.BadPackets(), 0) << "well-formed command packets";
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    std::vector<uint8_t> image(kSensorBytes);
    ASSERT_EQ(lib_.GetFPRawData(0, image.data()), kOk);
    EXPECT_EQ(std::memcmp(lib_.RawImage(), FingerFrame().data(), kSensorBytes), 0);
}

// A packet result of 9 shifts the description so that desc[1] holds the identification's first
// character, and it also makes the capture read fail.
TEST_F(FamilyTest, PacketFamilyDeviceFailureShiftsTheDescriptionAndFailsTheImage) {
    SimDrive drive;
    drive.identification = "ABC";
    drive.packetResult = 9;
    uint8_t desc[1024];
    ASSERT_EQ(Select('A', drive, desc), kOk);
    EXPECT_EQ(desc[1], 'A') << "from the result byte on";
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    std::vector<uint8_t> image(kSensorBytes);
    EXPECT_EQ(lib_.GetFPRawData(0, image.data()), kFailedRead) << "the capture is refused";
}

// Family 1 straightens the frame with KeystoneCorrection before RawImage holds it, and it marks
// its description with 'A' in byte 0.
TEST_F(FamilyTest, PacketFamilyOneStraightensTheFrameAndKeepsFailedAnswers) {
    SimDrive drive;
    drive.frame = FingerFrame();
    uint8_t desc[1024];
    ASSERT_EQ(Select('B', drive, desc), kOk);
    EXPECT_EQ(desc[0], 'A');
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    std::vector<uint8_t> image(kSensorBytes);
    ASSERT_EQ(lib_.GetFPRawData(0, image.data()), kOk);
    std::vector<uint8_t> expected = FingerFrame();
    KeystoneCorrection(expected.data());
    EXPECT_EQ(std::memcmp(lib_.RawImage(), expected.data(), kSensorBytes), 0);

    // A dead exchange still hands over the (empty) answer and counts as success.
    bus_.Drive('E')->dead = true;
    // desc is filled with 0x77 so the written range shows: byte 1 becomes 0 and byte 256 stays
    // untouched.
    std::memset(desc, 0x77, sizeof desc);
    desc[0] = 0;
    desc[10] = 'B';
    EXPECT_EQ(lib_.GetDesc(desc), kOk);
    EXPECT_EQ(desc[0], 'A');
    EXPECT_EQ(desc[1], 0);
    EXPECT_EQ(desc[256], 0x77);
}

TEST_F(FamilyTest, FamilyFourReadsTheAnnouncedImageAndDescribes) {
    SimDrive drive;
    drive.identification = "V4";
    uint8_t desc[1024];
    ASSERT_EQ(Select('E', drive, desc), kOk);
    EXPECT_EQ(bus_.BadPackets(), 0);
    EXPECT_EQ(desc[0], '+');
    std::u16string text;
    for (int i = 1; i + 1 < 256; i += 2) {
        char16_t u = static_cast<char16_t>(desc[i] | (desc[i + 1] << 8));
        if (!u) break;
        text += u;
    }
    // Family 4 keeps the identification's first character and puts a fixed prefix before it.
    EXPECT_EQ(text, u"31806472V4,岚曜身份证指纹采集器,KT_9900");
    ASSERT_EQ(lib_.BeginCapture(0), kOk);
    std::vector<uint8_t> image(kSensorBytes);
    sleptMs_ = 0;
    ASSERT_EQ(lib_.GetFPRawData(0, image.data()), kOk);
    EXPECT_EQ(std::memcmp(lib_.RawImage(), FingerFrame().data(), kSensorBytes), 0);
    EXPECT_EQ(sleptMs_, 80 * 4) << "two answers and two image pieces, each after 80 ms";

    bus_.Drive('E')->packetResult = 7;
    // A non-zero packet result fails the read.
    EXPECT_EQ(lib_.GetFPRawData(0, image.data()), kFailedRead);
}

// Family 3 exchanges fail, yet the single drive handle stays open until Close releases it without
// a bad close.
TEST_F(FamilyTest, FamilyThreeHasNoPipesButClosesTheDrives) {
    SimDrive drive;
    uint8_t desc[1024];
    EXPECT_EQ(Select('D', drive, desc), kExchangeFailed);
    EXPECT_EQ(bus_.OpenHandles(), 1);
    EXPECT_EQ(lib_.Close(), kOk);
    EXPECT_EQ(bus_.OpenHandles(), 0);
    EXPECT_EQ(bus_.BadCloses(), 0);
}

}  // namespace
