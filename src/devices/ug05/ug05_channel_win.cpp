// The UG05's HID interface in the program. Kept alone in this file so that test and demo
// builds can link a scripted report channel instead.
#include "devices/ug05/ug05_adapter.h"

HANDLE OpenUg05ReportChannel(const std::wstring& devicePath) {
    return CreateFileW(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}
