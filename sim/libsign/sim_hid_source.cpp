// The device sources of test and demo builds: the "hid" and "instance" lines of the
// stand-in libSign's scenario instead of the machine's devices. Linked in place of the
// SetupAPI sources. A scenario that changed (a test or the demo plugging a pad in or out)
// counts as a device arrival or removal, as the window's device notification does in the
// program.
#include <windows.h>

#include <cwchar>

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
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>&) override {
        last_ = libsign_sim::ReadScenarioFile(ExecutableFolder());
        read_ = true;
        std::vector<HidDeviceRecord> devices;
        // A scripted report channel that played "unplug" has taken its pad away.
        const unsigned long gone = UnpluggedProductId();
        lastUnplugged_ = gone;
        for (const auto& h : libsign_sim::ParseScenario(last_.text).hid) {
            if (gone != 0 && h.productId == gone) continue;
            devices.push_back(
                {h.vendorId, h.productId, h.product, h.description, h.serial, h.path});
        }
        return devices;
    }
    bool ListChanged() override {
        return !read_ || UnpluggedProductId() != lastUnplugged_ ||
               libsign_sim::ReadScenarioFile(ExecutableFolder()) != last_;
    }

private:
    static unsigned long UnpluggedProductId() {
        wchar_t unplugged[32] = {};
        GetEnvironmentVariableW(L"SIGVANE_SIM_UNPLUGGED_PID", unplugged, 32);
        return wcstoul(unplugged, nullptr, 0);
    }

    libsign_sim::ScenarioFile last_;
    unsigned long lastUnplugged_ = 0;
    bool read_ = false;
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
