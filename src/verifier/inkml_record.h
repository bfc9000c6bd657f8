// The InkML document inside a record: its reading and checking against the record format, and
// the figures an examiner is shown. Platform-neutral.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verifier/xml_tree.h"

namespace sigverify {

constexpr char kInkmlNamespace[] = "http://www.w3.org/2003/InkML";
constexpr char kEvidenceNamespace[] = "urn:sigvane:evidence:1";

struct ChannelRange {
    bool hasMin = false, hasMax = false;
    int64_t min = 0, max = 0;
};

struct InkPoint {
    int64_t x = 0, y = 0, f = 0, t = 0;  // pad units; T in ms from the first sample
    double cx = 0, cy = 0;               // canvas pixels
};

struct InkTrace {
    bool penDown = false;
    std::vector<InkPoint> points;
};

struct RectF {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct InkRecord {
    std::string pictureSha256;
    std::string signedAt;
    std::string programName, programVersion;
    std::string padFamily, padModel, padSerial;
    std::string application, documentTitle;
    int signatureType = 0;
    bool fingerprint = false;
    int canvasWidth = 0, canvasHeight = 0;
    double inkScale = 0;
    int pictureWidth = 0, pictureHeight = 0;
    RectF canvasRect, pictureRect;  // the inkMap
    double penWidth = 0;            // picture pixels
    uint32_t penColor = 0;          // 0xRRGGBB
    bool hasSampleCounts = false;  // sv:samples
    int64_t recordedSamples = 0, droppedSamples = 0;
    ChannelRange x, y, f;
    std::vector<InkTrace> traces;
};

// Reads and checks the document; false with the reason when it is not the record's InkML.
bool ReadInkml(const XmlElement& root, InkRecord& record, std::string& error);

struct InkFigures {
    size_t strokes = 0;  // pen-down traces
    size_t samples = 0;  // every point of every trace
    size_t penDownSamples = 0;
    int64_t durationMs = 0;  // last T minus first T
    double samplesPerSecond = 0;  // (samples - 1) / duration; 0 when there is no duration
    bool hasPressure = false;     // some pen-down sample
    int64_t pressureMin = 0, pressureMax = 0;  // over the pen-down samples
};

InkFigures FiguresOf(const InkRecord& record);

}  // namespace sigverify
