// ZCSignDll.dll (UGEE), as the UG-6005E adapter binds it: four exports with the C calling
// convention and int32 results, and the record batches the SDK posts to the worker window.
#include "contracts/contract.h"
#include "devices/ug6005e/ug6005e_core.h"
#include "devices/ug6005e/zcsign_api.h"

namespace zcsign_dll {
using Initalize = int32_t(__cdecl*)(HWND workerWindow, HWND canvasWindow, HDC canvasDc,
                                    void* infoBlock);
using SetMode = int32_t(__cdecl*)(int32_t mode);
using ClearContent = int32_t(__cdecl*)();
using Finalize = int32_t(__cdecl*)();
}  // namespace zcsign_dll

SIGVANE_BOUND_AS(ZCInitalizeFn, zcsign_dll::Initalize);
SIGVANE_BOUND_AS(ZCSetModeFn, zcsign_dll::SetMode);
SIGVANE_BOUND_AS(ZCClearContentFn, zcsign_dll::ClearContent);
SIGVANE_BOUND_AS(ZCFinalizeFn, zcsign_dll::Finalize);

static_assert(kZcSdkInfoSize == 128, "ZCInitalize fills a 128-byte block");
static_assert(velqorn::kZcBatch16 == 0x464 && velqorn::kZcBatch20 == 0x465,
              "batches of 16-byte records come as 0x464, of 20-byte records as 0x465");

// Every record begins with four unsigned 32-bit values.
SIGVANE_RECORD_SIZE(velqorn::ZcRecord, 16);
SIGVANE_FIELD(velqorn::ZcRecord, type, 0, uint32_t);
SIGVANE_FIELD(velqorn::ZcRecord, x, 4, uint32_t);
SIGVANE_FIELD(velqorn::ZcRecord, y, 8, uint32_t);
SIGVANE_FIELD(velqorn::ZcRecord, pressure, 12, uint32_t);
