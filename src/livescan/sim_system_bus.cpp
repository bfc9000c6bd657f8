// The demo build's device layer: a simulated scanner bus set up from the environment.
//   RIDGEON_SIM=E            a scanner at E: showing a finger
//   RIDGEON_SIM=E:empty,F:stick   an empty scanner at E:, a USB stick at F:
// Without the variable no drive is attached.
//   RIDGEON_SIM_EXCHANGE_MS=5   every exchange with a drive takes 5 ms (a frame pace, so that
//                               a caller reading frame after frame does not spin)
//   RIDGEON_SIM_HANG=PATH       a drive that stops answering: while the file PATH exists,
//                               every exchange with a drive waits (a read under way hangs),
//                               and the file PATH.waiting says that one does
#include <windows.h>

#include <cstdlib>
#include <string>

#include "livescan/system_bus.h"
#include "livescan/transport_sim.h"

namespace ridgeon {

namespace {

SimBus* CreateBus() {
    auto* bus = new SimBus;  // lives as long as the process
    // Read from the process environment itself (the C runtime's copy is taken at start-up).
    char script[256] = {};
    DWORD n = GetEnvironmentVariableA("RIDGEON_SIM", script, sizeof script);
    std::string setup = n > 0 && n < sizeof script ? script : "";
    size_t start = 0;
    while (start < setup.size()) {
        size_t end = setup.find(',', start);
        if (end == std::string::npos) end = setup.size();
        std::string item = setup.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const char letter = static_cast<char>(item[0] & ~0x20);
        if (letter < 'A' || letter > 'Z') continue;
        const std::string mode = item.size() > 2 ? item.substr(2) : "";
        SimDrive drive;
        if (mode == "empty") drive.frame = EmptyFrame();
        if (mode == "stick") drive.scanner = false;
        if (mode == "cdrom") drive.kind = DriveKind::CdRom;
        bus->Attach(letter, drive);
    }
    char pace[16] = {};
    n = GetEnvironmentVariableA("RIDGEON_SIM_EXCHANGE_MS", pace, sizeof pace);
    const long ms = n > 0 && n < sizeof pace ? std::strtol(pace, nullptr, 10) : 0;
    char hang[MAX_PATH] = {};
    n = GetEnvironmentVariableA("RIDGEON_SIM_HANG", hang, sizeof hang);
    const std::string hangFile = n > 0 && n < sizeof hang ? hang : "";
    if ((ms > 0 && ms <= 1000) || !hangFile.empty()) {
        bus->onExchange = [ms, hangFile](char, const ScsiRequest&) {
            if (ms > 0 && ms <= 1000) Sleep(static_cast<DWORD>(ms));
            if (hangFile.empty() || GetFileAttributesA(hangFile.c_str()) == INVALID_FILE_ATTRIBUTES)
                return;
            // The twin file tells a test that an exchange is held.
            const std::string waiting = hangFile + ".waiting";
            HANDLE marker =
                CreateFileA(waiting.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
            while (GetFileAttributesA(hangFile.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(10);
            DeleteFileA(waiting.c_str());
        };
    }
    return bus;
}

}  // namespace

IScsiBus& SystemBus() {
    static SimBus* bus = CreateBus();
    return *bus;
}

}  // namespace ridgeon
