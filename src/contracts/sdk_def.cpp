// The integrators' export definitions (sdk/exports/Sign.def and Ridgeon.def): on 32-bit Windows
// each name carries @N, the bytes of arguments its __stdcall function removes from the stack,
// from which 32-bit import libraries are made. N must be what the declaration that the other
// files check says; a function that is not __stdcall does not fit at all.
#define SIGN_API
#include "livescan/Ridgeon.h"
#include "sign_driver/Sign.h"
#include "sign_driver/jni_exports.h"

#include <cstddef>

namespace {

template <class Function>
struct StdcallArgumentBytes;  // only __stdcall functions have such a size
template <class Result, class... Arguments>
struct StdcallArgumentBytes<Result(__stdcall*)(Arguments...)> {
    static constexpr size_t value = (size_t(0) + ... + ((sizeof(Arguments) + 3) / 4 * 4));
};

}  // namespace

#define SIGVANE_DEF_EXPORT(name, bytes)                                                 \
    static_assert(StdcallArgumentBytes<decltype(&name)>::value == (bytes),             \
                  #name "@" #bytes " in the sdk's export definitions does not fit its " \
                  "declaration")
#include "sdk_def_exports.inc"
