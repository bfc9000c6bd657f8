// The HID transport of the release library, with its device lookup replaceable so that a
// test can stand another overlapped handle (a pipe) in for the pad.
#pragma once

#include "pad_transport.h"

#include <memory>

namespace sign {

// Finds and opens the pad for overlapped reading and writing; answers a Windows HANDLE, or
// INVALID_HANDLE_VALUE when there is none. Called on the reader's thread.
using PadOpener = void* (*)();

std::unique_ptr<IPadTransport> MakeHidTransport(PadOpener opener);

// The class of the message-only window through which the idle reader hears of arrivals.
extern const wchar_t kArrivalWindowClass[];

}  // namespace sign
