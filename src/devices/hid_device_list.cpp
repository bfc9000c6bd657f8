/*
 * Caches one HID device listing for every probe. Each probe's SharedSource forwards List to
 * Devices. Devices merges the probe's vendors into the shared set, then reads the underlying
 * source again only when a vendor was added after a reading, the rescan policy is due, or the
 * source reports a change; otherwise it returns the cached copy. Source calls shared_from_this, so
 * the object must already be owned by a shared_ptr.
 */
#include "devices/hid_device_list.h"

#include <algorithm>
#include <utility>

namespace velqorn {

namespace {

class SharedSource : public IHidDeviceSource {
public:
    explicit SharedSource(std::shared_ptr<SharedHidDevices> list) : list_(std::move(list)) {}
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>& textVendors) override {
        return list_->Devices(textVendors);
    }

private:
    std::shared_ptr<SharedHidDevices> list_;
};

}  // namespace

SharedHidDevices::SharedHidDevices(std::unique_ptr<IHidDeviceSource> source,
                                   std::function<uint64_t()> tickMs)
    : source_(std::move(source)), tickMs_(std::move(tickMs)) {}

void SharedHidDevices::AddTextVendors(const std::vector<uint16_t>& textVendors) {
    for (uint16_t vendor : textVendors) {
        if (std::find(textVendors_.begin(), textVendors_.end(), vendor) == textVendors_.end()) {
            textVendors_.push_back(vendor);
            // The last reading lacks this vendor's texts and cannot serve its probe.
            if (readings_ > 0) textsMissing_ = true;
        }
    }
}

std::vector<HidDeviceRecord> SharedHidDevices::Devices(const std::vector<uint16_t>& textVendors) {
    AddTextVendors(textVendors);
    // Without a clock, now stays 0, so after the first reading the fallback interval never passes;
    // only new vendors, noted changes or the source itself trigger readings.
    const uint64_t now = tickMs_ ? tickMs_() : 0;
    if (source_ && (textsMissing_ || policy_.Due(now) || source_->ListChanged())) {
        devices_ = source_->List(textVendors_);
        policy_.NoteListed(now);
        textsMissing_ = false;
        ++readings_;
    }
    return devices_;
}

std::unique_ptr<IHidDeviceSource> SharedHidDevices::Source(
    const std::vector<uint16_t>& textVendors) {
    AddTextVendors(textVendors);
    return std::make_unique<SharedSource>(shared_from_this());
}

}  // namespace velqorn
