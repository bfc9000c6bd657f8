// Ridgal.dll (the outside quality judge), as the capture engine binds its three exports by
// name: 32-bit Windows exports with the Windows API convention and int32 results.
#include "contracts/contract.h"
#include "fingerprint/ridgal.h"

namespace ridgal_dll {
using Begin = int32_t(__stdcall*)();
using GetQualityScore = int32_t(__stdcall*)(const uint8_t* image92160, uint8_t* scoreByte);
using End = int32_t(__stdcall*)();
}  // namespace ridgal_dll

SIGVANE_BOUND_AS(FpBeginFn, ridgal_dll::Begin);
SIGVANE_BOUND_AS(FpGetQualityScoreFn, ridgal_dll::GetQualityScore);
SIGVANE_BOUND_AS(FpEndFn, ridgal_dll::End);
