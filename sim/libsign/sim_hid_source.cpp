// The device sources of test and demo builds: the "hid" and "instance" lines of the
// stand-in libSign's scenario instead of the machine's devices. Linked in place of the
// SetupAPI sources.
#include <windows.h>

#include "devices/hid_probe.h"
#include "devices/ug1040/ug1040_adapter.h"
#include "scenario.h"

namespace {

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    size_t cut = folder.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : folder.substr(0, cut);
}

class ScenarioHidSource : public IHidDeviceSource {
public:
    std::vector<HidDeviceRecord> Enumerate(uint16_t) override {
        std::vector<HidDeviceRecord> devices;
        for (const auto& h : libsign_sim::LoadScenario(ExecutableFolder()).hid)
            devices.push_back({h.vendorId, h.productId, h.product, h.description, h.serial});
        return devices;
    }
};

}  // namespace

std::unique_ptr<IHidDeviceSource> CreateHidDeviceSource() {
    return std::make_unique<ScenarioHidSource>();
}

namespace velqorn {

namespace {
class ScenarioInstanceIds : public IDeviceInstanceIdSource {
public:
    std::vector<std::wstring> PresentInstanceIds() override {
        return libsign_sim::LoadScenario(ExecutableFolder()).instanceIds;
    }
};
}  // namespace

std::unique_ptr<IDeviceInstanceIdSource> CreateDeviceInstanceIdSource() {
    return std::make_unique<ScenarioInstanceIds>();
}

}  // namespace velqorn
