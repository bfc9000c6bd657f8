/*
 * Recognises a UGEE CS06 or CS03 pad in the device list. ProbeCsPad asks the source for the UGEE
 * vendor's texts, then tries each UGEE record's product string, its description and finally its
 * product id, returning the first record that classifies. Classify works on wide and narrow
 * strings alike and upper-cases ASCII letters only, so "cs06" matches too.
 */
#include "devices/hid_probe.h"

namespace {

template <typename Text>
CsModel Classify(const Text& text) {
    Text upper(text);
    for (auto& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<typename Text::value_type>(c - 'a' + 'A');
    }
    auto contains = [&](const char* needle) {
        Text n;
        for (const char* p = needle; *p; ++p)
            n.push_back(static_cast<typename Text::value_type>(*p));
        return upper.find(n) != Text::npos;
    };
    // CS06 is tested first, so a text naming both, e.g. "CS03/CS06", counts as CS06.
    if (contains("CS06")) return kCsModelCs06;
    if (contains("CS03")) return kCsModelCs03;
    return kCsModelNone;
}

}  // namespace

CsModel ClassifyCsText(const std::wstring& text) {
    return Classify(text);
}
CsModel ClassifyCsText(const std::string& text) {
    return Classify(text);
}

CsProbeResult ProbeCsPad(IHidDeviceSource& source) {
    CsProbeResult result;
    for (const HidDeviceRecord& device : source.Enumerate(kUgeeVendorId)) {
        // The list may hold every vendor's devices, since only the texts are limited to UGEE, so
        // the vendor is checked again here.
        if (device.vendorId != kUgeeVendorId) continue;
        CsModel model = ClassifyCsText(device.product);
        if (model == kCsModelNone) model = ClassifyCsText(device.description);
        if (model == kCsModelNone && device.productId == kCs03ProductId) model = kCsModelCs03;
        if (model == kCsModelNone) continue;
        result.present = true;
        result.model = model;
        result.product = device.product;
        result.description = device.description;
        result.serial = device.serial;
        return result;
    }
    return result;
}
