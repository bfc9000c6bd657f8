// The storage-device layer beneath the scanner protocol: drive letters, drive handles and
// single SCSI pass-through exchanges. The library speaks to real drives through the Windows
// implementation; tests and the demo build put a simulated scanner behind the same calls.
#pragma once

#include <cstdint>

namespace ridgeon {

using DriveHandle = void*;  // null: no device

enum class DriveKind { NoRootDir, Removable, CdRom, Other };

// One pass-through request: what goes into the request block, and what comes back.
struct ScsiRequest {
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    uint8_t pathId = 0;
    uint8_t targetId = 1;
    uint8_t lun = 0;
    bool dataIn = false;            // true: from the device into `data`
    uint8_t* data = nullptr;        // the caller's buffer (direct transfer)
    uint32_t length = 0;            // bytes to transfer
    uint32_t timeoutSeconds = 0;
    // Filled in by the exchange.
    uint8_t scsiStatus = 0;
    uint32_t transferred = 0;  // the returned transfer length
};

class IScsiBus {
public:
    virtual ~IScsiBus() = default;
    // Type of the root of drive `letter` ('A' to 'Z').
    virtual DriveKind KindOf(char letter) = 0;
    // Opens "\\.\X:" for reading and writing; null when that fails.
    virtual DriveHandle Open(char letter) = 0;
    // One pass-through call; false when the call itself fails.
    virtual bool Exchange(DriveHandle handle, ScsiRequest& request) = 0;
    virtual void Close(DriveHandle handle) = 0;
};

}  // namespace ridgeon
