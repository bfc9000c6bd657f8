// Result codes of the LIVESCAN interface.
#pragma once

namespace ridgeon {

enum Code : int {
    kOk = 1,
    kFailedRead = 0,
    kBadArgument = -1,
    kNoMemory = -2,
    kNotImplemented = -3,
    kNoDevice = -4,
    kNotInitialised = -5,
    kBadChannel = -6,
    kProtocolError = -9,
    kExchangeFailed = -101,
    kNotBegun = -103,
    kNotEnded = -104,
    kBusy = -105,
};

constexpr int kSensorWidth = 256;
constexpr int kSensorHeight = 360;
constexpr int kSensorBytes = kSensorWidth * kSensorHeight;  // 92160
constexpr int kMaxChannels = 10;
constexpr int kDescriptionBytes = 1024;  // work buffer of the description exchange
constexpr int kBitmapHeaderBytes = 1078;  // file header, info header, 256-entry palette

}  // namespace ridgeon
