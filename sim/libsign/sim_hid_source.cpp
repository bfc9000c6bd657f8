// The device source of test and demo builds: the "hid" lines of the stand-in libSign's
// scenario instead of the machine's HID devices. Linked in place of the SetupAPI source.
#include <windows.h>

#include <cwchar>

#include "devices/hid_probe.h"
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
        // A scripted report channel that played "unplug" has taken its pad away.
        wchar_t unplugged[32] = {};
        GetEnvironmentVariableW(L"SIGVANE_SIM_UNPLUGGED_PID", unplugged, 32);
        const unsigned long gone = wcstoul(unplugged, nullptr, 0);
        for (const auto& h : libsign_sim::LoadScenario(ExecutableFolder()).hid) {
            if (gone != 0 && h.productId == gone) continue;
            devices.push_back(
                {h.vendorId, h.productId, h.product, h.description, h.serial, h.path});
        }
        return devices;
    }
};

}  // namespace

std::unique_ptr<IHidDeviceSource> CreateHidDeviceSource() {
    return std::make_unique<ScenarioHidSource>();
}
