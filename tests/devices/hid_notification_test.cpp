// The signing window and the shared HID device list: a HID interface that arrives or goes
// away (WM_DEVICECHANGE) has the next poll read the device list again; other device
// messages do not, and without one the polls keep to the last reading.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
extern "C" {
#include <hidsdi.h>
}

#include <memory>
#include <vector>

#include "app/profile_store_win.h"
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/hid_device_list.h"
#include "signing/dlg_sign.h"
#include "win_driver.h"

using namespace velqorn;
using testing_win::TempFolder;

namespace {

struct CountingSource : IHidDeviceSource {
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>&) override {
        ++*readings;
        return {};
    }
    std::shared_ptr<int> readings = std::make_shared<int>(0);
};

class HidNotification : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        SetCurrentDirectoryW(work_.Path().c_str());
    }
    void TearDown() override { SetCurrentDirectoryW(previous_); }
    TempFolder work_;
    wchar_t previous_[MAX_PATH] = {};
};

TEST_F(HidNotification, AHidArrivalOrRemovalHasTheNextPollReadTheListAgain) {
    auto source = std::make_unique<CountingSource>();
    std::shared_ptr<int> readings = source->readings;
    SigningDevices devices;
    // A clock that stands still: no reading is due by the fallback time.
    devices.hid = std::make_shared<SharedHidDevices>(std::move(source), [] { return 1000; });
    devices.yz = std::make_unique<AbsentYzPenAdapter>();
    devices.remoteGo = std::make_unique<AbsentRemoteGoAdapter>();
    devices.ug05 = std::make_unique<AbsentUg05Adapter>();
    devices.ug6005e = std::make_unique<AbsentUg6005eAdapter>();
    devices.ug1040 = std::make_unique<AbsentUg1040Adapter>();
    devices.cs = std::make_unique<BackendAdapter>(devices.hid->Source({kUgeeVendorId}));
    PrivateProfileStore store;
    CDlgSign window(store, std::move(devices));
    ASSERT_TRUE(window.Create(nullptr));
    const HWND hwnd = window.Hwnd();
    EXPECT_EQ(*readings, 1);  // the poll at initialisation

    GUID hid;
    HidD_GetHidGuid(&hid);
    const GUID other = {
        0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
    struct Case {
        const char* what;
        WPARAM event;
        DWORD deviceType;
        GUID classGuid;
        bool readAgain;
    };
    const Case cases[] = {
        {"no message", 0, 0, hid, false},
        {"HID interface arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, hid, true},
        {"HID interface removed", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, hid, true},
        {"another interface class arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, other,
         false},
        {"a volume arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, hid, false},
        {"removal about to happen", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, hid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.event != 0) {
            DEV_BROADCAST_DEVICEINTERFACE_W data = {};
            data.dbcc_size = sizeof(data);
            data.dbcc_devicetype = c.deviceType;
            data.dbcc_classguid = c.classGuid;
            SendMessageW(hwnd, WM_DEVICECHANGE, c.event, reinterpret_cast<LPARAM>(&data));
        }
        const int before = *readings;
        SendMessageW(hwnd, WM_TIMER, kTimerPoll, 0);  // a poll
        SendMessageW(hwnd, WM_TIMER, kTimerPoll, 0);  // and the one after it
        EXPECT_EQ(*readings - before, c.readAgain ? 1 : 0);
    }
}

// The window receives the notifications, so the list waits the longer fallback interval
// before it is read again without one; once the window is gone, the short one again.
TEST_F(HidNotification, WhileNotifiedTheListWaitsTheLongerFallback) {
    auto source = std::make_unique<CountingSource>();
    std::shared_ptr<int> readings = source->readings;
    auto now = std::make_shared<uint64_t>(1000);
    SigningDevices devices;
    devices.hid = std::make_shared<SharedHidDevices>(std::move(source), [now] { return *now; });
    std::shared_ptr<SharedHidDevices> hid = devices.hid;
    devices.yz = std::make_unique<AbsentYzPenAdapter>();
    devices.remoteGo = std::make_unique<AbsentRemoteGoAdapter>();
    devices.ug05 = std::make_unique<AbsentUg05Adapter>();
    devices.ug6005e = std::make_unique<AbsentUg6005eAdapter>();
    devices.ug1040 = std::make_unique<AbsentUg1040Adapter>();
    devices.cs = std::make_unique<BackendAdapter>(devices.hid->Source({kUgeeVendorId}));
    PrivateProfileStore store;
    {
        CDlgSign window(store, std::move(devices));
        ASSERT_TRUE(window.Create(nullptr));
        const HWND hwnd = window.Hwnd();
        ASSERT_EQ(*readings, 1);  // the poll at initialisation
        *now += HidRescanPolicy::kFallbackMs;
        SendMessageW(hwnd, WM_TIMER, kTimerPoll, 0);
        EXPECT_EQ(*readings, 1) << "read again by the short fallback while notified";
        *now += HidRescanPolicy::kNotifiedFallbackMs - HidRescanPolicy::kFallbackMs;
        SendMessageW(hwnd, WM_TIMER, kTimerPoll, 0);
        EXPECT_EQ(*readings, 2);
        window.Destroy();
    }
    // The window is gone and with it the notifications.
    *now += HidRescanPolicy::kFallbackMs;
    hid->Devices({});
    EXPECT_EQ(*readings, 3);
}

}  // namespace
