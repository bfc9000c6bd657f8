// libFuzzer target over the record batches the UG-6005E's SDK posts: the first byte picks
// the record size (16 or 20) and the worker's state, the rest are records. Every event must
// stay inside the pad area and pressure range, and nothing follows an ending event.
#include "devices/ug6005e/ug6005e_core.h"

#include <cstdint>
#include <cstdlib>

using namespace velqorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t recordSize = (data[0] & 1) ? 20 : 16;
    const int32_t state = (data[0] >> 1) % 5;
    Ug6005eSession::Hooks hooks;
    int refreshes = 0;
    hooks.isWindow = [](WindowHandle) { return true; };
    hooks.postWake = [](WindowHandle) { return true; };
    hooks.postRefresh = [&] { ++refreshes; };
    Ug6005eSession session(hooks);
    session.notifyWindow = reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(1));
    session.generation = 1;
    session.workerState = state;
    session.accepting = true;
    const size_t count = (size - 1) / recordSize;
    if (CheckBatch(data + 1, count) == Ug6005eBatchCheck::kProcess)
        session.ProcessRecords(data + 1, count, recordSize, 1000);
    if (refreshes > 1) std::abort();
    PenEvent e;
    bool ended = false;
    while (session.PopEvent(e)) {
        if (ended || state != kUgWorkerActive) std::abort();
        if (e.kind == kUgEventPen) {
            const PenSample& s = e.sample;
            if (s.state != kSampleDraw || !(s.x >= 0 && s.x <= 1) || !(s.y >= 0 && s.y <= 1) ||
                !(s.pressure == 0 || (s.pressure >= 1.0f / 4096 && s.pressure <= 1)))
                std::abort();
        } else if (e.kind == kUgEventEndType1 || e.kind == kUgEventConfirm ||
                   e.kind == kUgEventFailed) {
            if (!IsEmptySample(e.sample)) std::abort();
            ended = true;
        } else {
            std::abort();
        }
    }
    return 0;
}
