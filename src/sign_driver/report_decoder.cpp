/*
 * Decodes one report by its kind byte, r[1]. Pen reports become a touch with 24-bit x and y (high
 * bytes in r[8] and r[9]) and 16-bit pressure, always with button id -1. Button and key reports
 * become key codes. The one-byte latch is set by a button report and cleared only by a kReportPen
 * report, and while it is set further button and key reports deliver nothing.
 */
#include "report_decoder.h"

namespace sign {

void ReportDecoder::Decode(const uint8_t r[kReportSize], IReportSink& sink)
{
    switch (r[1]) {
    case kReportPen:
    case kReportPenAlt: {
        int32_t x = static_cast<int32_t>(r[2] | r[3] << 8 | r[8] << 16);
        int32_t y = static_cast<int32_t>(r[4] | r[5] << 8 | r[9] << 16);
        int32_t pressure = static_cast<int32_t>(r[6] | r[7] << 8);
        sink.OnTouch(x, y, pressure, -1);
        if (r[1] == kReportPen)
            buttonLatch_ = 0;
        break;
    }
    case kReportPenButton1:
    case kReportPenButton2:
        if (!buttonLatch_)
            sink.OnKey(r[1]);
        buttonLatch_ = 1;
        break;
    case kReportKeys: {
        int32_t bits = r[4] | r[5] << 8;
        if (bits != 0 && !buttonLatch_)
            sink.OnKey(kReportKeys + bits);
        break;
    }
    default:
        break;
    }
}

}  // namespace sign
