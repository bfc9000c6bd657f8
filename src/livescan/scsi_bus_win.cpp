// The release device layer: drive letters and SCSI pass-through on drive handles.
#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>

#include "livescan/system_bus.h"

namespace ridgeon {

namespace {

// The request block as the driver sees it: the structure, then room for sense data
// (80 bytes in all on 32-bit Windows, the sense area at offset 48).
struct PassThroughBuffer {
    SCSI_PASS_THROUGH_DIRECT request;
    // Pads the 44-byte structure so that sense lands at offset 48 on 32-bit builds.
    ULONG filler;
    UCHAR sense[32];
};

#if !defined(_WIN64)
// Pins the layout described above on 32-bit builds only.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "the 44-byte request structure");
static_assert(sizeof(PassThroughBuffer) == 80, "an 80-byte request buffer");
static_assert(offsetof(PassThroughBuffer, sense) == 48, "sense data at offset 48");
#endif

class WinScsiBus : public IScsiBus {
public:
    // Maps the Windows drive type of the root path to DriveKind. Fixed, network, RAM-disk and
    // unknown types all become Other.
    DriveKind KindOf(char letter) override {
        wchar_t root[] = L"?:\\";
        root[0] = static_cast<wchar_t>(letter);
        switch (GetDriveTypeW(root)) {
            case DRIVE_REMOVABLE: return DriveKind::Removable;
            case DRIVE_CDROM: return DriveKind::CdRom;
            case DRIVE_NO_ROOT_DIR: return DriveKind::NoRootDir;
            default: return DriveKind::Other;
        }
    }

    DriveHandle Open(char letter) override {
        // Builds the device path for the letter. The handle shares reading and writing, so other
        // openers of the drive are not shut out.
        wchar_t path[] = L"\\\\.\\?:";
        path[4] = static_cast<wchar_t>(letter);
        HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        return h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

    bool Exchange(DriveHandle handle, ScsiRequest& r) override {
        PassThroughBuffer buffer;
        std::memset(&buffer, 0, sizeof buffer);
        SCSI_PASS_THROUGH_DIRECT& p = buffer.request;
        p.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
        p.PathId = r.pathId;
        p.TargetId = r.targetId;
        p.Lun = r.lun;
        p.CdbLength = r.cdbLength;
        // No sense data is requested, although SenseInfoOffset still points at the buffer's sense
        // area.
        p.SenseInfoLength = 0;
        p.SenseInfoOffset = offsetof(PassThroughBuffer, sense);
        p.DataIn = r.dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
        p.DataTransferLength = r.length;
        p.TimeOutValue = r.timeoutSeconds;
        // Direct transfer: the driver uses the caller's buffer, which must stay valid for the
        // whole call.
        p.DataBuffer = r.data;
        // All 16 CDB bytes are copied; CdbLength tells the driver how many of them count.
        std::memcpy(p.Cdb, r.cdb, sizeof p.Cdb);
        DWORD returned = 0;
        // The same buffer serves as input and output, so the status and final transfer length are
        // read back from it.
        if (!DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &buffer, sizeof buffer,
                             &buffer, sizeof buffer, &returned, nullptr))
            return false;
        r.scsiStatus = p.ScsiStatus;
        r.transferred = p.DataTransferLength;
        return true;
    }

    void Close(DriveHandle handle) override { CloseHandle(handle); }
};

}  // namespace

IScsiBus& SystemBus() {
    // One process-wide bus, created on first use.
    static WinScsiBus bus;
    return bus;
}

}  // namespace ridgeon
