// The device layer the exported interface runs on, chosen at link time: the release links
// the drive-letter pass-through of Windows, the demo build a simulated scanner.
#pragma once

#include "livescan/scsi_bus.h"

namespace ridgeon {
IScsiBus& SystemBus();
}
