/*
 * Builds the evidence record as a single InkML string. It starts with an annotation of the
 * signature's circumstances, then a context declaring the pad's X, Y and F channels plus time and
 * canvas position, then the samples grouped into alternating pen-down and pen-up traces. Numbers
 * are formatted by hand so the text is the same in every locale. Every outside text passes through
 * AppendXmlEscaped. Iso8601Utc produces the kind of text signedAt is expected to hold.
 */
#include "signing/evidence/inkml_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signing/evidence/xml_text.h"

namespace {

// Digits are collected least significant first into the buffer and emitted in reverse; 24 bytes
// exceed the 20 digits of any uint64. The do-while makes zero print as "0".
void AppendInt(std::string& out, int64_t value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN defined: 0 - 2^63 wraps to 2^63, which is
    // then printed after the '-'.
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) out += '-';
    while (n > 0) out += digits[--n];
}

// A decimal with at most two places, without trailing zeros ("205.5", "109.25", "3"), the
// same in every locale. Not-a-number is written as 0; magnitudes are limited to 9e13 (far
// beyond any canvas), so that the hundredths stay exact in an int64.
void AppendDecimal(std::string& out, double value) {
    if (std::isnan(value)) value = 0;
    value = std::clamp(value, -9.0e13, 9.0e13);
    // Rounds to whole hundredths: 109.254 gives 10925, printed as "109" and ".25"; 205.5 gives
    // 20550, whose 50 prints as ".5"; 3.001 gives 300 and no fraction. A value that rounds to
    // zero, such as -0.004, prints "0" without a sign. Infinities are clamped to 9e13 above.
    int64_t h = static_cast<int64_t>(std::round(value * 100.0));
    if (h < 0) {
        out += '-';
        h = -h;
    }
    AppendInt(out, h / 100);
    const int frac = static_cast<int>(h % 100);
    if (frac != 0) {
        out += '.';
        out += static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
    }
}

// Text attributes are escaped in attribute mode so tabs, line feeds and quotes survive parsing.
void Attr(std::string& out, const char* name, const std::string& utf8) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendXmlEscaped(out, utf8, true);
    out += '"';
}

// Integer attributes need no escaping, since AppendInt writes only digits and '-'.
void Attr(std::string& out, const char* name, int64_t value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendInt(out, value);
    out += '"';
}

void AttrDecimal(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendDecimal(out, value);
    out += '"';
}

// Declares X, Y and F with the ranges of record.Pad(), whose ranges PenRecord::Begin fills with
// kNormalisedRange for pads without their own. It is written twice, once for the inkSource and
// once for the trace format, so the indent is passed in.
void Channels(std::string& out, const PadDescription& pad, const char* indent) {
    const struct {
        const char* name;
        int32_t max;
    } channels[] = {{"X", pad.xMax}, {"Y", pad.yMax}, {"F", pad.pressureMax}};
    for (const auto& c : channels) {
        out += indent;
        out += "<channel name=\"";
        out += c.name;
        out += "\" type=\"integer\" min=\"0\"";
        Attr(out, "max", c.max);
        out += " units=\"dev\"/>\n";
    }
}

}  // namespace

std::string Iso8601Utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond) {
    // Clamping holds every field to its printed width, so the text is always 24 characters and
    // fits the 32-byte buffer. Second 60 is allowed for a leap second.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  std::clamp(year, 0, 9999), std::clamp(month, 1, 12), std::clamp(day, 1, 31),
                  std::clamp(hour, 0, 23), std::clamp(minute, 0, 59), std::clamp(second, 0, 60),
                  std::clamp(millisecond, 0, 999));
    return text;
}

std::string WriteInkml(const PenRecord& record, const EvidenceCircumstances& c) {
    const PadDescription& pad = record.Pad();
    std::string out;
    // About 40 bytes per sample and 2 KB of the rest.
    out.reserve(2048 + record.Samples().size() * 44 + c.documentTitle.size() * 6);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<ink xmlns=\"http://www.w3.org/2003/InkML\" xmlns:sv=\"urn:sigvane:evidence:1\">\n";
    out += "  <annotationXML type=\"sigvane-evidence\">\n";
    out += "    <sv:evidence version=\"1\">\n";
    out += "      <sv:pictureSha256>";
    // The hash and the time are element content, so they are escaped in content mode.
    AppendXmlEscaped(out, c.pictureSha256Hex, false);
    out += "</sv:pictureSha256>\n";
    out += "      <sv:signedAt>";
    AppendXmlEscaped(out, c.signedAt, false);
    out += "</sv:signedAt>\n";
    out += "      <sv:program name=\"Sigvane\"";
    Attr(out, "version", c.programVersion);
    out += "/>\n      <sv:pad";
    Attr(out, "family", pad.family);
    // Model and serial number are left out when empty rather than written as empty attributes.
    if (!pad.model.empty()) Attr(out, "model", pad.model);
    if (!pad.serial.empty()) Attr(out, "serialNo", pad.serial);
    out += "/>\n      <sv:document";
    Attr(out, "application", c.application);
    Attr(out, "title", c.documentTitle);
    out += "/>\n      <sv:signature";
    Attr(out, "type", c.signatureType);
    out += c.fingerprint ? " fingerprint=\"true\"" : " fingerprint=\"false\"";
    out += "/>\n      <sv:canvas";
    Attr(out, "width", c.canvasWidth);
    Attr(out, "height", c.canvasHeight);
    // inkScale is a float and is widened to double, then written with at most two places.
    AttrDecimal(out, "inkScale", c.inkScale);
    out += "/>\n      <sv:picture";
    Attr(out, "width", c.pictureWidth);
    Attr(out, "height", c.pictureHeight);
    out += "/>\n      <sv:inkMap";
    Attr(out, "canvasLeft", c.inkMap.canvasLeft);
    Attr(out, "canvasTop", c.inkMap.canvasTop);
    Attr(out, "canvasRight", c.inkMap.canvasRight);
    Attr(out, "canvasBottom", c.inkMap.canvasBottom);
    AttrDecimal(out, "pictureLeft", c.inkMap.pictureLeft);
    AttrDecimal(out, "pictureTop", c.inkMap.pictureTop);
    AttrDecimal(out, "pictureRight", c.inkMap.pictureRight);
    AttrDecimal(out, "pictureBottom", c.inkMap.pictureBottom);
    out += "/>\n      <sv:pen";
    AttrDecimal(out, "width", c.penWidth);
    char color[16];
    // penColor holds red in its low byte, so the bytes are reordered into #RRGGBB: 0x00FF8000
    // becomes "#0080FF".
    std::snprintf(color, sizeof color, "#%02X%02X%02X", c.penColor & 0xFF,
                  (c.penColor >> 8) & 0xFF, (c.penColor >> 16) & 0xFF);
    out += " color=\"";
    out += color;
    out += "\"/>\n      <sv:samples";
    // These are the counts kept and dropped by the record; dropped samples appear nowhere else in
    // the document.
    Attr(out, "recorded", static_cast<int64_t>(record.Samples().size()));
    Attr(out, "dropped", static_cast<int64_t>(record.Dropped()));
    out += "/>\n    </sv:evidence>\n  </annotationXML>\n";

    out += "  <definitions>\n    <context xml:id=\"ctx\">\n      <inkSource xml:id=\"pad\"";
    // The manufacturer appears only here, in the inkSource, not in the annotation's pad element.
    if (!pad.manufacturer.empty()) Attr(out, "manufacturer", pad.manufacturer);
    if (!pad.model.empty()) Attr(out, "model", pad.model);
    if (!pad.serial.empty()) Attr(out, "serialNo", pad.serial);
    out += ">\n        <traceFormat>\n";
    Channels(out, pad, "          ");
    out += "        </traceFormat>\n      </inkSource>\n      <traceFormat xml:id=\"fmt\">\n";
    Channels(out, pad, "        ");
    // The channel order X Y F T CX CY must match the order in which each sample is written in the
    // trace loop below.
    out += "        <channel name=\"T\" type=\"integer\" min=\"0\" units=\"ms\"/>\n";
    out += "        <channel name=\"CX\" type=\"decimal\" units=\"px\"/>\n";
    out += "        <channel name=\"CY\" type=\"decimal\" units=\"px\"/>\n";
    out += "      </traceFormat>\n    </context>\n  </definitions>\n";

    // One trace per run of samples: pen down (pressure above 0) or pen up.
    const std::vector<RecordedSample>& samples = record.Samples();
    // The index is shared by both loops. The outer loop opens a trace typed by the current
    // sample's pressure, and the inner loop consumes samples until the pen state flips. Pressures
    // 0, 5, 7, 0 give a penUp trace of one point, a penDown trace of two, and a penUp trace of
    // one. Every trace therefore holds at least one point, and an empty record writes no trace at
    // all.
    size_t i = 0;
    while (i < samples.size()) {
        const bool down = samples[i].pressure > 0;
        out += down ? "  <trace contextRef=\"#ctx\" type=\"penDown\">"
                    : "  <trace contextRef=\"#ctx\" type=\"penUp\">";
        bool first = true;
        for (; i < samples.size() && (samples[i].pressure > 0) == down; ++i) {
            const RecordedSample& s = samples[i];
            // Points within a trace are separated by commas; values within a point are separated
            // by spaces.
            if (!first) out += ", ";
            first = false;
            AppendInt(out, s.x);
            out += ' ';
            AppendInt(out, s.y);
            out += ' ';
            AppendInt(out, s.pressure);
            out += ' ';
            AppendInt(out, s.timeMs);
            out += ' ';
            AppendDecimal(out, s.canvasX);
            out += ' ';
            AppendDecimal(out, s.canvasY);
        }
        out += "</trace>\n";
    }
    out += "</ink>\n";
    return out;
}
