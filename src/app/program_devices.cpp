// The pad adapters Sigvane is built with.
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/hid_device_list.h"
#include "devices/remotego/remotego_adapter.h"
#include "devices/ug05/ug05_adapter.h"
#include "devices/ug6005e/ug6005e_adapter.h"
#include "devices/ug1040/ug1040_adapter.h"
#include "devices/yzpen/yzpen_adapter.h"
#include "signing/dlg_sign.h"

using namespace velqorn;

// Builds one adapter per pad family. devices.hid must exist first: every adapter except the
// YzPenAdapter is handed the same shared HID reading, either inside its ProgramEnvironment or
// directly.
SigningDevices CreateProgramDevices() {
    SigningDevices devices;
    // One reading of the HID devices for every family's presence probe.
    devices.hid = std::make_shared<SharedHidDevices>(CreateHidDeviceSource(), PlatformTickMs);
    devices.yz = std::make_unique<YzPenAdapter>(YzPenAdapter::ProgramEnvironment());
    devices.remoteGo =
        std::make_unique<RemoteGoAdapter>(RemoteGoAdapter::ProgramEnvironment(devices.hid));
    devices.ug05 = std::make_unique<Ug05Adapter>(Ug05Adapter::ProgramEnvironment(devices.hid));
    devices.ug6005e =
        std::make_unique<Ug6005eAdapter>(Ug6005eAdapter::ProgramEnvironment(devices.hid));
    devices.ug1040 = std::make_unique<Ug1040Adapter>(devices.hid);
    // The CS adapter gets only the shared reading's source for kUgeeVendorId, not the whole shared
    // object.
    devices.cs = std::make_unique<BackendAdapter>(devices.hid->Source({kUgeeVendorId}));
    return devices;
}
