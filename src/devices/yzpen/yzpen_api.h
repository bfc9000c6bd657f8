// The call contract of the YZ pads' library YZPen.dll as this program uses it: the info
// record, the two callbacks, the eight entry points (exported by ordinal only) and the
// loader seam through which the adapter binds them. Platform-neutral, so the adapter runs
// against a fake library in native tests; the stand-in YZPen.dll includes it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#if defined(_WIN32)
#define YZPEN_CALL __stdcall
#else
#define YZPEN_CALL
#endif

// Filled by ordinal 3; the caller zeroes it first.
struct YzInfo {
    uint32_t xMax;
    uint32_t yMax;
    uint32_t pressureMax;
    uint8_t reserved[16];
    char model[32];  // NUL-terminated, or filling all 32 bytes
};
static_assert(sizeof(YzInfo) == 60, "YzInfo is 60 bytes");
static_assert(offsetof(YzInfo, pressureMax) == 8, "pressureMax at 8");
static_assert(offsetof(YzInfo, model) == 28, "model at 28");

// The nine integers of one data callback, in argument order.
struct YzData {
    int32_t type;       // 0 pen, 1 key; anything else yields nothing
    int32_t penStatus;  // pen: 4 left the range
    int32_t keyState;   // key: 1 pressed, 0 released
    int32_t unused;
    int32_t keyLow;  // key code = keyHigh * 4096 + keyLow
    int32_t keyHigh;
    int32_t x;  // pen, read as unsigned
    int32_t y;
    int32_t pressure;
};

typedef int32_t(YZPEN_CALL* YzDataCallback)(int32_t type, int32_t penStatus, int32_t keyState,
                                            int32_t unused, int32_t keyLow, int32_t keyHigh,
                                            int32_t x, int32_t y, int32_t pressure);
// state 0: a pad was removed; nonzero: attached.
typedef int32_t(YZPEN_CALL* YzDeviceChangeCallback)(int32_t state);

// The ordinals of the eight entry points.
enum YzOrdinal : int {
    kYzOrdinalIsAttached = 1,
    kYzOrdinalOpen = 2,
    kYzOrdinalGetInfo = 3,
    kYzOrdinalClose = 4,
    kYzOrdinalRegisterData = 6,
    kYzOrdinalRegisterDeviceChange = 7,
    kYzOrdinalUnregisterData = 8,
    kYzOrdinalResign = 16,
};

// The eight entry points; all null while the library is not bound.
struct YzPenApi {
    int32_t(YZPEN_CALL* isAttached)() = nullptr;                           // 1: 1 attached
    int32_t(YZPEN_CALL* open)() = nullptr;                                 // 2: 1 opened
    int32_t(YZPEN_CALL* getInfo)(YzInfo* info) = nullptr;                  // 3: 1 filled
    int32_t(YZPEN_CALL* close)() = nullptr;                                // 4
    int32_t(YZPEN_CALL* registerData)(YzDataCallback callback) = nullptr;  // 6
    int32_t(YZPEN_CALL* registerDeviceChange)(YzDeviceChangeCallback callback) = nullptr;  // 7
    int32_t(YZPEN_CALL* unregisterData)(YzDataCallback callback, int32_t zero) = nullptr;  // 8
    int32_t(YZPEN_CALL* resign)() = nullptr;                                               // 16

    bool Complete() const {
        return isAttached && open && getInfo && close && registerData && registerDeviceChange &&
               unregisterData && resign;
    }
};

// Binds YZPen.dll. The Windows loader takes it from the executable's own folder; tests bind a
// fake.
class IYzPenLoader {
public:
    virtual ~IYzPenLoader() = default;
    // Loads and fills all eight entry points. On failure logs one line through `log` (without
    // tag and line end), leaves `api` empty and nothing loaded.
    virtual bool Load(YzPenApi& api, const std::function<void(const std::wstring&)>& log) = 0;
};
