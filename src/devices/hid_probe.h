// The HID presence probe for UGEE CS06/CS03 pads (the UG05 has its own, over the same list). The device list comes from an
// IHidDeviceSource (SetupAPI and HID in the program, a scripted list in tests and the
// demo); classifying it is plain code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t kUgeeVendorId = 0x28BD;
constexpr uint16_t kCs03ProductId = 0x0376;

// 0 none or unknown, 1 CS03, 2 CS06.
enum CsModel : int32_t { kCsModelNone = 0, kCsModelCs03 = 1, kCsModelCs06 = 2 };

// One present HID device interface. Texts are empty when the device does not give them.
struct HidDeviceRecord {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring product;      // product string, at most 256 units
    std::wstring description;  // bus-reported device description, at most 256 units
    std::wstring serial;       // serial number string, at most 256 units
    std::wstring path;         // the interface's device path
};

class IHidDeviceSource {
public:
    virtual ~IHidDeviceSource() = default;
    // The present HID device interfaces in enumeration order. Texts need only be read for
    // devices of the vendors in `textVendors`; others may carry empty texts.
    virtual std::vector<HidDeviceRecord> List(const std::vector<uint16_t>& textVendors) = 0;
    // True when the source knows by itself that its list changed since it was last read
    // (the scripted list of test and demo builds). The machine's list is not watched here:
    // the signing window hears of arrivals and removals (SharedHidDevices::NoteDeviceChange).
    virtual bool ListChanged() { return false; }

    // What a presence probe asks: the list with the texts of one vendor.
    std::vector<HidDeviceRecord> Enumerate(uint16_t vendorId) { return List({vendorId}); }
};

// The device source of the machine: SetupAPI and HID in the release build; test and demo
// builds link a scripted one instead. The program reads it through one SharedHidDevices
// (devices/hid_device_list.h) for all its probes.
std::unique_ptr<IHidDeviceSource> CreateHidDeviceSource();

struct CsProbeResult {
    bool present = false;
    CsModel model = kCsModelNone;
    std::wstring product;
    std::wstring description;
    std::wstring serial;
};

// Upper-cases and looks for "CS06", then "CS03".
CsModel ClassifyCsText(const std::wstring& text);
CsModel ClassifyCsText(const std::string& text);
// The first UGEE device that classifies by product string, else description, else
// product id 0x0376 (CS03).
CsProbeResult ProbeCsPad(IHidDeviceSource& source);
