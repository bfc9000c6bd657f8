// How the reader reaches the pad. The release library links the HID implementation
// (hid_transport_win.cpp); tests and the demonstration build link the scripted pad.
#pragma once

#include "os.h"

#include <cstddef>
#include <cstdint>

namespace sign {

class IPadTransport {
public:
    enum class Start {
        Completed,  // the report is in the buffer
        Pending,    // wait for it with WaitRead
        Retry,      // a transient failure (memory, quota); nothing was read
        Failed,     // the pad is lost
    };
    enum class Wait {
        Completed,
        TimedOut,
        Failed,  // the pad is lost
    };

    virtual ~IPadTransport() = default;

    // Finds the pad and opens it; false when there is none. Called every 10 ms while no pad
    // is open, so an implementation may answer false cheaply while nothing has changed.
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    // An indexed string request; the answer goes into buffer (zeroed by the caller).
    virtual bool RequestString(uint8_t index, uint8_t* buffer, size_t size) = 0;
    // Starts reading one report into buffer, which stays in use until the read completes or
    // is cancelled. *bytes receives the length of a completed report.
    virtual Start StartRead(uint8_t* buffer, size_t size, size_t* bytes) = 0;
    virtual Wait WaitRead(uint32_t timeoutMs, size_t* bytes) = 0;
    // Cancels the read in flight and waits until the buffer is free again. Answers true when
    // the report had arrived after all (its length in *bytes).
    virtual bool CancelRead(size_t* bytes) = 0;
    virtual void Close() = 0;
    // The reader's pause between open attempts while no pad is open; wake ends it early (the
    // reader is being stopped). A transport that learns of arrivals by itself may wait longer.
    virtual void IdleWait(os::Event& wake, uint32_t ms) { wake.Wait(ms); }
};

// The transport the library's reader uses in this build.
IPadTransport& DefaultTransport();

}  // namespace sign
