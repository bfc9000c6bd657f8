// libFuzzer target over what YZPen.dll hands the adapter: the info record's ranges and model,
// and arbitrary data reports, mixed with the window's canvas areas, zone registrations and
// device changes. Input: one byte of pad choice, then operations, each a tag byte and its
// payload: 0 a report (nine int32), 1 a canvas area (four float32), 2 zones (a count byte,
// then that many rectangles of four float32), 3 a device change (one byte), 4 a pop.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_yzpen.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    bool Take(void* out, size_t n) {
        if (size < n) return false;
        std::memcpy(out, data, n);
        data += n;
        size -= n;
        return true;
    }
};

void CheckPop(velqorn::YzPenAdapter& adapter, int maxZones) {
    PenSample s;
    if (!adapter.PopSample(s)) return;
    // A zone's key action names one of the zones registered.
    if (s.state == kSampleKeyAlt && (s.keyAction < 1 || s.keyAction > maxZones)) std::abort();
    if (s.state != kSampleKeyAlt && s.keyWindow != nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    uint8_t pad = 0;
    if (!in.Take(&pad, 1)) return 0;
    const char* models[] = {"YZ1560", "YZ0800", "YZ2150", "YZ1160X"};
    const uint32_t ranges[] = {0, 1, 1000, 0xFFFFFFFFu};
    fake_yz::Reset(models[pad & 3], ranges[(pad >> 2) & 3], ranges[(pad >> 4) & 3],
                   ranges[(pad >> 6) & 3]);
    auto loader = std::make_shared<fake_yz::Loader>();
    fake_yz::Window window;
    velqorn::YzPenAdapter adapter(window.Environment(loader));
    adapter.SetWindow(reinterpret_cast<WindowHandle>(0x10));
    adapter.TryConnect();
    uint8_t tag = 0;
    int ops = 0;
    while (in.Take(&tag, 1) && ++ops < 10000) {
        switch (tag % 5) {
            case 0: {
                int32_t r[9];
                if (!in.Take(r, sizeof r)) return 0;
                fake_yz::Send(r[0], r[1], r[2], r[4], r[5], r[6], r[7], r[8]);
                break;
            }
            case 1: {
                velqorn::PadRectF area;
                if (!in.Take(&area, sizeof area)) return 0;
                adapter.SetCanvasArea(area);
                break;
            }
            case 2: {
                uint8_t count = 0;
                if (!in.Take(&count, 1)) return 0;
                count %= 9;
                velqorn::PadRectF zones[8];
                if (!in.Take(zones, count * sizeof(velqorn::PadRectF))) return 0;
                adapter.RegisterZones(reinterpret_cast<WindowHandle>(0x10 + (tag >> 4)), count,
                                      zones);
                break;
            }
            case 3: {
                uint8_t state = 0;
                if (!in.Take(&state, 1)) return 0;
                adapter.OnDeviceChange(state & 1);
                break;
            }
            default:
                CheckPop(adapter, 8);
                break;
        }
    }
    while (adapter.QueuedCount() > 0) CheckPop(adapter, 8);
    return 0;
}
