// One reading of the machine's HID device list shared by every pad family's presence probe.
// Listing the HID devices is the costly part of polling for pads (SetupAPI opens every
// device), so the list is read again only when it may have changed: after a device arrival
// or removal notification, when the source says so itself (the scripted list of test and
// demo builds), and otherwise after a fallback interval: a few seconds while nothing tells
// of arrivals and removals, half a minute while the signing window receives the system's
// notifications (then the fallback only covers one that was missed). Runs on the
// user-interface thread, like the polling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/hid_probe.h"

namespace velqorn {

// When the HID device list must be read again.
class HidRescanPolicy {
public:
    // Without device notifications, a pad is found this late.
    static constexpr uint64_t kFallbackMs = 5000;
    // With them, a notification can still be missed (or never come); a pad is then found
    // this late.
    static constexpr uint64_t kNotifiedFallbackMs = 30000;

    // Whether arrivals and removals are being notified (NoteDeviceChange).
    void SetNotified(bool notified) { notified_ = notified; }
    // A HID interface arrived or went away.
    void NoteDeviceChange() { changed_ = true; }
    // Nothing read yet, a change noted since the last reading, or the fallback interval over.
    bool Due(uint64_t nowMs) const {
        return !listed_ || changed_ ||
               nowMs - lastListedMs_ >= (notified_ ? kNotifiedFallbackMs : kFallbackMs);
    }
    void NoteListed(uint64_t nowMs) {
        listed_ = true;
        changed_ = false;
        lastListedMs_ = nowMs;
    }

private:
    bool listed_ = false;
    bool changed_ = false;
    bool notified_ = false;
    uint64_t lastListedMs_ = 0;
};

class SharedHidDevices : public std::enable_shared_from_this<SharedHidDevices> {
public:
    SharedHidDevices(std::unique_ptr<IHidDeviceSource> source, std::function<uint64_t()> tickMs);

    // The window's WM_DEVICECHANGE for a HID interface: the next probe reads the list again.
    void NoteDeviceChange() { policy_.NoteDeviceChange(); }
    // The window registered for (true) or gave up (false) the system's notifications of HID
    // arrivals and removals: the fallback interval follows.
    void SetNotificationsRegistered(bool registered) { policy_.SetNotified(registered); }

    // The present devices with the texts of `textVendors` read; from the last reading unless
    // it is due again or lacks the texts of one of these vendors.
    std::vector<HidDeviceRecord> Devices(const std::vector<uint16_t>& textVendors);

    // A device source over this list for one probe, which reads the texts of `textVendors`
    // (it keeps the list alive). Give every probe of the program one of these, made before
    // the first poll, instead of a source of its own: the first reading then serves all.
    std::unique_ptr<IHidDeviceSource> Source(const std::vector<uint16_t>& textVendors);

    // How often the underlying source was read.
    uint64_t Readings() const { return readings_; }

private:
    // Adds vendors whose texts the readings must carry.
    void AddTextVendors(const std::vector<uint16_t>& textVendors);

    std::unique_ptr<IHidDeviceSource> source_;
    std::function<uint64_t()> tickMs_;
    HidRescanPolicy policy_;
    std::vector<uint16_t> textVendors_;  // every vendor a probe asked for so far
    bool textsMissing_ = false;          // a vendor was added after the last reading
    std::vector<HidDeviceRecord> devices_;
    uint64_t readings_ = 0;
};

}  // namespace velqorn
