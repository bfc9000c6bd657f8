// The evidence record's document: W3C InkML 1.0 with the circumstances of the signature in
// an annotationXML (docs/evidence-record.md). Platform-neutral.
#pragma once

#include <cstdint>
#include <string>

#include "signing/evidence/pen_record.h"

// Where the cropped canvas went in the picture (canvas pixels to picture pixels).
struct InkMap {
    int canvasLeft = 0, canvasTop = 0, canvasRight = 0, canvasBottom = 0;
    double pictureLeft = 0, pictureTop = 0, pictureRight = 0, pictureBottom = 0;
};

// Everything about the signature but its samples. Texts are UTF-8 (any bytes: they are
// made safe when written).
struct EvidenceCircumstances {
    std::string pictureSha256Hex;  // 64 lower-case hex digits
    std::string signedAt;          // UTC, ISO 8601 with milliseconds and "Z"
    std::string programVersion;
    std::string application;    // "Word", "Excel", "PowerPoint", "WPS"
    std::string documentTitle;
    int signatureType = 0;  // the settings' app_type
    bool fingerprint = false;
    int canvasWidth = 0;
    int canvasHeight = 0;
    float inkScale = 1.4f;
    int pictureWidth = 0;
    int pictureHeight = 0;
    InkMap inkMap;
    double penWidth = 0;    // picture pixels, at full pressure
    uint32_t penColor = 0;  // COLORREF 0x00BBGGRR
};

// The whole document, UTF-8.
std::string WriteInkml(const PenRecord& record, const EvidenceCircumstances& circumstances);

// "2026-12-16T08:30:12.345Z" for a UTC calendar time; fields out of range are clamped.
std::string Iso8601Utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond);
