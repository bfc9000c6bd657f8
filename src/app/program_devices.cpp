// The pad adapters Sigvane is built with.
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/hid_device_list.h"
#include "devices/remotego/remotego_adapter.h"
#include "devices/yzpen/yzpen_adapter.h"
#include "signing/dlg_sign.h"

using namespace velqorn;

SigningDevices CreateProgramDevices() {
    SigningDevices devices;
    // One reading of the HID devices for every family's presence probe.
    devices.hid = std::make_shared<SharedHidDevices>(CreateHidDeviceSource(), PlatformTickMs);
    devices.yz = std::make_unique<YzPenAdapter>(YzPenAdapter::ProgramEnvironment());
    devices.remoteGo =
        std::make_unique<RemoteGoAdapter>(RemoteGoAdapter::ProgramEnvironment(devices.hid));
    devices.ug05 = std::make_unique<AbsentUg05Adapter>();
    devices.ug6005e = std::make_unique<AbsentUg6005eAdapter>();
    devices.ug1040 = std::make_unique<AbsentUg1040Adapter>();
    devices.cs = std::make_unique<BackendAdapter>(devices.hid->Source({kUgeeVendorId}));
    return devices;
}
