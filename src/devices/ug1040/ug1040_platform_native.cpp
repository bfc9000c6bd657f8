// The UG1040 adapter's platform pieces in the Linux build of the platform-neutral code:
// there is no libSign.dll, no device list and no window here.
#include <chrono>

#include "devices/ug1040/ug1040_adapter.h"

namespace velqorn {

namespace {

class NoLibSign : public ILibSignLoader {
public:
    bool Load(LibSignApi& api, const DiagSink&) override {
        api = LibSignApi();
        return false;
    }
    bool IsLoaded() const override { return false; }
    void Unload() override {}
};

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
          std::make_unique<NoLibSign>(), CreateDeviceInstanceIdSource(),
          std::make_unique<NoWindow>(),
          []() {
              return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
          },
          DiagSink()) {}

}  // namespace velqorn
