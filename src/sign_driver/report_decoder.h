// Turns the pad's 12-byte input reports into touches and key codes.
#pragma once

#include "report_ring.h"

#include <cstdint>

namespace sign {

class IReportSink {
public:
    virtual ~IReportSink() = default;
    virtual void OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId) = 0;
    virtual void OnKey(int32_t keyCode) = 0;
};

// Report kinds (byte 1).
enum : uint8_t {
    kReportPen = 0x80,
    kReportPenAlt = 0x81,
    kReportPenButton1 = 0x82,
    kReportPenButton2 = 0x84,
    kReportKeys = 0xE0,
};

class ReportDecoder {
public:
    // Decodes one report; unknown kinds deliver nothing.
    void Decode(const uint8_t report[kReportSize], IReportSink& sink);
    // After a pen-button report no key reaches the clients until an 0x80 pen report.
    bool ButtonLatch() const { return buttonLatch_ != 0; }
    void Reset() { buttonLatch_ = 0; }

private:
    uint8_t buttonLatch_ = 0;
};

}  // namespace sign
