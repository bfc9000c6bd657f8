// libFuzzer target: arbitrary device answers (status blocks, data answers, packets, claimed
// transfer lengths, failing calls) fed to the image read and the identification of every
// device family. Whatever arrives, nothing may be written beyond the library's buffers or
// the caller's, and every call must end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "livescan/livescan.h"

using namespace ridgeon;

namespace {

class FuzzBus : public IScsiBus {
public:
    FuzzBus(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    DriveKind KindOf(char letter) override {
        return letter == 'E' ? DriveKind::Removable : DriveKind::NoRootDir;
    }
    DriveHandle Open(char letter) override {
        return letter == 'E' ? reinterpret_cast<DriveHandle>(uintptr_t{0xE}) : nullptr;
    }
    void Close(DriveHandle) override {}

    bool Exchange(DriveHandle, ScsiRequest& r) override {
        if (r.cdb[0] == 0xC0) {  // the probe always finds the scanner
            r.data[0] = 0x5A;
            r.data[1] = 0xA5;
            r.transferred = 2;
            return true;
        }
        uint8_t flags = 0;
        if (!Take(&flags, 1)) return false;
        if (flags & 0x01) return false;            // the call fails
        r.scsiStatus = (flags & 0x02) ? 2 : 0;     // check condition
        if (!r.dataIn) return true;
        uint8_t claim[2] = {};
        Take(claim, 2);
        // A driver fills at most the buffer it was given, but the length it reports back
        // comes from the device.
        uint32_t claimed = claim[0] | (claim[1] << 8);
        if (flags & 0x04) claimed *= 64;
        uint32_t n = claimed < r.length ? claimed : r.length;
        if (flags & 0x08) {
            // Fill the rest of the buffer with one byte (large answers cost little input).
            uint8_t fill = 0;
            Take(&fill, 1);
            std::memset(r.data, fill, n);
        } else {
            size_t got = size_ - pos_ < n ? size_ - pos_ : n;
            std::memcpy(r.data, data_ + pos_, got);
            pos_ += got;
        }
        r.transferred = (flags & 0x10) ? claimed : n;
        return true;
    }

private:
    bool Take(uint8_t* out, size_t n) {
        if (size_ - pos_ < n) return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t family = data[0] % 5;
    const uint8_t window = data[1];
    FuzzBus bus(data + 2, size - 2);
    Livescan lib(bus);
    lib.SetRecoveryPause([] {});
    lib.Devices().SetSleep([](int) {});
    if (lib.Init() != kOk) return 0;
    lib.Devices().SetSleep([](int) {});

    // The description of the chosen family, in a buffer of exactly the documented size.
    std::vector<uint8_t> desc(256);
    desc[10] = static_cast<uint8_t>('A' + family);
    lib.GetDesc(desc.data());

    // An image into a buffer of exactly the window's size.
    const int w = 1 + window % 256, h = 1 + (window * 7) % 360;
    lib.SetCaptWindow(0, 256 - w, 0, w, h);
    lib.BeginCapture(0);
    desc.assign(256, 0);
    desc[10] = static_cast<uint8_t>('A' + family);
    lib.GetDesc(desc.data());
    std::vector<uint8_t> image(static_cast<size_t>(w) * h);
    lib.GetFPRawData(0, image.data());
    std::vector<uint8_t> bmp(kBitmapHeaderBytes + image.size());
    lib.GetFPBmpData(0, bmp.data());
    return 0;
}
