// From the sensor frame to the caller's image: finger detection, the mirrored capture
// window, brightness and contrast, the bitmap file image, and the keystone correction of
// the devices whose optics tilt the frame.
#pragma once

#include <cstdint>

#include "livescan/codes.h"

namespace ridgeon {

struct CaptureWindow {
    int x = 0, y = 0, width = kSensorWidth, height = kSensorHeight;
};

// Whether a 256 x 360 frame shows a finger: dark ridges in the upper half, or a large
// black area in the lower half.
bool FingerPresent(const uint8_t* frame);

// The grey-value map of one channel. The per-pixel arithmetic is done once per setting
// into a table.
class ToneMap {
public:
    ToneMap() { Set(127, 127); }
    void Set(int brightness, int contrast);
    uint8_t operator()(uint8_t g) const { return table_[g]; }
    const uint8_t* Table() const { return table_; }
    // The map as computed pixel by pixel (what the table holds).
    static uint8_t Compute(int g, int brightness, int contrast);

private:
    uint8_t table_[256];

public:
    bool ShiftOnly() const { return shiftOnly_; }
    int Shift() const { return shift_; }

private:
    // With the neutral contrast the map is a clamped shift: out = clamp(g + shift_, 4, 251),
    // 0 always giving 4. Rows then take a vectorised path where the processor has one.
    bool shiftOnly_ = true;
    int shift_ = -1;
};

// Output row i, column j = map(frame[(y + i) * 256 + x + width - 1 - j]): the window read
// mirrored left to right. `out` receives width * height bytes.
void ProduceWindow(const uint8_t* frame, const CaptureWindow& window, const ToneMap& map,
                   uint8_t* out);
// Same, one pixel at a time through the table (reference for the vectorised paths).
void ProduceWindowScalar(const uint8_t* frame, const CaptureWindow& window, const ToneMap& map,
                         uint8_t* out);
// The row paths, for tests: whether this processor has one, and producing through it (a
// vector path falls back to the table for maps that are not a plain shift).
enum class RowPath { kScalar, kSse2, kAvx2 };
bool RowPathAvailable(RowPath path);
void ProduceWindowUsing(RowPath path, const uint8_t* frame, const CaptureWindow& window,
                        const ToneMap& map, uint8_t* out);

// The 1078-byte header of an 8-bit grey bitmap file of width x height (pixels not padded).
void WriteBitmapHeader(uint8_t* out, int width, int height);

// Keystone tables, indexed by output row.
struct KeystoneTables {
    uint8_t sourceRow[kSensorHeight];
    uint8_t weightY[kSensorHeight];
    uint16_t scale[kSensorHeight];
    uint16_t offset[kSensorHeight];
};
const KeystoneTables& Keystone();
// Straightens a frame stored with rows of 257 bytes into 256-byte rows (kSensorBytes).
void KeystoneCorrection(uint8_t* frame);

}  // namespace ridgeon
