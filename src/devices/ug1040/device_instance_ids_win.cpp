// The instance ids of the machine's present USB devices of every class, through SetupAPI.
// In a file of its own so that test and demo builds can link a scripted list instead.
#include <windows.h>
#include <setupapi.h>

#include "devices/ug1040/ug1040_adapter.h"

namespace velqorn {

namespace {

class SetupApiInstanceIds : public IDeviceInstanceIdSource {
public:
    std::vector<std::wstring> PresentInstanceIds() override {
        std::vector<std::wstring> ids;
        // Only the devices the USB bus enumerates: an instance id begins with its enumerator,
        // and the UG1040's with "USB\". Listing every device of the machine (its HID
        // collections, displays, software devices...) cost several times as much.
        HDEVINFO set =
            SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) return ids;
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            wchar_t id[kUg1040InstanceIdMaxLength + 1] = {};
            if (SetupDiGetDeviceInstanceIdW(set, &device, id, kUg1040InstanceIdMaxLength + 1,
                                            nullptr))
                ids.emplace_back(id);
        }
        SetupDiDestroyDeviceInfoList(set);
        return ids;
    }
};

}  // namespace

std::unique_ptr<IDeviceInstanceIdSource> CreateDeviceInstanceIdSource() {
    return std::make_unique<SetupApiInstanceIds>();
}

}  // namespace velqorn
