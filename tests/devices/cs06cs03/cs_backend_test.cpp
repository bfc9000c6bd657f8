// The CS06/CS03 backend and its adapter against a scripted libSign.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "fake_libsign.h"

using namespace velqorn;
using fake_sdk::Key;
using fake_sdk::Pen;

namespace {

// Each test starts from a reset scripted libSign that describes a CS06. Tests needing another pad
// overwrite the device list or the device before making their backend.
class CsBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_sdk::Reset();
        // Ranges x 100..32100 and y 50..20050 give the 32000 by 20000 span checked throughout, and
        // reports arrive offset by these minimums, so a report at x 1100 becomes x 1000. The
        // product string carries more than the model, trailing spaces included, yet QueryInfo must
        // reduce it to CS06.
        fake_sdk::SetDevice("UGEE CS06  ", 100, 32100, 50, 20050, 8191, "SN-42");
    }
    // Opens and starts a session; the queue is empty afterwards.
    void OpenAndStart(CS06CS03Backend& b) {
        ASSERT_TRUE(b.MaintainConnection());
        ASSERT_TRUE(b.StartSession());
    }
    // Calls whatever data callback the backend registered with the scripted SDK, directly on this
    // thread, so a backend must be open first. The assert expects 0 whether the report is queued
    // or dropped.
    static void Feed(const LibSignData& d) { ASSERT_EQ(fake_sdk::S().callback(d), 0); }
    // Pops until PopEvent reports an empty queue, so the backend's queue count is zero afterwards.
    static std::vector<BackendEvent> Drain(CS06CS03Backend& b) {
        std::vector<BackendEvent> out;
        BackendEvent e;
        while (b.PopEvent(e)) out.push_back(e);
        return out;
    }
    fake_sdk::Rig rig;
};

TEST_F(CsBackendTest, OpensCs06WithRangesSerialAndPenMode) {
    auto b = rig.Make();
    ASSERT_TRUE(b->IsDevicePresent());
    ASSERT_TRUE(b->MaintainConnection());
    EXPECT_TRUE(b->IsOpen());
    EXPECT_FALSE(b->IsSessionActive());
    // The callback owner is one static slot shared by all backends; an open backend claims it,
    // which is what later refusals depend on.
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), b.get());
    const BackendDeviceInfo info = b->QueryInfo();
    EXPECT_EQ(info.backendId, "cs06-cs03");
    EXPECT_EQ(info.model, "CS06");
    EXPECT_TRUE(info.isCs06);
    EXPECT_FALSE(info.reservedFlag);
    EXPECT_EQ(info.serial, "SN-42");
    // 32100 - 100 = 32000 and 20050 - 50 = 20000: each range is a span from the axis minimum.
    EXPECT_EQ(info.xRange, 32000u);
    EXPECT_EQ(info.yRange, 20000u);
    EXPECT_EQ(info.pressureMax, 8191u);
    EXPECT_EQ(fake_sdk::S().modes, std::vector<int32_t>{2});
    // The device info is read before the callback is registered, and the pen mode is set only
    // after registration.
    const std::vector<std::string> order = {"signInitialize",           "signGetDeviceStatus",
                                            "signOpenDevice",           "signGetDeviceInfo",
                                            "signRegisterDataCallBack", "signChangeDeviceMode"};
    EXPECT_EQ(fake_sdk::S().calls, order);

    // A session start repeats the pen mode for a CS06.
    ASSERT_TRUE(b->StartSession());
    EXPECT_EQ(fake_sdk::S().modes, (std::vector<int32_t>{2, 2}));
    EXPECT_TRUE(b->IsSessionActive());
}

TEST_F(CsBackendTest, CloseReleasesEverythingInOrderAndKeepsLastRanges) {
    auto b = rig.Make();
    OpenAndStart(*b);
    fake_sdk::S().calls.clear();
    b->Close();
    const std::vector<std::string> order = {"signUnregisterDataCallBack", "signCloseDevice",
                                            "signClean"};
    // Close undoes the open in reverse order: it unregisters the callback, closes the device, then
    // calls signClean, and the library is unloaded once.
    EXPECT_EQ(fake_sdk::S().calls, order);
    EXPECT_EQ(fake_sdk::S().unregisteredHandle, 7);
    EXPECT_EQ(rig.loader->unloads, 1);
    // Freeing the owner slot is what lets another backend open later.
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
    EXPECT_FALSE(b->IsOpen());
    EXPECT_FALSE(b->IsSessionActive());
    const BackendDeviceInfo info = b->QueryInfo();
    // Without an open device, model and serial fall back to the values QueryInfo gives before any
    // device.
    EXPECT_EQ(info.model, "CS06/CS03");
    EXPECT_EQ(info.serial, "");
    EXPECT_EQ(info.xRange, 32000u);  // the last device's, not reset
    // The close forgot the attempt time, so the next poll may open at once.
    EXPECT_TRUE(b->CanAttemptConnect());
}

TEST_F(CsBackendTest, Cs03KeepsSdkRunModeAndFallsBackToProbeSerial) {
    // The product string names nothing; the product id marks a CS03; the probe's serial
    // is used when libSign gives none, with non-ASCII units as "?".
    *rig.devices = {
        {kUgeeVendorId, kCs03ProductId, L"Signature Pad", L"USB Input", L"Ab\u00e9\u4e2d9"}};
    fake_sdk::SetDevice("ugee cs03", 0, 10000, 0, 6000, 2047, "");
    auto b = rig.Make();
    ASSERT_TRUE(b->MaintainConnection());
    // No signChangeDeviceMode call is made for a CS03; only the log line records the choice.
    EXPECT_TRUE(fake_sdk::S().modes.empty());
    EXPECT_TRUE(rig.Logged(L"CS03 is using the SDK default run mode."));
    const BackendDeviceInfo info = b->QueryInfo();
    EXPECT_EQ(info.model, "CS03");
    EXPECT_FALSE(info.isCs06);
    EXPECT_EQ(info.serial, "Ab??9");
}

TEST(CsProbe, FindsTheFirstUgeePadThatClassifies) {
    struct Case {
        const char* name;
        std::vector<HidDeviceRecord> devices;
        bool present;
        CsModel model;
        std::wstring serial;
    };
    // The cases trace the probe's order. A device must carry the UGEE vendor id. Its product
    // string is searched first, ignoring case, then its description, and only then product id
    // 0x0376, which counts as CS03. Within one text CS06 is preferred, and the first device that
    // classifies wins and gives its serial.
    const Case cases[] = {
        {"nothing attached", {}, false, kCsModelNone, L""},
        {"another maker's CS06",
         {{0x1234, 0x0376, L"CS06", L"CS06", L"X"}},
         false,
         kCsModelNone,
         L""},
        {"UGEE device of another kind",
         {{kUgeeVendorId, 0x0920, L"UG1040", L"Pen display", L"X"}},
         false,
         kCsModelNone,
         L""},
        {"product string, any case",
         {{kUgeeVendorId, 0x0001, L"ugee cs03 pad", L"", L"S3"}},
         true,
         kCsModelCs03,
         L"S3"},
        {"product string before description",
         {{kUgeeVendorId, 0x0001, L"CS06 pad", L"CS03 pad", L"S6"}},
         true,
         kCsModelCs06,
         L"S6"},
        {"description when the product names nothing",
         {{kUgeeVendorId, 0x0376, L"Signature Pad", L"UGEE CS06", L"D"}},
         true,
         kCsModelCs06,
         L"D"},
        {"product id 0x0376 as the last resort",
         {{kUgeeVendorId, 0x0376, L"Signature Pad", L"USB Input", L"P"}},
         true,
         kCsModelCs03,
         L"P"},
        {"CS06 wins over CS03 in one text",
         {{kUgeeVendorId, 0x0001, L"CS03/CS06 family", L"", L""}},
         true,
         kCsModelCs06,
         L""},
        {"unclassified devices are skipped, the first match is taken",
         {{kUgeeVendorId, 0x0920, L"Tablet", L"", L"A"},
          {kUgeeVendorId, 0x0001, L"CS03", L"", L"B"},
          {kUgeeVendorId, 0x0002, L"CS06", L"", L"C"}},
         true,
         kCsModelCs03,
         L"B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case hands its own device list to the probe through a shared pointer.
        fake_sdk::Devices source(std::make_shared<std::vector<HidDeviceRecord>>(c.devices));
        const CsProbeResult r = ProbeCsPad(source);
        EXPECT_EQ(r.present, c.present);
        EXPECT_EQ(r.model, c.model);
        EXPECT_EQ(r.serial, c.serial);
    }
}

TEST_F(CsBackendTest, NamesFillingTheWholeFieldAreRead) {
    // 32 bytes without a terminator; the serial field's neighbour must not leak in.
    fake_sdk::SetDevice("UGEE CS06 SIGNATURE PAD 00000001", 0, 100, 0, 100, 10,
                        "SERIAL-NUMBER-THIRTY-TWO-BYTES!!");
    // The scripted info holds all 32 bytes with no terminator, so the backend must bound each read
    // to the field's length; otherwise the product read would run on into the serial field.
    ASSERT_EQ(std::string(fake_sdk::S().info.product, 32), "UGEE CS06 SIGNATURE PAD 00000001");
    auto b = rig.Make();
    ASSERT_TRUE(b->MaintainConnection());
    EXPECT_EQ(b->QueryInfo().serial, "SERIAL-NUMBER-THIRTY-TWO-BYTES!!");
    EXPECT_EQ(b->QueryInfo().model, "CS06");
}

TEST_F(CsBackendTest, FailedPenModeIsLoggedAndOpenStillSucceeds) {
    // -2 makes each pen-mode request fail. The open logs it as deferred and still succeeds, and
    // StartSession tries again and logs the retry.
    fake_sdk::S().modeResult = -2;
    auto b = rig.Make();
    ASSERT_TRUE(b->MaintainConnection());
    EXPECT_TRUE(
        rig.Logged(L"signChangeDeviceMode(DeviceRunMode_Pen), deferred failed (result=-2)."));
    ASSERT_TRUE(b->StartSession());
    EXPECT_TRUE(rig.Logged(L"signChangeDeviceMode(DeviceRunMode_Pen), retry failed (result=-2)."));
}

// A refused open: what libSign answers, what the backend must log, and every SDK call it
// makes, in order. Whatever was opened is closed again, in reverse (unregister, close the
// device, clean up), and nothing that did not succeed is undone.
struct Refusal {
    const char* name;
    std::vector<HidDeviceRecord> devices;
    const char* product;
    uint32_t xMin, xMax, yMin, yMax, pressureMax;
    // Scripted result of each libSign step; a nonzero result fails that step, and a registerHandle
    // of 0 is the invalid handle.
    int32_t initializeResult, statusResult, openResult, infoResult, registerHandle;
    bool ownerTaken;  // another backend receives the callbacks already
    const wchar_t* message;
    // Every SDK call the open makes, in order, which also shows what was undone.
    std::vector<std::string> calls;
};

TEST_F(CsBackendTest, RefusesWhatIsNotAUsableCsPadAndClosesWhatItOpened) {
    const HidDeviceRecord cs06 = fake_sdk::Cs06Pad();
    const HidDeviceRecord byProductId = {kUgeeVendorId, kCs03ProductId, L"Tablet", L"", L""};
    const std::string init = "signInitialize", status = "signGetDeviceStatus",
                      open = "signOpenDevice", info = "signGetDeviceInfo",
                      reg = "signRegisterDataCallBack", closeDevice = "signCloseDevice",
                      clean = "signClean";
    const wchar_t* const mismatch =
        L"libSign opened a non-CS or mismatched UGEE device; refusing it.";
    const wchar_t* const ranges = L"libSign returned invalid CS axis or pressure ranges.";
    // Reading the call lists: a mismatched model, bad ranges or a taken owner slot is refused
    // before registration, so only closeDevice and signClean follow. A failed open or status is
    // followed by signClean alone, and a failed initialize leaves nothing to clean.
    const Refusal cases[] = {
        {"probe CS03 by product id, libSign says CS06",
         {byProductId},
         "UGEE CS06",
         0,
         100,
         0,
         100,
         10,
         0,
         0,
         0,
         0,
         7,
         false,
         mismatch,
         {init, status, open, info, closeDevice, clean}},
        {"libSign names neither model",
         {cs06},
         "UG1040 Pen Display",
         0,
         100,
         0,
         100,
         10,
         0,
         0,
         0,
         0,
         7,
         false,
         mismatch,
         {init, status, open, info, closeDevice, clean}},
        {"x max equals x min",
         {cs06},
         "CS06",
         500,
         500,
         0,
         100,
         10,
         0,
         0,
         0,
         0,
         7,
         false,
         ranges,
         {init, status, open, info, closeDevice, clean}},
        {"y max below y min",
         {cs06},
         "CS06",
         0,
         100,
         200,
         100,
         10,
         0,
         0,
         0,
         0,
         7,
         false,
         ranges,
         {init, status, open, info, closeDevice, clean}},
        {"pressure max 0",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         0,
         0,
         0,
         0,
         0,
         7,
         false,
         ranges,
         {init, status, open, info, closeDevice, clean}},
        {"another backend receives the callbacks",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         10,
         0,
         0,
         0,
         0,
         7,
         true,
         L"Another CS06/CS03 backend is already receiving callbacks.",
         {init, status, open, info, closeDevice, clean}},
        // A handle that is not valid registered nothing, so nothing is unregistered.
        {"no callback handle",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         10,
         0,
         0,
         0,
         0,
         0,
         false,
         L"signRegisterDataCallBack did not return a valid handler.",
         {init, status, open, info, reg, closeDevice, clean}},
        {"initialize fails",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         10,
         -7,
         0,
         0,
         0,
         7,
         false,
         L"signInitialize failed (result=-7).",
         {init}},
        {"status fails",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         10,
         0,
         -4,
         0,
         0,
         7,
         false,
         L"signGetDeviceStatus failed (result=-4).",
         {init, status, clean}},
        {"open fails",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         10,
         0,
         0,
         3,
         0,
         7,
         false,
         L"signOpenDevice failed (result=3).",
         {init, status, open, clean}},
        {"device info fails",
         {cs06},
         "CS06",
         0,
         100,
         0,
         100,
         10,
         0,
         0,
         0,
         2,
         7,
         false,
         L"signGetDeviceInfo failed (result=2).",
         {init, status, open, info, closeDevice, clean}},
    };
    // Each case resets the scripted SDK itself, because the fixture's SetUp runs once for the
    // whole loop.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        fake_sdk::Reset();
        fake_sdk::SetDevice(c.product, c.xMin, c.xMax, c.yMin, c.yMax, c.pressureMax);
        fake_sdk::Rig holderRig;
        std::unique_ptr<CS06CS03Backend> holder;
        // To take the owner slot, a holder backend first opens a valid CS06. The case's device is
        // then restored and the call log cleared, so only the refused backend's calls are
        // compared.
        if (c.ownerTaken) {
            fake_sdk::SetDevice("CS06", 0, 100, 0, 100, 10);
            holder = holderRig.Make();
            ASSERT_TRUE(holder->MaintainConnection());
            fake_sdk::SetDevice(c.product, c.xMin, c.xMax, c.yMin, c.yMax, c.pressureMax);
            fake_sdk::S().calls.clear();
        }
        fake_sdk::S().initializeResult = c.initializeResult;
        fake_sdk::S().statusResult = c.statusResult;
        fake_sdk::S().openResult = c.openResult;
        fake_sdk::S().infoResult = c.infoResult;
        fake_sdk::S().registerHandle = c.registerHandle;
        fake_sdk::Rig r;
        *r.devices = c.devices;
        auto b = r.Make();
        EXPECT_FALSE(b->MaintainConnection());
        EXPECT_FALSE(b->IsOpen());
        EXPECT_TRUE(r.Logged(c.message));
        EXPECT_EQ(fake_sdk::S().calls, c.calls);
        // A refusal leaves the owner slot as it was: the holder's, or empty.
        EXPECT_EQ(CS06CS03Backend::CallbackOwner(), holder.get());
        EXPECT_EQ(r.loader->unloads, 1);  // the library is let go at once
        // Nothing is left to undo: a later close calls the SDK no more.
        b->Close();
        EXPECT_EQ(fake_sdk::S().calls, c.calls);
        // StartSession needs an open device, so it fails here.
        EXPECT_FALSE(b->StartSession());
    }
}

TEST_F(CsBackendTest, SecondBackendCannotOpenWhileFirstOwnsTheCallback) {
    auto first = rig.Make();
    ASSERT_TRUE(first->MaintainConnection());
    fake_sdk::Rig other;
    auto second = other.Make();
    EXPECT_FALSE(second->MaintainConnection());
    EXPECT_TRUE(other.Logged(L"Another CS06/CS03 backend is already receiving callbacks."));
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), first.get());
    first->Close();
    *other.now += 2000;
    // The second backend's failed open started its retry delay, so 2000 ms must pass on its own
    // clock before it tries again, even with the owner slot free.
    EXPECT_TRUE(second->MaintainConnection());
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), second.get());
}

TEST_F(CsBackendTest, RetriesAFailedOpenOnlyAfter2000Ms) {
    // A nonzero initialize result fails the open and records the attempt time.
    fake_sdk::S().initializeResult = 1;
    auto b = rig.Make();
    EXPECT_TRUE(b->CanAttemptConnect());
    EXPECT_FALSE(b->MaintainConnection());
    auto attempts = [] {
        const auto& c = fake_sdk::S().calls;
        return std::count(c.begin(), c.end(), "signInitialize");
    };
    EXPECT_EQ(attempts(), 1);
    *rig.now += 1999;
    // 1999 ms after the failure the poll makes no SDK call. At 2000 ms, reached by the next +1, it
    // may try again.
    EXPECT_FALSE(b->CanAttemptConnect());
    EXPECT_FALSE(b->MaintainConnection());
    EXPECT_EQ(attempts(), 1);
    *rig.now += 1;
    EXPECT_TRUE(b->CanAttemptConnect());
    fake_sdk::S().initializeResult = 0;
    EXPECT_TRUE(b->MaintainConnection());
    EXPECT_EQ(attempts(), 2);
    EXPECT_TRUE(b->CanAttemptConnect());  // open
}

TEST_F(CsBackendTest, UnpluggedOrUnhealthyDeviceIsClosed) {
    auto b = rig.Make();
    ASSERT_TRUE(b->MaintainConnection());
    // A status failure on an open device makes the poll close it.
    fake_sdk::S().statusResult = -5;
    EXPECT_FALSE(b->MaintainConnection());
    EXPECT_TRUE(rig.Logged(L"signGetDeviceStatus failed (result=-5)."));
    EXPECT_FALSE(b->IsOpen());

    fake_sdk::S().statusResult = 0;
    // No time has passed, yet the reopen goes ahead, because the close forgot the attempt time.
    ASSERT_TRUE(b->MaintainConnection());
    rig.devices->clear();
    // Presence comes from the device list, not from libSign. With the list empty, the poll closes
    // the open device and frees the owner slot.
    EXPECT_FALSE(b->IsDevicePresent());
    EXPECT_FALSE(b->MaintainConnection());
    EXPECT_FALSE(b->IsOpen());
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
    // Without a pad nothing is loaded at all.
    const int loads = rig.loader->loads;
    EXPECT_FALSE(b->MaintainConnection());
    EXPECT_EQ(rig.loader->loads, loads);
}

TEST_F(CsBackendTest, QueryInfoDefaultsBeforeAnyDevice) {
    auto b = rig.Make();
    const BackendDeviceInfo info = b->QueryInfo();
    EXPECT_EQ(info.model, "CS06/CS03");
    EXPECT_EQ(info.xRange, 32000u);
    EXPECT_EQ(info.yRange, 20000u);
    EXPECT_EQ(info.pressureMax, 8191u);
    EXPECT_EQ(info.serial, "");
}

struct PenCase {
    const char* name;
    std::vector<LibSignData> reports;
    // kind, x, y, pressure, phase
    std::vector<std::array<int32_t, 5>> expected;
};

// Statuses as the cases use them: 1 down, 2 contact, 3 up, 4 out of range; phases 1 down, 2 move,
// 3 up, 4 out of range. Pen(1, 1100, 1050, 300) gives x 1100 - 100 = 1000 and y 1050 - 50 = 1000.
// Leaving range after a down first emits an up with pressure 0. A contact with pressure 0 or below
// gives nothing. Clamping turns x 39900 into 32000, y -55 into 0 and pressure 9000 into 8191.
TEST_F(CsBackendTest, PenReportsBecomeEvents) {
    // Device range x 100..32100, y 50..20050, pressure 0..8191.
    const PenCase cases[] = {
        {"down, move, leave range after a down",
         {Pen(1, 1100, 1050, 300), Pen(2, 1200, 1150, 400), Pen(4, 9, 9, 9)},
         {{1, 1000, 1000, 300, 1},
          {1, 1100, 1100, 400, 2},
          {1, 1100, 1100, 0, 3},
          {1, 0, 0, 0, 4}}},
        {"leave range without a down", {Pen(4, 500, 500, 0)}, {{1, 0, 0, 0, 4}}},
        {"contact with pressure 0 gives nothing", {Pen(2, 500, 500, 0)}, {}},
        {"contact without a down is a down",
         {Pen(2, 600, 550, 10), Pen(2, 700, 650, 20)},
         {{1, 500, 500, 10, 1}, {1, 600, 600, 20, 2}}},
        {"up has pressure 0",
         {Pen(1, 200, 150, 50), Pen(3, 300, 250, 50)},
         {{1, 100, 100, 50, 1}, {1, 200, 200, 0, 3}}},
        {"clamped to the device's edges",
         {Pen(1, 40000, -5, 9000), Pen(2, 0, 30000, 8191), Pen(2, 100, 50, -3)},
         {{1, 32000, 0, 8191, 1}, {1, 0, 20000, 8191, 2}}},
        {"status 0 and unknown statuses", {Pen(0, 500, 500, 10), Pen(5, 500, 500, 10)}, {}},
        {"other report types",
         {[] {
             // Type 3 marks a report that is not a pen sample, so it is ignored however valid its
             // fields.
             LibSignData d = Pen(1, 500, 500, 10);
             d.type = 3;
             return d;
         }()},
         {}},
    };
    auto b = rig.Make();
    OpenAndStart(*b);
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // StartSession begins a new generation, emptying the queue and resetting the pen state, so
        // each case starts with no stroke.
        ASSERT_TRUE(b->StartSession());  // fresh pen state
        for (const LibSignData& d : c.reports) Feed(d);
        const auto events = Drain(*b);
        ASSERT_EQ(events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i) {
            const std::array<int32_t, 5> got = {events[i].kind, events[i].x, events[i].y,
                                                events[i].pressure, events[i].phase};
            EXPECT_EQ(got, c.expected[i]) << "event " << i;
            // Pen events carry no key command, and every event bears the generation current when
            // it is popped.
            EXPECT_EQ(events[i].keyCommand, 0);
            EXPECT_EQ(events[i].generation, b->Generation());
        }
    }
}

// Traced through the expected order: key 8 gives confirm, 10 gives cancel and 9 gives resign;
// state 1 is a press and 0 a release. A press fires once, and while a known key is held any other
// press is ignored. An unknown key is neither reported nor held, so it blocks nothing.
TEST_F(CsBackendTest, OneKeyActionPerPressAndOnlyKnownKeys) {
    auto b = rig.Make();
    OpenAndStart(*b);
    Feed(Key(8, 1));
    Feed(Key(8, 1));  // held: no second confirm
    Feed(Key(9, 1));  // another key while 8 is held: nothing
    Feed(Key(8, 0));
    Feed(Key(11, 1));  // unknown: nothing, and it does not block
    Feed(Key(10, 1));
    Feed(Key(10, 0));
    Feed(Key(9, 2));  // neither pressed nor released
    Feed(Key(9, 1));
    const auto events = Drain(*b);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, 2);
    EXPECT_EQ(events[0].keyCommand, kKeyCommandConfirm);
    EXPECT_EQ(events[1].keyCommand, kKeyCommandCancel);
    EXPECT_EQ(events[2].keyCommand, kKeyCommandResign);
    for (const auto& e : events) EXPECT_EQ(e.phase, 0);
}

TEST_F(CsBackendTest, Cs03KeysGiveNothing) {
    *rig.devices = {{kUgeeVendorId, 0x0376, L"CS03", L"", L""}};
    // With a CS03 on the device list and in libSign, key reports produce no events at all.
    fake_sdk::SetDevice("CS03", 0, 1000, 0, 1000, 1023);
    auto b = rig.Make();
    OpenAndStart(*b);
    Feed(Key(8, 1));
    Feed(Key(8, 0));
    Feed(Key(10, 1));
    EXPECT_TRUE(Drain(*b).empty());
}

TEST_F(CsBackendTest, ReportsOutsideASessionAreDropped) {
    auto b = rig.Make();
    ASSERT_TRUE(b->MaintainConnection());
    Feed(Pen(1, 500, 500, 10));
    Feed(Key(8, 1));
    // An open backend without a session drops reports instead of queueing them.
    EXPECT_EQ(b->QueuedCount(), 0u);
    BackendEvent e;
    EXPECT_FALSE(b->PopEvent(e));
}

TEST_F(CsBackendTest, FullQueueDropsTheOldest) {
    auto b = rig.Make();
    OpenAndStart(*b);
    // 4097 contacts against a bound of 4096. x is 100 + i, so after the 100 minimum is subtracted
    // it equals i. The first report, x 0, is the oldest and is dropped, and the queue keeps x 1
    // through 4096.
    for (int i = 0; i < 4097; ++i) Feed(Pen(2, 100 + i, 50, 1));
    EXPECT_EQ(b->QueuedCount(), 4096u);
    EXPECT_EQ(b->DroppedByBound(), 1u);
    const auto events = Drain(*b);
    ASSERT_EQ(events.size(), 4096u);
    EXPECT_EQ(events.front().x, 1);  // the first report (x 0) is gone
    EXPECT_EQ(events.back().x, 4096);
}

TEST_F(CsBackendTest, NothingQueuedBeforeAGenerationChangeIsReturned) {
    auto b = rig.Make();
    OpenAndStart(*b);
    struct Step {
        const char* name;
        std::function<void()> run;
        bool sessionAfter;
    };
    // Each step must raise the generation, empty the queue and reset the pen state; all three
    // leave a session running.
    const Step steps[] = {
        {"DiscardPending", [&] { EXPECT_TRUE(b->DiscardPending()); }, true},
        {"StartSession", [&] { EXPECT_TRUE(b->StartSession()); }, true},
        {"StopSession then StartSession",
         [&] {
             b->StopSession();
             EXPECT_TRUE(b->StartSession());
         },
         true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Feed(Pen(1, 500, 500, 10));
        Feed(Pen(2, 600, 600, 10));
        const uint64_t before = b->Generation();
        s.run();
        EXPECT_GT(b->Generation(), before);
        EXPECT_EQ(b->IsSessionActive(), s.sessionAfter);
        BackendEvent e;
        EXPECT_FALSE(b->PopEvent(e));
        // The pen state went with the queue: the next contact starts a new stroke.
        Feed(Pen(2, 700, 700, 10));
        ASSERT_TRUE(b->PopEvent(e));
        EXPECT_EQ(e.phase, kPhaseDown);
        Feed(Pen(3, 700, 700, 0));
        // Drains the up, so the next step starts with an empty queue and no stroke.
        Drain(*b);
    }
    b->StopSession();
    EXPECT_FALSE(b->DiscardPending());  // keeps the stopped state
    EXPECT_FALSE(b->IsSessionActive());
}

// --- BackendAdapter ---

class CountingPoster : public IWindowPoster {
public:
    // A handle counts as a window only while alive and only if non-null. posts counts every
    // attempt, failed or not.
    bool IsWindow(WindowHandle w) override { return w != nullptr && alive; }
    bool PostWake(WindowHandle) override {
        ++posts;
        return postOk;
    }
    bool alive = true;
    bool postOk = true;
    int posts = 0;
};

TEST_F(CsBackendTest, AdapterPostsOneWakeUpPerBatchAndConvertsEvents) {
    auto poster = std::make_unique<CountingPoster>();
    CountingPoster* p = poster.get();
    BackendAdapter adapter(rig.Make(), std::move(poster));
    adapter.SetWindow(reinterpret_cast<WindowHandle>(0x1234));
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());
    EXPECT_EQ(adapter.XRange(), 32000u);
    EXPECT_EQ(adapter.YRange(), 20000u);

    Feed(Pen(1, 100 + 16000, 50 + 5000, 8191));
    Feed(Pen(2, 100 + 32000, 50 + 20000, 4096));
    Feed(Pen(4, 0, 0, 0));
    Feed(Key(8, 1));
    Feed(Key(8, 0));
    Feed(Key(9, 1));
    Feed(Key(9, 0));
    Feed(Key(10, 1));
    // Eight reports give one wake-up, because the adapter posts only while no wake-up is
    // outstanding.
    EXPECT_EQ(p->posts, 1);
    EXPECT_TRUE(adapter.MessagePosted());

    PenEvent e;
    ASSERT_TRUE(adapter.NextPenEvent(e));
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.sample.state, 1);
    // 16000 / 32000 = 0.5, 5000 / 20000 = 0.25 and 8191 / 8191 = 1.0: each value is divided by its
    // range.
    EXPECT_FLOAT_EQ(e.sample.x, 0.5f);
    EXPECT_FLOAT_EQ(e.sample.y, 0.25f);
    EXPECT_FLOAT_EQ(e.sample.pressure, 1.0f);
    ASSERT_TRUE(adapter.NextPenEvent(e));
    EXPECT_FLOAT_EQ(e.sample.x, 1.0f);
    EXPECT_FLOAT_EQ(e.sample.y, 1.0f);
    EXPECT_FLOAT_EQ(e.sample.pressure, 4096.0f / 8191.0f);
    ASSERT_TRUE(adapter.NextPenEvent(e));  // up at the last point
    EXPECT_EQ(e.sample.state, 1);
    EXPECT_FLOAT_EQ(e.sample.x, 1.0f);
    EXPECT_EQ(e.sample.pressure, 0.0f);
    ASSERT_TRUE(adapter.NextPenEvent(e));  // out of range
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.sample.state, 3);
    EXPECT_EQ(e.sample.x, 0.0f);
    // The presses of keys 8, 9 and 10 come out as kinds 2, 3 and 4 in that order; the releases add
    // nothing.
    for (int kind : {2, 3, 4}) {
        ASSERT_TRUE(adapter.NextPenEvent(e));
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.generation, static_cast<CS06CS03Backend&>(adapter.Backend()).Generation());
    }
    // A failed read sets the event's kind to 0, and with the queue empty the wake-up flag is clear
    // again.
    EXPECT_FALSE(adapter.NextPenEvent(e));
    EXPECT_EQ(e.kind, 0);
    EXPECT_FALSE(adapter.MessagePosted());

    // Drained: the next report wakes the window again.
    Feed(Pen(2, 500, 500, 10));
    EXPECT_EQ(p->posts, 2);
}

TEST_F(CsBackendTest, AdapterWithoutAWindowPostsNothing) {
    auto poster = std::make_unique<CountingPoster>();
    CountingPoster* p = poster.get();
    BackendAdapter adapter(rig.Make(), std::move(poster));
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());
    Feed(Pen(1, 500, 500, 10));
    EXPECT_EQ(p->posts, 0);
    EXPECT_FALSE(adapter.MessagePosted());

    // A window that is gone, or a post that fails, leaves the flag clear for the next try.
    adapter.SetWindow(reinterpret_cast<WindowHandle>(0x1234));
    // A window that no longer exists is not posted to at all: posts stays 0 until the next step.
    p->alive = false;
    Feed(Pen(2, 510, 510, 10));
    EXPECT_FALSE(adapter.MessagePosted());
    p->alive = true;
    p->postOk = false;
    Feed(Pen(2, 520, 520, 10));
    // The failed post was attempted once, but the flag stays clear, so the next report tries
    // again.
    EXPECT_EQ(p->posts, 1);
    EXPECT_FALSE(adapter.MessagePosted());
    p->postOk = true;
    Feed(Pen(2, 530, 530, 10));
    EXPECT_TRUE(adapter.MessagePosted());
}

TEST_F(CsBackendTest, AdapterOperationsClearTheWakeUpFlag) {
    auto poster = std::make_unique<CountingPoster>();
    BackendAdapter adapter(rig.Make(), std::move(poster));
    adapter.SetWindow(reinterpret_cast<WindowHandle>(0x1234));
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());
    // The unary plus turns each capture-less lambda into a plain function pointer, so both
    // elements share one type.
    for (auto op : {+[](BackendAdapter& a) { a.DiscardPending(); },
                    +[](BackendAdapter& a) { a.StopSession(); }}) {
        ASSERT_TRUE(adapter.StartSession());
        Feed(Pen(1, 500, 500, 10));
        ASSERT_TRUE(adapter.MessagePosted());
        op(adapter);
        EXPECT_FALSE(adapter.MessagePosted());
        PenEvent e;
        EXPECT_FALSE(adapter.NextPenEvent(e));
    }
}

TEST_F(CsBackendTest, AdapterDestructionClosesTheBackend) {
    {
        BackendAdapter adapter(rig.Make(), std::make_unique<CountingPoster>());
        ASSERT_TRUE(adapter.MaintainConnection());
        EXPECT_NE(CS06CS03Backend::CallbackOwner(), nullptr);
    }
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
    // Destroying the adapter closes the backend: the owner slot and the registered callback are
    // cleared, and the library is unloaded once.
    EXPECT_EQ(fake_sdk::S().callback, nullptr);
    EXPECT_EQ(rig.loader->unloads, 1);
}

}  // namespace

// The evidence record's values: each pen sample in device units from the pad's minimum, as
// the backend clamped it, stamped when the SDK's report arrived; the pad as QueryInfo knows it.
TEST_F(CsBackendTest, AdapterSamplesCarryDeviceUnitsAndArrivalAndThePadIsDescribed) {
    BackendAdapter adapter(rig.Make(), std::make_unique<CountingPoster>());
    adapter.SetWindow(reinterpret_cast<WindowHandle>(0x1234));
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());
    const int64_t before = MonotonicMicros();
    // Pressure 9000 exceeds the 8191 maximum, so the device value is clamped to 8191; x 16100 -
    // 100 = 16000 and y 5050 - 50 = 5000.
    Feed(Pen(1, 100 + 16000, 50 + 5000, 9000));
    Feed(Pen(3, 100 + 16000, 50 + 5000, 0));
    Feed(Pen(4, 0, 0, 0));
    PenEvent e;
    ASSERT_TRUE(adapter.NextPenEvent(e));
    EXPECT_TRUE(e.device.valid);
    EXPECT_EQ(e.device.x, 16000);
    EXPECT_EQ(e.device.y, 5000);
    EXPECT_EQ(e.device.pressure, 8191);
    // The arrival stamp lies between the time before feeding and now, on the same monotonic clock.
    EXPECT_GE(e.device.arrivalUs, before);
    EXPECT_LE(e.device.arrivalUs, MonotonicMicros());
    ASSERT_TRUE(adapter.NextPenEvent(e));
    EXPECT_EQ(e.device.pressure, 0);
    ASSERT_TRUE(adapter.NextPenEvent(e));
    EXPECT_EQ(e.sample.state, 3);
    // An out-of-range event carries no device sample.
    EXPECT_FALSE(e.device.valid);

    const PadDescription pad = adapter.Describe();
    EXPECT_EQ(pad.family, "CS06/CS03");
    EXPECT_EQ(pad.manufacturer, "UGEE");
    // The model is reduced from the padded product string set in SetUp.
    EXPECT_EQ(pad.model, "CS06");
    EXPECT_FALSE(pad.serial.empty());
    EXPECT_TRUE(pad.hasRanges);
    EXPECT_EQ(pad.xMax, 32000);
    EXPECT_EQ(pad.yMax, 20000);
    EXPECT_EQ(pad.pressureMax, 8191);
}
