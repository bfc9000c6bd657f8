// The call contract of UGEE's libSign.dll as this program uses it: the records, the nine
// entry points of the CS06/CS03 backend, the two screen entry points the UG1040 adapter
// binds besides, and the loader seam through which each of them binds the library.
// Platform-neutral so the backend can be driven by a fake SDK in native tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#if defined(_WIN32)
#define LIBSIGN_CALL __stdcall
#else
#define LIBSIGN_CALL
#endif

#pragma pack(push, 1)
struct LibSignDeviceInfo {
    uint32_t xMin;
    uint32_t xMax;
    uint32_t yMin;
    uint32_t yMax;
    uint32_t pressureMax;
    uint8_t reserved1[32];
    char product[32];  // NUL-terminated, or filling all 32 bytes
    uint8_t reserved2[4];
    char serial[32];  // likewise
};

// signGetScreenRect: the desktop area of a pen display's screen, laid out like RECT.
struct LibSignScreenRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct LibSignData {
    int32_t type;  // 1 pen report, 2 key report
    uint16_t reserved1;
    uint16_t keyCode;
    int32_t keyState;   // 0 released, 1 pressed
    int32_t penStatus;  // 1 down, 2 in contact, 3 up, 4 left the range
    int32_t x;
    int32_t y;
    int32_t pressure;
    uint8_t reserved2[8];
};
#pragma pack(pop)

static_assert(sizeof(LibSignDeviceInfo) == 120, "LibSignDeviceInfo is 120 bytes");
static_assert(offsetof(LibSignDeviceInfo, product) == 52, "product at 52");
static_assert(offsetof(LibSignDeviceInfo, serial) == 88, "serial at 88");
static_assert(sizeof(LibSignScreenRect) == 16, "LibSignScreenRect is 16 bytes");
static_assert(offsetof(LibSignScreenRect, bottom) == 12, "bottom at 12");
static_assert(sizeof(LibSignData) == 36, "LibSignData is 36 bytes");
static_assert(offsetof(LibSignData, keyCode) == 6, "keyCode at 6");
static_assert(offsetof(LibSignData, penStatus) == 12, "penStatus at 12");

// The SDK's pen run mode, passed to signChangeDeviceMode.
constexpr int32_t kLibSignPenMode = 2;
// The run mode that hands a pen display back to the system.
constexpr int32_t kLibSignHandBackMode = 3;
// signMouseControl: 0 keeps the pen away from the system's mouse, 1 hands it back.
constexpr int32_t kLibSignMouseOff = 0;
constexpr int32_t kLibSignMouseOn = 1;

typedef int32_t(LIBSIGN_CALL* LibSignDataCallback)(LibSignData data);

// The exports; all null while the library is not loaded. The CS06/CS03 backend binds the
// first nine; the UG1040 adapter binds all eleven.
struct LibSignApi {
    int32_t(LIBSIGN_CALL* signInitialize)() = nullptr;
    int32_t(LIBSIGN_CALL* signClean)() = nullptr;
    int32_t(LIBSIGN_CALL* signGetDeviceStatus)() = nullptr;
    int32_t(LIBSIGN_CALL* signOpenDevice)() = nullptr;
    int32_t(LIBSIGN_CALL* signCloseDevice)() = nullptr;
    int32_t(LIBSIGN_CALL* signGetDeviceInfo)(LibSignDeviceInfo* info) = nullptr;
    int32_t(LIBSIGN_CALL* signRegisterDataCallBack)(LibSignDataCallback callback) = nullptr;
    int32_t(LIBSIGN_CALL* signUnregisterDataCallBack)(int32_t handle) = nullptr;
    int32_t(LIBSIGN_CALL* signChangeDeviceMode)(int32_t mode) = nullptr;
    int32_t(LIBSIGN_CALL* signGetScreenRect)(LibSignScreenRect* rect) = nullptr;
    int32_t(LIBSIGN_CALL* signMouseControl)(int32_t mode) = nullptr;
};

// One diagnostic message, without prefix and line end.
using DiagSink = std::function<void(const std::wstring& message)>;

// Binds libSign.dll. The Windows loader takes it from the executable's own folder; tests
// bind a fake.
class ILibSignLoader {
public:
    virtual ~ILibSignLoader() = default;
    // Loads (once; a loaded library is reused) and fills the entry points its owner
    // requires. On failure
    // logs through `log`, leaves `api` empty and nothing loaded.
    virtual bool Load(LibSignApi& api, const DiagSink& log) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Unload() = 0;
};
