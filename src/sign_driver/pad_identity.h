// What the pad says about itself: its model string (request 201), its parameters (request
// 200), and the texts and record the library derives from them.
#pragma once

#include "Sign.h"

#include <cstddef>
#include <cstdint>

namespace sign {

constexpr uint8_t kStringModel = 201;
constexpr uint8_t kStringParameters = 200;
constexpr uint8_t kStringLeaveDriverMode = 205;
// Every indexed string request is answered into a zeroed buffer of this size.
constexpr size_t kStringAnswerBytes = 256;

struct ModelIdentity {
    int32_t model = 0;  // 0: not recognised
    int32_t brand = 2;
};

struct PadParameters {
    int32_t maxX = 0;
    int32_t maxY = 0;
    int32_t pressureLevels = 0;
};

// Searches the UTF-16 answer (little-endian bytes, up to the first NUL unit) for the tags of
// the model table, in table order; the first tag contained gives the model.
ModelIdentity IdentifyModel(const uint8_t* answer, size_t bytes);
// Largest x and y (24-bit) and pressure levels (16-bit), little-endian, from the answer's
// first eight bytes; a shorter answer gives zeros.
PadParameters ParseParameters(const uint8_t* answer, size_t bytes);

// "UNKNOW" for a model number without a tag.
const char16_t* ProductNameFor(int32_t model);
// "NOBRAND" 1, "ZORUN" 2, other brands 3, 9, 10, "UNKNOW" for every other code.
const char16_t* VendorNameFor(int32_t brand);

// The text of a result code, empty for codes without one.
const char16_t* ErrorTextFor(int32_t code);
// GetErrorMessage: bytes written including the NUL, 0 for a null buffer.
int32_t WriteErrorMessage(int32_t code, char* buffer);

// The record after a successful open.
void FillDeviceInfo(DeviceInfo* info, const ModelIdentity& id, const PadParameters& params);

}  // namespace sign
