// Fuzz target: the pen display's records as the SDK hands them over (device ranges, the
// screen rectangle, pen reports) against canvas and zone rectangles, through the mapping
// and the zone tracker. Every sample stays inside the canvas fractions, every key action
// names a zone that exists, nothing overflows.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/ug1040/ug1040_logic.h"

using namespace velqorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LibSignDeviceInfo info{};
    PadRect screen, canvas, zones[2];
    const size_t header = sizeof(info) + sizeof(screen) + sizeof(canvas) + sizeof(zones);
    if (size < header) return 0;
    std::memcpy(&info, data, sizeof(info));
    std::memcpy(&screen, data + sizeof(info), sizeof(screen));
    std::memcpy(&canvas, data + sizeof(info) + sizeof(screen), sizeof(canvas));
    std::memcpy(zones, data + sizeof(info) + sizeof(screen) + sizeof(canvas), sizeof(zones));
    Ug1040Zones tracker;
    const WindowHandle window = reinterpret_cast<WindowHandle>(0x10);
    tracker.Set(true, canvas, zones, 2, nullptr, window);
    for (size_t at = header; at + sizeof(LibSignData) <= size; at += sizeof(LibSignData)) {
        LibSignData report;
        std::memcpy(&report, data + at, sizeof(report));
        PenEvent out[Ug1040Zones::kMaxEventsPerReport];
        const int n = tracker.OnPen(info, screen, report, out);
        if (n < 0 || n > Ug1040Zones::kMaxEventsPerReport) std::abort();
        for (int i = 0; i < n; ++i) {
            const PenEvent& e = out[i];
            if (e.kind == 2) {
                if (e.secondKeyAction < 1 || e.secondKeyAction > 2 || e.secondKeyWindow != window)
                    std::abort();
            } else if (e.kind == 1) {
                const PenSample& s = e.sample;
                if (!(s.x >= 0.0f && s.x <= 1.0f && s.y >= 0.0f && s.y <= 1.0f &&
                      s.pressure >= 0.0f && s.pressure <= 1.0f))
                    std::abort();
            } else {
                std::abort();
            }
        }
        int64_t px = 0, py = 0;
        if (MapPenToDesktop(info, screen, report.x, report.y, px, py) &&
            (px < screen.left || px >= screen.right || py < screen.top || py >= screen.bottom))
            std::abort();
    }
    return 0;
}
