// The HID device list shared by the presence probes: when it is read again, and that the
// probes of one poll share one reading, notice a pad plugged in at the next poll after the
// device notification, and a pad whose notification never came within the fallback time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cs06cs03/fake_libsign.h"
#include "devices/hid_device_list.h"
#include "devices/ug1040/ug1040_adapter.h"

using namespace velqorn;

namespace {

constexpr uint16_t kPenPowerVendorId = 0x256C;

TEST(HidRescanPolicy, ReadsAgainOnlyAfterAChangeOrTheFallbackTime) {
    struct Step {
        const char* what;
        uint64_t at;      // ms
        bool noteChange;  // a device notification just before
        bool due;
        bool read;  // the list is read (NoteListed) when due
    };
    const uint64_t fallback = HidRescanPolicy::kFallbackMs;
    const Step steps[] = {
        {"nothing read yet", 1000, false, true, true},
        {"next poll", 1500, false, false, false},
        {"a change noted", 2000, true, true, true},
        {"the poll after it", 2500, false, false, false},
        {"a change not yet read stays due", 2600, true, true, false},
        {"still due at the next poll", 3100, false, true, true},
        {"1 ms short of the fallback", 3100 + fallback - 1, false, false, false},
        {"the fallback time", 3100 + fallback, false, true, true},
        {"right after", 3100 + fallback + 500, false, false, false},
    };
    HidRescanPolicy policy;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.noteChange) policy.NoteDeviceChange();
        EXPECT_EQ(policy.Due(s.at), s.due);
        if (s.read) policy.NoteListed(s.at);
    }
}

// While the window receives the system's notifications of arrivals and removals, the list is
// read again after a change, and otherwise only after the longer fallback interval; without
// them, after the short one.
TEST(HidRescanPolicy, TheFallbackIsLongerWhileArrivalsAreNotified) {
    struct Case {
        const char* name;
        bool notified;
        uint64_t fallback;
    } cases[] = {
        {"notified", true, HidRescanPolicy::kNotifiedFallbackMs},
        {"not notified", false, HidRescanPolicy::kFallbackMs},
    };
    EXPECT_GE(HidRescanPolicy::kNotifiedFallbackMs, 6 * HidRescanPolicy::kFallbackMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidRescanPolicy policy;
        policy.SetNotified(c.notified);
        EXPECT_TRUE(policy.Due(1000));
        policy.NoteListed(1000);
        EXPECT_FALSE(policy.Due(1000 + c.fallback - 1));
        EXPECT_TRUE(policy.Due(1000 + c.fallback));
        policy.NoteListed(1000 + c.fallback);
        policy.NoteDeviceChange();
        EXPECT_TRUE(policy.Due(1500 + c.fallback)) << "a notified change is read at once";
    }
    // Notifications given up: the short interval again.
    HidRescanPolicy policy;
    policy.SetNotified(true);
    policy.NoteListed(0);
    policy.SetNotified(false);
    EXPECT_TRUE(policy.Due(HidRescanPolicy::kFallbackMs));
}

// A device source that counts its readings and remembers which texts were asked for.
struct CountingSource : IHidDeviceSource {
    explicit CountingSource(std::shared_ptr<std::vector<HidDeviceRecord>> l) : list(std::move(l)) {}
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>& textVendors) override {
        ++*readings;
        *vendors = textVendors;
        return *list;
    }
    bool ListChanged() override { return *changed; }
    std::shared_ptr<std::vector<HidDeviceRecord>> list;
    std::shared_ptr<int> readings = std::make_shared<int>(0);
    std::shared_ptr<std::vector<uint16_t>> vendors = std::make_shared<std::vector<uint16_t>>();
    std::shared_ptr<bool> changed = std::make_shared<bool>(false);
};

class SharedHidDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_sdk::Reset();
        fake_sdk::SetDevice("UGEE CS06", 0, 32000, 0, 20000, 8191, "SN");
        auto source = std::make_unique<CountingSource>(list);
        readings = source->readings;
        vendors = source->vendors;
        changed = source->changed;
        hid = std::make_shared<SharedHidDevices>(std::move(source), [this] { return now; });
        // The program's two probes: the CS06/CS03 backend and the RemoteGo presence check.
        auto loader = std::make_shared<fake_sdk::LoaderState>();
        cs = std::make_unique<CS06CS03Backend>(
            std::make_unique<fake_sdk::Loader>(loader), hid->Source({kUgeeVendorId}),
            [this] { return now; }, nullptr);
        remoteGo = hid->Source({kPenPowerVendorId});
    }
    // What one poll with no pad open asks: is a CS pad there, else is a RemoteGo there.
    bool Poll() {
        if (cs->IsDevicePresent()) return true;
        for (const HidDeviceRecord& d : remoteGo->Enumerate(kPenPowerVendorId))
            if (d.vendorId == kPenPowerVendorId && d.productId == 0x006D) return true;
        return false;
    }

    std::shared_ptr<std::vector<HidDeviceRecord>> list =
        std::make_shared<std::vector<HidDeviceRecord>>(std::vector<HidDeviceRecord>{
            {0x046D, 0xC52B, L"", L"", L""}});  // a receiver of someone's mouse
    uint64_t now = 100000;
    std::shared_ptr<SharedHidDevices> hid;
    std::shared_ptr<int> readings;
    std::shared_ptr<std::vector<uint16_t>> vendors;
    std::shared_ptr<bool> changed;
    std::unique_ptr<CS06CS03Backend> cs;
    std::unique_ptr<IHidDeviceSource> remoteGo;
};

TEST_F(SharedHidDevicesTest, IdlePollsShareOneReadingAndReadAgainOnlyByTheFallback) {
    // Ten seconds of polls every 500 ms with no pad.
    for (int i = 0; i < 20; ++i, now += 500) EXPECT_FALSE(Poll());
    EXPECT_EQ(*readings, 2);  // at the start and once the fallback time had passed
    EXPECT_EQ(hid->Readings(), 2u);
    // Every reading carries the texts of both probes' vendors.
    EXPECT_EQ(*vendors, (std::vector<uint16_t>{kUgeeVendorId, kPenPowerVendorId}));
}

TEST_F(SharedHidDevicesTest, APadPluggedInIsFoundAtThePollAfterTheNotification) {
    EXPECT_FALSE(Poll());
    now += 500;
    list->push_back(fake_sdk::Cs06Pad());
    EXPECT_FALSE(Poll()) << "no notification yet: the last reading stands";
    hid->NoteDeviceChange();
    now += 500;
    EXPECT_TRUE(Poll());
    EXPECT_EQ(*readings, 2);
    // The open that follows probes the same reading.
    ASSERT_TRUE(cs->MaintainConnection());
    EXPECT_EQ(*readings, 2);

    // Unplugged: the removal notification closes the backend at the next poll.
    list->pop_back();
    hid->NoteDeviceChange();
    now += 500;
    EXPECT_FALSE(cs->MaintainConnection());
    EXPECT_FALSE(cs->IsOpen());
    EXPECT_EQ(*readings, 3);
}

TEST_F(SharedHidDevicesTest, APadWhoseNotificationNeverCameIsFoundByTheFallback) {
    struct Case {
        const char* name;
        bool registered;
        uint64_t fallback;
    } cases[] = {
        {"without notifications", false, HidRescanPolicy::kFallbackMs},
        {"a notification missed", true, HidRescanPolicy::kNotifiedFallbackMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        hid->SetNotificationsRegistered(c.registered);
        hid->NoteDeviceChange();
        EXPECT_FALSE(Poll());
        list->push_back({kPenPowerVendorId, 0x006D, L"RemoteGo", L"", L""});
        now += c.fallback - 1;
        EXPECT_FALSE(Poll());
        now += 1;
        EXPECT_TRUE(Poll());
    }
}

TEST_F(SharedHidDevicesTest, ASourceThatSeesItsOwnChangeIsReadAgain) {
    EXPECT_FALSE(Poll());
    list->push_back(fake_sdk::Cs06Pad());
    *changed = true;  // the scripted list of test builds: its scenario file was rewritten
    now += 500;
    EXPECT_TRUE(Poll());
    EXPECT_EQ(*readings, 2);
}

TEST_F(SharedHidDevicesTest, AProbeAddedLaterGetsItsTextsAtOnce) {
    EXPECT_FALSE(Poll());
    auto later = hid->Source({0x1234});
    later->Enumerate(0x1234);
    EXPECT_EQ(*readings, 2);
    EXPECT_EQ(*vendors, (std::vector<uint16_t>{kUgeeVendorId, kPenPowerVendorId, 0x1234}));
    later->Enumerate(0x1234);
    EXPECT_EQ(*readings, 2);
}

}  // namespace

// The UG1040's listing of all present devices follows the HID list: read again only when
// the HID list was, so an idle poll costs no listing of its own.
struct CountingInstanceIds : IDeviceInstanceIdSource {
    std::vector<std::wstring> PresentInstanceIds() override {
        ++*readings;
        return {L"USB\\VID_28BD&PID_1040\\1"};
    }
    std::shared_ptr<int> readings = std::make_shared<int>(0);
};

TEST(InstanceIdsFollowingHid, ListsAgainOnlyWhenTheHidListWasReadAgain) {
    auto list = std::make_shared<std::vector<HidDeviceRecord>>();
    auto source = std::make_unique<CountingSource>(list);
    auto changed = source->changed;
    uint64_t now = 1000;
    auto hid = std::make_shared<SharedHidDevices>(std::move(source), [&] { return now; });
    auto ids = std::make_unique<CountingInstanceIds>();
    auto idReadings = ids->readings;
    InstanceIdsFollowingHid following(hid, std::move(ids));

    EXPECT_EQ(following.PresentInstanceIds().size(), 1u);
    EXPECT_EQ(*idReadings, 1);
    for (int poll = 0; poll < 8; ++poll) {  // idle polls every 500 ms: nothing listed again
        now += 500;
        following.PresentInstanceIds();
    }
    EXPECT_EQ(*idReadings, 1);
    hid->NoteDeviceChange();  // a device arrived
    following.PresentInstanceIds();
    EXPECT_EQ(*idReadings, 2);
    *changed = true;  // the source itself says its list changed
    following.PresentInstanceIds();
    EXPECT_EQ(*idReadings, 3);
    *changed = false;
    now += HidRescanPolicy::kFallbackMs;  // the fallback interval
    following.PresentInstanceIds();
    EXPECT_EQ(*idReadings, 4);
}
