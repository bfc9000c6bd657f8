// The pad adapters Sigvane is built with.
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/remotego/remotego_adapter.h"
#include "devices/ug1040/ug1040_adapter.h"
#include "signing/dlg_sign.h"

using namespace velqorn;

SigningDevices CreateProgramDevices() {
    SigningDevices devices;
    devices.yz = std::make_unique<AbsentYzPenAdapter>();
    devices.remoteGo = std::make_unique<RemoteGoAdapter>();
    devices.ug05 = std::make_unique<AbsentUg05Adapter>();
    devices.ug6005e = std::make_unique<AbsentUg6005eAdapter>();
    devices.ug1040 = std::make_unique<Ug1040Adapter>();
    devices.cs = std::make_unique<BackendAdapter>();
    return devices;
}
