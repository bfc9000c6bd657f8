// The UG1040 adapter's platform pieces in the Linux build of the platform-neutral code:
// there is no libSign.dll, no device list and no window here.
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/ug1040/ug1040_adapter.h"

namespace velqorn {

namespace {

class NoWindow : public IUg1040WindowLink {
public:
    bool IsWindow(WindowHandle) override { return false; }
    bool PostWake(WindowHandle) override { return false; }
    void RemovePendingWakes(WindowHandle) override {}
};

class NoDevices : public IDeviceInstanceIdSource {
public:
    std::vector<std::wstring> PresentInstanceIds() override { return {}; }
};

}  // namespace

std::unique_ptr<IDeviceInstanceIdSource> CreateDeviceInstanceIdSource() {
    return std::make_unique<NoDevices>();
}

Ug1040Adapter::Ug1040Adapter()
    : Ug1040Adapter(
          // libSign's absent loader and the steady tick of the CS06/CS03 backend's build.
          CreateLibSignLoader(), CreateDeviceInstanceIdSource(), std::make_unique<NoWindow>(),
          PlatformTickMs, DiagSink()) {}

}  // namespace velqorn
