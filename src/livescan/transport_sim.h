// A simulated scanner bus for tests and the demo build: drives by letter, each either a
// scanner that speaks the family 2 protocol or some other storage device, with scriptable
// answers and faults.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "livescan/scsi_bus.h"

namespace ridgeon {

// A frame with a fingerprint: dark ridges in rings around the sensor's middle.
std::vector<uint8_t> FingerFrame();
// A frame of an empty sensor: uniform light grey.
std::vector<uint8_t> EmptyFrame(uint8_t grey = 230);

struct SimDrive {
    // The protocol the scanner speaks: 2 (status and data blocks), 0 (framed packets, which
    // families 0 and 1 use) or 4 (command packets with checked answers).
    int protocol = 2;
    uint8_t packetResult = 0;  // result byte of the packet protocols' answers
    DriveKind kind = DriveKind::Removable;
    bool opens = true;
    bool scanner = true;  // answers the probe with 0xA55A
    std::string identification = "XKT-9900 2.11";
    std::vector<uint8_t> frame = FingerFrame();  // streamed to the host, frame after frame
    std::deque<std::vector<uint8_t>> nextFrames;  // taken over one by one as frames complete
    uint32_t answerBytes = 11520;  // bytes announced per image data answer
    uint32_t overlong = 0;         // extra bytes announced beyond what the answer holds
    bool silent = false;           // status blocks announce no data, ever
    uint8_t statusByte = 0;        // status byte of every status block
    bool failImageStatus = false;  // only status blocks of image reads carry statusByte
    bool dead = false;             // every exchange fails (pulled out)
};

class SimBus : public IScsiBus {
public:
    SimDrive& Attach(char letter, SimDrive drive = {});
    // Pulls the drive out: its letter disappears and its open handles stop answering.
    void Detach(char letter);
    SimDrive* Drive(char letter);

    DriveKind KindOf(char letter) override;
    DriveHandle Open(char letter) override;
    bool Exchange(DriveHandle handle, ScsiRequest& request) override;
    void Close(DriveHandle handle) override;

    // Called before each exchange, outside the bus lock (a test may block here).
    std::function<void(char letter, const ScsiRequest&)> onExchange;

    int OpenHandles() const;
    int BadPackets() const;
    int Opens() const;
    int BadCloses() const;
    int DataReads() const;
    int Exchanges() const;
    // Letters of the handles open now, in opening order.
    std::string OpenLetters() const;

private:
    struct DriveState {
        SimDrive config;
        bool present = true;
        uint32_t cursor = 0;            // position in the frame stream
        std::vector<uint8_t> pending;   // the answer the next data block delivers
        uint32_t pendingFrameBytes = 0; // of which frame bytes (the rest is overlong filler)
        bool imageAnswer = false;
        std::vector<uint8_t> stream;  // packet protocols: bytes waiting to be read
        size_t streamPos = 0;
        std::vector<uint8_t> header;  // family 4: the 8-byte header before an answer's rest
    };
    bool ExchangeLocked(DriveState& d, ScsiRequest& r);
    bool PacketExchange(DriveState& d, ScsiRequest& r);
    bool Family4Exchange(DriveState& d, ScsiRequest& r);

    mutable std::mutex mutex_;
    std::map<char, DriveState> drives_;
    std::map<uintptr_t, char> handles_;
    uintptr_t nextHandle_ = 0x100;
    int opens_ = 0;
    int badCloses_ = 0;
    int dataReads_ = 0;
    int exchanges_ = 0;
    int badPackets_ = 0;
};

}  // namespace ridgeon
