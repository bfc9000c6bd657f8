// Plain value types of the ink: samples, pen, bounding box. Platform-neutral.
#pragma once

#include <cstdint>

// One pen position as the canvas needs it: x and y are fractions 0..1 of the pad's signing
// area, pressure 0..1 of its pressure range; pressure 0 marks the pen lift.
struct InkSample {
    float x = 0.0f;
    float y = 0.0f;
    float pressure = 0.0f;
};

// The pen a sample is drawn with: colour as COLORREF (0x00BBGGRR) and the stroke width in
// canvas pixels at full pressure.
struct InkPen {
    uint32_t color = 0;
    float width = 1.0f;
};

// Bounding box of the ink in canvas pixels. The empty box has negative width and height, so
// that the first ink point replaces all four values.
struct InkBox {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;

    int32_t Width() const { return maxX - minX; }
    int32_t Height() const { return maxY - minY; }
    bool operator==(const InkBox& o) const {
        return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY;
    }
};

constexpr InkBox kEmptyInkBox = {0x1FFFFFFF, 0x1FFFFFFF, 0, 0};

// Device kinds the ink cares about (the values of the signing window's activeDevice).
constexpr int kInkDeviceNone = 0;
constexpr int kInkDeviceYz = 1;
constexpr int kInkDeviceRemoteGo = 2;
constexpr int kInkDeviceUg05 = 3;
constexpr int kInkDeviceCs06 = 6;

// Rounds to a 32-bit float even where the compiler keeps wider intermediates (x87 in the
// 32-bit build), so that sizes computed "in float and truncated" agree on every build.
inline float Float32(float value) {
    volatile float rounded = value;
    return rounded;
}

// Canvas pixels per view pixel: the UG05 pad renders at 1:1, every other pad at 1.4.
inline float InkScaleFor(int activeDevice) {
    return activeDevice == kInkDeviceUg05 ? 1.0f : 1.4f;
}

// The UG05 canvas has a fixed size whatever the view's size.
constexpr int kUg05CanvasWidth = 800;
constexpr int kUg05CanvasHeight = 420;
