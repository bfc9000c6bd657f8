// The scanner protocol above the pass-through layer: discovery over the drive letters, the
// device table, image read and identification for each device family.
#pragma once

#include <cstdint>
#include <functional>

#include "livescan/codes.h"
#include "livescan/scsi_bus.h"

namespace ridgeon {

enum class ResponseStatus { kOk, kExchangeFailed, kDeviceError };

class Transport {
public:
    explicit Transport(IScsiBus& bus) : bus_(bus) {}
    ~Transport() { CloseDevices(); }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Selects family 2 and opens every scanner among the drive letters C to Z (at most 10).
    // 1 when at least one was opened, else kNoDevice.
    int OpenDevices();
    // Closes every opened drive handle; 1.
    int CloseDevices();
    // Fills `raw` (kSensorBytes) from the channel's device. Never writes beyond it.
    bool ReadSensorImage(int channel, uint8_t* raw);
    // Writes the device description into `work` (kDescriptionBytes, zeroed by the caller).
    // 1, or kExchangeFailed / kProtocolError.
    int ReadIdentification(int channel, uint8_t* work);

    int Kind() const { return kind_; }
    void SetKind(int kind) { kind_ = kind; }
    int ChannelCount() const { return channelCount_; }
    DriveHandle Handle(int channel) const;
    // How the pauses some devices need between transfers are taken (a real sleep by default).
    void SetSleep(std::function<void(int milliseconds)> sleep) { sleep_ = std::move(sleep); }

    // Family 2 exchanges, public for tests and the fuzz target.
    bool Probe(DriveHandle h);
    bool SendCommand(DriveHandle h, uint8_t code, uint16_t first, uint16_t second);
    // Reads the status block and, when it announces data, at most `capacity` bytes of it
    // into `into`. `stored` receives the number of bytes that arrived.
    ResponseStatus ReadResponse(DriveHandle h, uint8_t* into, uint32_t capacity,
                                uint32_t* stored);

private:
    bool Pass(DriveHandle h, ScsiRequest& request);
    bool ReadImageFamily2(DriveHandle h, uint8_t* raw);
    int IdentifyFamily2(DriveHandle h, uint8_t* work);
    // Families 0 and 1: framed packets over two vendor commands.
    bool SendPacket(DriveHandle h, const uint8_t* payload, uint16_t payloadLength);
    bool ReadBytes(DriveHandle h, uint8_t* into, uint32_t length, uint32_t* stored);
    bool ReadImagePacketFamily(DriveHandle h, int channel, uint8_t* raw);
    int IdentifyPacketFamily(DriveHandle h, uint8_t* work);
    // Family 4: command packets with checked answers.
    int Command4(DriveHandle h, uint8_t code, uint16_t parameter, uint8_t* answer,
                 bool retryBadAnswer);
    bool ReadImageFamily4(DriveHandle h, uint8_t* raw);
    int IdentifyFamily4(DriveHandle h, uint8_t* work);

    void Pause(int milliseconds);

    IScsiBus& bus_;
    std::function<void(int)> sleep_;
    int kind_ = 2;
    int channelCount_ = 0;
    DriveHandle handles_[kMaxChannels] = {};
};

// Converts the description text (bytes in code page 936, zero-terminated within `length`)
// without its first byte into UTF-16LE at work[1..], at most `maxUnits` units including the
// terminating zero.
void WriteDescriptionText(const uint8_t* text, uint32_t length, uint8_t* work, int maxUnits);

// The suffix the library appends to a device's identification text, in code page 936.
extern const char kDescriptionSuffixGbk[];

}  // namespace ridgeon
