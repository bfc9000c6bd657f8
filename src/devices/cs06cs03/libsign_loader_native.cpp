// Platform pieces of the pen layer in the Linux build of the platform-neutral code: there
// is no libSign.dll, no HID and no window to post to here.
#include <chrono>

#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/hid_probe.h"

namespace velqorn {

namespace {

class NoLibSignLoader : public ILibSignLoader {
public:
    bool Load(LibSignApi& api, const DiagSink&) override {
        api = LibSignApi();
        return false;
    }
    bool IsLoaded() const override { return false; }
    void Unload() override {}
};

class NoWindowPoster : public IWindowPoster {
public:
    bool IsWindow(WindowHandle) override { return false; }
    bool PostWake(WindowHandle) override { return false; }
};

}  // namespace

std::unique_ptr<ILibSignLoader> CreateLibSignLoader() {
    return std::make_unique<NoLibSignLoader>();
}

std::unique_ptr<IWindowPoster> CreateWindowPoster() {
    return std::make_unique<NoWindowPoster>();
}

uint64_t PlatformTickMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void PlatformDebugLine(const std::wstring&) {}

}  // namespace velqorn

namespace {
class NoHidDevices : public IHidDeviceSource {
public:
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>&) override { return {}; }
};
}  // namespace

std::unique_ptr<IHidDeviceSource> CreateHidDeviceSource() {
    return std::make_unique<NoHidDevices>();
}
