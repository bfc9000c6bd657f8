// The pen's time series of one signature: every sample that reached the canvas since it was
// last emptied, in the pad's own units and on the canvas, with its time from the signature's
// first sample. Kept beside the ink and emptied with it; read at confirmation to write the
// evidence record. Platform-neutral, bounded in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/pen_event.h"

struct RecordedSample {
    int32_t x = 0;  // device units, 0..PadDescription::xMax
    int32_t y = 0;
    int32_t pressure = 0;  // 0..pressureMax; 0 is a lift (the pen up)
    uint32_t timeMs = 0;   // from the record's first sample, never decreasing
    float canvasX = 0.0f;  // canvas pixels
    float canvasY = 0.0f;
};

class PenRecord {
public:
    // At most this many samples are kept (about 2.4 MB); later ones are only counted.
    static constexpr size_t kMaxSamples = 100000;
    // The device range of pads that deliver normalised positions only.
    static constexpr int32_t kNormalisedRange = 65535;

    explicit PenRecord(size_t maxSamples = kMaxSamples) : maxSamples_(maxSamples) {}

    // Empties the record (a cleared canvas, re-sign, a cancelled signature).
    void Clear();

    // True when a sample of `source` cannot be added without describing its pad first: the
    // record is empty (the caller then calls Begin).
    bool NeedsPad() const { return samples_.empty() && dropped_ == 0; }
    // Names the pad whose samples the record keeps (the pad of its first sample).
    void Begin(int32_t source, const PadDescription& pad);

    // One sample that reached the canvas: `x`, `y`, `pressure` as the canvas drew them (0..1),
    // `device` as the adapter took it, the canvas size in pixels and the time now (used when
    // the adapter did not stamp the arrival). A sample of another pad than the record's, or
    // beyond the limit, is counted as dropped.
    void Add(int32_t source, float x, float y, float pressure, const DevicePoint& device,
             int canvasWidth, int canvasHeight, int64_t nowUs);

    bool Empty() const { return samples_.empty(); }
    const std::vector<RecordedSample>& Samples() const { return samples_; }
    size_t Dropped() const { return dropped_; }
    // The record's pad; its ranges are those of the X, Y and F channels (normalised pads:
    // kNormalisedRange each).
    const PadDescription& Pad() const { return pad_; }

private:
    size_t maxSamples_;
    int32_t source_ = 0;
    PadDescription pad_;
    bool deviceUnits_ = false;  // the channels are the pad's own ranges
    std::vector<RecordedSample> samples_;
    size_t dropped_ = 0;
    int64_t firstUs_ = 0;
    uint32_t lastMs_ = 0;
};
