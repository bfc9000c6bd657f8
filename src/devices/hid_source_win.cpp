// The program's HID device list: SetupAPI enumerates the present HID interfaces, each is
// opened without read or write access and asked for its attributes and strings. Kept alone
// in this file so that test and demo builds can link a scripted source instead.
#include <windows.h>
#include <setupapi.h>
#include <devpropdef.h>
// mingw-w64's hidsdi.h declares the HidD_ functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <vector>

#include "devices/hid_probe.h"

namespace {

// DEVPKEY_Device_BusReportedDeviceDesc
const DEVPROPKEY kBusReportedDeviceDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

constexpr DWORD kMaxTextUnits = 256;

// Stops at the first NUL but never past `units`, so a string that fills the buffer without a
// terminator still ends at the limit; e.g. with units 256 and no NUL, the result is 256
// characters.
std::wstring TextOf(const wchar_t* buffer, size_t units) {
    size_t n = 0;
    while (n < units && buffer[n] != L'\0') ++n;
    return std::wstring(buffer, n);
}

class SetupApiHidSource : public IHidDeviceSource {
public:
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>& textVendors) override {
        std::vector<HidDeviceRecord> devices;
        GUID hidGuid;
        HidD_GetHidGuid(&hidGuid);
        HDEVINFO set =
            SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        // A failed device set gives an empty list, which callers cannot tell apart from a machine
        // with no HID devices.
        if (set == INVALID_HANDLE_VALUE) return devices;
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA iface = {};
            iface.cbSize = sizeof(iface);
            if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &iface)) break;
            DWORD size = 0;
            // This first call passes no buffer and only asks for the required size, so its failure
            // is expected; a size too small for the detail header skips the interface.
            SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
            std::vector<BYTE> buffer(size);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // cbSize must be the fixed structure size, not the allocated buffer size, or the
            // detail call rejects the buffer.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            SP_DEVINFO_DATA devInfo = {};
            devInfo.cbSize = sizeof(devInfo);
            if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, &devInfo))
                continue;
            // Access 0 opens the device for queries only, so the HidD_ calls below work without
            // read or write rights; the share flags let other holders of the device keep it open.
            HANDLE handle = CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle == INVALID_HANDLE_VALUE) continue;
            HIDD_ATTRIBUTES attributes = {};
            attributes.Size = sizeof(attributes);
            if (HidD_GetAttributes(handle, &attributes)) {
                HidDeviceRecord record;
                record.vendorId = attributes.VendorID;
                record.productId = attributes.ProductID;
                record.path = detail->DevicePath;
                // Strings are read only for the requested vendors, since each one is a further
                // request to the device; other records keep empty texts.
                if (std::find(textVendors.begin(), textVendors.end(), record.vendorId) !=
                    textVendors.end()) {
                    // One unit larger than the byte length passed and zero-filled, so the text
                    // stays terminated even when the device fills all 256 units.
                    wchar_t text[kMaxTextUnits + 1] = {};
                    if (HidD_GetProductString(handle, text, kMaxTextUnits * sizeof(wchar_t)))
                        record.product = TextOf(text, kMaxTextUnits);
                    DEVPROPTYPE type = 0;
                    wchar_t desc[kMaxTextUnits + 1] = {};
                    // The description is a SetupAPI device property rather than a query on the
                    // open handle; devInfo from the detail call names the device.
                    if (SetupDiGetDevicePropertyW(set, &devInfo, &kBusReportedDeviceDesc, &type,
                                                  reinterpret_cast<BYTE*>(desc),
                                                  kMaxTextUnits * sizeof(wchar_t), nullptr, 0))
                        record.description = TextOf(desc, kMaxTextUnits);
                    wchar_t serial[kMaxTextUnits + 1] = {};
                    if (HidD_GetSerialNumberString(handle, serial, kMaxTextUnits * sizeof(wchar_t)))
                        record.serial = TextOf(serial, kMaxTextUnits);
                }
                // Records are kept even when their texts are empty; only an interface whose
                // attributes cannot be read is left out.
                devices.push_back(std::move(record));
            }
            // Reached on every path after a successful open, whether or not the attributes were
            // read.
            CloseHandle(handle);
        }
        // Reached once SetupDiEnumDeviceInterfaces rejects an index, normally when no more
        // interfaces remain.
        SetupDiDestroyDeviceInfoList(set);
        return devices;
    }
};

}  // namespace

std::unique_ptr<IHidDeviceSource> CreateHidDeviceSource() {
    return std::make_unique<SetupApiHidSource>();
}
