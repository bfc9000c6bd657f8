// libFuzzer target over what the UG05 sends the program: a stream of 64-byte HID reports
// through a session's event rules, interleaved with picture texts from the SDK's callback
// (null-terminated at any point, or not at all within the limit) and the window's ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/ug05/ug05_session.h"

using namespace velqorn;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ug05Session session([] {}, [](const std::wstring&) {}, 256);
    session.SetPicturePath(L"sign-x.png");
    session.Arm();
    Check(ClaimUg05Callback(&session));
    int ends = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op % 5) {
            case 0:
            case 1: {  // a report (short input is padded with zeros)
                uint8_t report[kUg05ReportSize] = {};
                const size_t n = size - i < kUg05ReportSize ? size - i : kUg05ReportSize;
                std::memcpy(report, data + i, n);
                i += n;
                const bool active = session.state() == kUg05Active;
                const bool goOn = session.ParseReport(report);
                if (!active) Check(!goOn);
                break;
            }
            case 2: {  // a picture text of the next `len` bytes, terminated or not
                const size_t len = i < size ? data[i++] * 2u : 0u;
                const size_t n = size - i < len ? size - i : len;
                std::string text(reinterpret_cast<const char*>(data + i), n);
                i += n;
                if (op & 0x80) text.append(300, 'A');  // beyond the limit
                DeliverUg05Picture(op & 0x40 ? nullptr : text.c_str());
                break;
            }
            case 3:
                session.EndSession(op & 0x80 ? kUg05Failure : kUg05PictureLost, nullptr);
                break;
            case 4:
                if (op & 0x80) {
                    session.Arm();
                    ends = 0;
                }
                break;
        }
        PenEvent e;
        while (session.PopEvent(e)) {
            Check(e.kind >= kUg05Pen && e.kind <= kUg05PictureLost);
            Check(e.generation == session.generation());
            if (e.kind == kUg05Pen) {
                Check(e.sample.state == kSampleDraw);
                Check(e.sample.x >= 0.0f && e.sample.x <= 1.0f);
                Check(e.sample.y >= 0.0f && e.sample.y <= 1.0f);
                Check(e.sample.pressure >= 0.0f && e.sample.pressure <= 1.0f);
            } else if (e.kind != kUg05Clear) {
                Check(++ends == 1);  // one end per session
                Check(session.state() != kUg05Active);
                Check(e.base64Png.size() <= 256);
            }
        }
        if (session.state() != kUg05Active) Check(!session.armed());
    }
    ReleaseUg05Callback(&session);
    return 0;
}
