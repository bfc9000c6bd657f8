// libFuzzer target over everything the pad sends the library: input reports (decoded one
// after another, with the pen-button latch), the 201 model answer and the 200 parameter
// answer, and the ring's hand-over under arbitrary interleavings of commits and takes.
#include "pad_identity.h"
#include "report_decoder.h"
#include "report_ring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct CheckingSink : sign::IReportSink {
    void OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId) override
    {
        if (x < 0 || x > 0xFFFFFF || y < 0 || y > 0xFFFFFF || pressure < 0 || pressure > 0xFFFF ||
            btnId != -1)
            std::abort();
    }
    void OnKey(int32_t code) override
    {
        if (code != 0x82 && code != 0x84 && (code <= 0xE0 || code > 0xE0 + 0xFFFF))
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Reports, twelve bytes each.
    sign::ReportDecoder decoder;
    CheckingSink sink;
    for (size_t at = 0; at + sign::kReportSize <= size; at += sign::kReportSize) {
        decoder.Decode(data + at, sink);
        // A pen report of kind 0x80 always clears the latch.
        if (data[at + 1] == 0x80 && decoder.ButtonLatch())
            std::abort();
    }

    // String answers: the device may send anything, of any length up to the buffer.
    uint8_t answer[sign::kStringAnswerBytes] = {};
    size_t n = size < sizeof answer ? size : sizeof answer;
    std::memcpy(answer, data, n);
    sign::ModelIdentity id = sign::IdentifyModel(answer, n);
    if (id.model < 0 || id.model > 77)
        std::abort();
    DeviceInfo info;
    sign::FillDeviceInfo(&info, id, sign::ParseParameters(answer, n));
    if (info.VendorName[sizeof info.VendorName - 1] != 0 ||
        info.ProductName[sizeof info.ProductName - 1] != 0)
        std::abort();

    // The ring: each byte commits (odd) or takes (even); the reader never gets ahead of the
    // dispatcher by more than the ring allows, and every report taken is one committed.
    sign::ReportRing ring;
    uint32_t committed = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] & 1) {
            uint8_t* slot = ring.WriteSlot();
            std::memset(slot, 0, sign::kReportSize);
            uint32_t seq = ++committed;
            std::memcpy(slot, &seq, sizeof seq);
            ring.Commit();
        } else {
            uint8_t out[sign::kReportSize];
            uint32_t before = ring.ReadIndex();
            if (ring.Take(out)) {
                uint32_t seq;
                std::memcpy(&seq, out, sizeof seq);
                // Slot k of the stream holds report k (slot 0: none, all zero).
                if (seq != ring.ReadIndex() - 1 || seq + 2 > ring.WriteIndex())
                    std::abort();
            } else if (ring.WriteIndex() - ring.ReadIndex() != 1 && before == ring.ReadIndex()) {
                std::abort();
            }
        }
    }
    return 0;
}
