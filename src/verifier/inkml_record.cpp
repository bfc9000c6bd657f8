/*
 * Validates an InkML tree that has already been parsed into `XmlElement` nodes and fills an
 * `InkRecord` from it. `ReadInkml` checks the root, reads the evidence annotation through
 * `ReadEvidence`, then the channel layout through `ReadChannels`, then each trace through
 * `ReadTrace`. It also checks the trace's context reference, the time order across all traces and
 * the stated sample count. Every check reports through one `Reader`: its `Fail` stores the message
 * in the caller's error string and returns false, and each caller returns at once, so the message
 * describes the first failure met. `FiguresOf` summarises a record after it has been read.
 */
#include "verifier/inkml_record.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace sigverify {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// `from_chars` does not skip whitespace, so callers trim first. The whole text must be consumed,
// so "12a" fails, and an explicit '+' is refused.
bool ParseInteger(std::string_view s, int64_t& value) {
    if (s.empty() || s.front() == '+') return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// xsd:decimal: an optional sign, digits, optionally a point and more digits.
bool ParseDecimal(std::string_view s, double& value) {
    if (s.empty()) return false;
    // One leading sign is allowed. After it, only digits and a single '.' are allowed, so "1.2.3",
    // "1e5", "inf" and "nan" are all refused.
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    size_t digits = 0;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] >= '0' && s[j] <= '9')
            ++digits;
        else if (s[j] != '.' || s.find('.', j + 1) != std::string_view::npos)
            return false;
    }
    // At least one digit is needed, so "." and "-" alone fail.
    if (digits == 0) return false;
    // The '+' is dropped because `from_chars` accepts only '-'.
    if (s[0] == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value,
                                           std::chars_format::fixed);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// Holds a reference to the caller's error string, so every message lands there. `Fail` always
// answers false so that `return r.Fail(...)` both reports and stops.
class Reader {
public:
    explicit Reader(std::string& error) : error_(error) {}

    bool Fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    // Required attribute of an element.
    bool Attribute(const XmlElement& e, const char* name, std::string& out) {
        const std::string* v = e.Attribute(name);
        if (!v) return Fail("<" + e.local + "> lacks its " + name + " attribute");
        out = *v;
        return true;
    }
    bool Integer(const XmlElement& e, const char* name, int64_t min, int64_t max, int& out) {
        std::string text;
        int64_t v = 0;
        if (!Attribute(e, name, text)) return false;
        // The range is checked on the 64-bit value before narrowing, so the cast to int keeps the
        // value.
        if (!ParseInteger(Trim(text), v) || v < min || v > max)
            return Fail("<" + e.local + "> " + name + "=\"" + text + "\" is not an integer from " +
                        std::to_string(min) + " to " + std::to_string(max));
        out = int(v);
        return true;
    }
    bool Decimal(const XmlElement& e, const char* name, double& out) {
        std::string text;
        if (!Attribute(e, name, text)) return false;
        if (!ParseDecimal(Trim(text), out))
            return Fail("<" + e.local + "> " + name + "=\"" + text + "\" is not a number");
        return true;
    }
    const XmlElement* Need(const XmlElement& parent, const char* ns, const char* name) {
        const XmlElement* c = parent.Child(ns, name);
        // Returns null after recording the error, so callers only test the pointer.
        if (!c) Fail("<" + parent.local + "> lacks its <" + name + "> element");
        return c;
    }

private:
    std::string& error_;
};

bool IsLowerHex(const std::string& s, size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// YYYY-MM-DDTHH:MM:SS with optional fraction, in UTC ("Z").
bool IsUtcTimestamp(const std::string& s) {
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd";
    const size_t n = sizeof pattern - 1;
    // The shortest accepted form is the pattern plus 'Z', for example "2000-01-01T00:00:00Z". The
    // text may have at most 40 characters.
    if (s.size() < n + 1 || s.size() > 40 || s.back() != 'Z') return false;
    for (size_t i = 0; i < n; ++i) {
        if (pattern[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != pattern[i]) return false;
    }
    const std::string_view rest(s.data() + n, s.size() - n - 1);
    if (rest.empty()) return true;
    // A fraction must be '.' followed by at least one digit, so ".Z" is refused.
    if (rest[0] != '.' || rest.size() < 2) return false;
    for (size_t i = 1; i < rest.size(); ++i)
        if (!(rest[i] >= '0' && rest[i] <= '9')) return false;
    return true;
}

bool ReadEvidence(Reader& r, const XmlElement& ev, InkRecord& rec) {
    const char* sv = kEvidenceNamespace;
    std::string version;
    if (!r.Attribute(ev, "version", version)) return false;
    // Only version "1" is accepted.
    if (version != "1") return r.Fail("unknown evidence version \"" + version + "\"");

    const XmlElement* e = r.Need(ev, sv, "pictureSha256");
    if (!e) return false;
    // Surrounding whitespace in the element text is trimmed before checking.
    rec.pictureSha256 = std::string(Trim(e->text));
    if (!IsLowerHex(rec.pictureSha256, 64))
        return r.Fail("<pictureSha256> is not 64 lower-case hexadecimal digits");

    if (!(e = r.Need(ev, sv, "signedAt"))) return false;
    rec.signedAt = std::string(Trim(e->text));
    if (!IsUtcTimestamp(rec.signedAt))
        return r.Fail("<signedAt> is not a UTC time in ISO 8601 form");

    if (!(e = r.Need(ev, sv, "program")) || !r.Attribute(*e, "name", rec.programName) ||
        !r.Attribute(*e, "version", rec.programVersion))
        return false;

    if (!(e = r.Need(ev, sv, "pad")) || !r.Attribute(*e, "family", rec.padFamily)) return false;
    // The pad family must match one of these exactly, with the same case. The model and serial
    // number are optional.
    static const char* const families[] = {"YZ",      "RemoteGo", "UG05",
                                           "UG-6005E", "UG1040",   "CS06/CS03"};
    bool known = false;
    for (const char* f : families) known = known || rec.padFamily == f;
    if (!known) return r.Fail("unknown pad family \"" + rec.padFamily + "\"");
    if (const std::string* m = e->Attribute("model")) rec.padModel = *m;
    if (const std::string* s = e->Attribute("serialNo")) rec.padSerial = *s;

    if (!(e = r.Need(ev, sv, "document")) || !r.Attribute(*e, "application", rec.application) ||
        !r.Attribute(*e, "title", rec.documentTitle))
        return false;
    if (rec.application != "Word" && rec.application != "Excel" &&
        rec.application != "PowerPoint" && rec.application != "WPS")
        return r.Fail("unknown Office application \"" + rec.application + "\"");

    std::string fingerprint;
    if (!(e = r.Need(ev, sv, "signature")) || !r.Integer(*e, "type", 0, 2, rec.signatureType) ||
        !r.Attribute(*e, "fingerprint", fingerprint))
        return false;
    // Only the literal words are accepted, so "1" or "TRUE" fail.
    if (fingerprint != "true" && fingerprint != "false")
        return r.Fail("<signature> fingerprint=\"" + fingerprint + "\" is neither true nor false");
    rec.fingerprint = fingerprint == "true";

    constexpr int kMaxSide = 65535;
    if (!(e = r.Need(ev, sv, "canvas")) || !r.Integer(*e, "width", 1, kMaxSide, rec.canvasWidth) ||
        !r.Integer(*e, "height", 1, kMaxSide, rec.canvasHeight) ||
        !r.Decimal(*e, "inkScale", rec.inkScale))
        return false;
    // Written as a negated test so that a value that is not a number would also fail.
    if (!(rec.inkScale > 0)) return r.Fail("<canvas> inkScale is not positive");

    if (!(e = r.Need(ev, sv, "picture")) ||
        !r.Integer(*e, "width", 1, kMaxSide, rec.pictureWidth) ||
        !r.Integer(*e, "height", 1, kMaxSide, rec.pictureHeight))
        return false;

    if (!(e = r.Need(ev, sv, "inkMap")) || !r.Decimal(*e, "canvasLeft", rec.canvasRect.left) ||
        !r.Decimal(*e, "canvasTop", rec.canvasRect.top) ||
        !r.Decimal(*e, "canvasRight", rec.canvasRect.right) ||
        !r.Decimal(*e, "canvasBottom", rec.canvasRect.bottom) ||
        !r.Decimal(*e, "pictureLeft", rec.pictureRect.left) ||
        !r.Decimal(*e, "pictureTop", rec.pictureRect.top) ||
        !r.Decimal(*e, "pictureRight", rec.pictureRect.right) ||
        !r.Decimal(*e, "pictureBottom", rec.pictureRect.bottom))
        return false;
    // Each rectangle must have positive width and height. `DrawingOf` divides by the canvas sides,
    // so a zero side would break it.
    if (!(rec.canvasRect.right > rec.canvasRect.left && rec.canvasRect.bottom > rec.canvasRect.top &&
          rec.pictureRect.right > rec.pictureRect.left &&
          rec.pictureRect.bottom > rec.pictureRect.top))
        return r.Fail("<inkMap> holds an empty rectangle");

    std::string color;
    if (!(e = r.Need(ev, sv, "pen")) || !r.Decimal(*e, "width", rec.penWidth) ||
        !r.Attribute(*e, "color", color))
        return false;
    if (!(rec.penWidth > 0 && rec.penWidth <= 1000))
        return r.Fail("<pen> width is outside 0 to 1000 pixels");
    // Anything other than '#' plus six characters leaves `hex` empty, so it fails the check below.
    // Upper-case digits are folded to lower case, so "#1A2b3C" becomes 0x1A2B3C.
    std::string hex = color.size() == 7 && color[0] == '#' ? color.substr(1) : std::string();
    for (char& c : hex) c = char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    if (!IsLowerHex(hex, 6)) return r.Fail("<pen> color=\"" + color + "\" is not #RRGGBB");
    // `stoul` cannot throw here because exactly six hex digits were checked.
    rec.penColor = uint32_t(std::stoul(hex, nullptr, 16));

    // The counts of recorded and dropped samples (a record keeps the first 100,000).
    if ((e = ev.Child(sv, "samples"))) {
        std::string recorded, dropped;
        if (!r.Attribute(*e, "recorded", recorded) || !r.Attribute(*e, "dropped", dropped))
            return false;
        if (!ParseInteger(Trim(recorded), rec.recordedSamples) || rec.recordedSamples < 0 ||
            !ParseInteger(Trim(dropped), rec.droppedSamples) || rec.droppedSamples < 0)
            return r.Fail("<samples> holds counts that are not whole numbers");
        rec.hasSampleCounts = true;
    }
    return true;
}

bool ReadChannels(Reader& r, const XmlElement& format, InkRecord& rec) {
    static const char* const names[] = {"X", "Y", "F", "T", "CX", "CY"};
    std::vector<const XmlElement*> channels;
    // Only `channel` children in the InkML namespace are counted, in document order.
    for (const XmlElement& c : format.children)
        if (c.ns == kInkmlNamespace && c.local == "channel") channels.push_back(&c);
    if (channels.size() != 6)
        return r.Fail("the trace format has " + std::to_string(channels.size()) +
                      " channels instead of X, Y, F, T, CX, CY");
    // Only X, Y and F have ranges to read. The ranges of T, CX and CY are not read.
    ChannelRange* ranges[] = {&rec.x, &rec.y, &rec.f};
    for (size_t i = 0; i < 6; ++i) {
        const std::string* name = channels[i]->Attribute("name");
        if (!name || *name != names[i])
            return r.Fail("channel " + std::to_string(i + 1) + " is not " + names[i]);
        if (i >= 3) continue;
        // `bound[1]` is 'i' only for "min", so it picks which field to set.
        for (const char* bound : {"min", "max"}) {
            const std::string* text = channels[i]->Attribute(bound);
            if (!text) continue;
            int64_t v = 0;
            if (!ParseInteger(Trim(*text), v))
                return r.Fail(std::string("channel ") + names[i] + " has a " + bound +
                              " that is not an integer");
            (bound[1] == 'i' ? ranges[i]->min : ranges[i]->max) = v;
            (bound[1] == 'i' ? ranges[i]->hasMin : ranges[i]->hasMax) = true;
        }
        // Both bounds are required, and max must exceed min. This keeps the pressure range used by
        // `DrawingOf` from being zero.
        if (!ranges[i]->hasMin || !ranges[i]->hasMax || ranges[i]->max <= ranges[i]->min)
            return r.Fail(std::string("channel ") + names[i] + " lacks a range");
    }
    return true;
}

bool ReadTrace(Reader& r, const XmlElement& e, size_t index, InkTrace& trace) {
    const std::string where = "trace " + std::to_string(index + 1);
    const std::string* type = e.Attribute("type");
    if (!type || (*type != "penDown" && *type != "penUp"))
        return r.Fail(where + " is neither penDown nor penUp");
    trace.penDown = *type == "penDown";
    std::string_view text = e.text;
    // The text is split on commas into points, and each point on runs of whitespace. For example,
    // "1 2 300 5 0.5 1.5, 2 3 310 12 0.6 1.6" gives two points. Empty text or a trailing comma
    // yields a point with 0 values, which fails.
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view point = Trim(text.substr(0, comma));
        std::string_view values[6];
        size_t count = 0;
        size_t at = 0;
        while (at < point.size()) {
            size_t end = at;
            while (end < point.size() && !IsXmlSpace(point[end])) ++end;
            if (count == 6) return r.Fail(where + " has a point with more than six values");
            values[count++] = point.substr(at, end - at);
            at = end;
            while (at < point.size() && IsXmlSpace(point[at])) ++at;
        }
        if (count != 6)
            return r.Fail(where + " has a point with " + std::to_string(count) +
                          " values instead of six");
        InkPoint p;
        // X, Y, F and T must be integers; CX and CY are decimals.
        if (!ParseInteger(values[0], p.x) || !ParseInteger(values[1], p.y) ||
            !ParseInteger(values[2], p.f) || !ParseInteger(values[3], p.t) ||
            !ParseDecimal(values[4], p.cx) || !ParseDecimal(values[5], p.cy))
            return r.Fail(where + " has a value that is not a number of its channel's type");
        trace.points.push_back(p);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

bool ReadInkml(const XmlElement& root, InkRecord& rec, std::string& error) {
    Reader r(error);
    const char* ink = kInkmlNamespace;
    if (root.ns != ink || root.local != "ink") return r.Fail("the document is not InkML (<ink>)");

    const XmlElement* evidence = nullptr;
    for (const XmlElement& c : root.children)
        if (c.ns == ink && c.local == "annotationXML")
            if (const XmlElement* ev = c.Child(kEvidenceNamespace, "evidence")) evidence = ev;
    if (!evidence) return r.Fail("the document has no <annotationXML> with the evidence");
    // The evidence is read before the definitions, so an evidence error is reported first.
    if (!ReadEvidence(r, *evidence, rec)) return false;

    const XmlElement* definitions = r.Need(root, ink, "definitions");
    if (!definitions) return false;
    const XmlElement* context = r.Need(*definitions, ink, "context");
    if (!context) return false;
    const std::string* contextId = context->Attribute(kXmlNamespace, "id");
    if (!contextId || contextId->empty()) return r.Fail("the <context> has no xml:id");
    const XmlElement* format = r.Need(*context, ink, "traceFormat");
    if (!format || !ReadChannels(r, *format, rec)) return false;

    int64_t lastTime = 0;
    bool first = true;
    for (const XmlElement& c : root.children) {
        if (c.ns != ink || c.local != "trace") continue;
        const size_t index = rec.traces.size();
        const std::string* ref = c.Attribute("contextRef");
        // Each trace must refer to the context as '#' followed by its xml:id.
        if (!ref || *ref != "#" + *contextId)
            return r.Fail("trace " + std::to_string(index + 1) + " does not refer to the context");
        InkTrace trace;
        if (!ReadTrace(r, c, index, trace)) return false;
        for (const InkPoint& p : trace.points) {
            // Timestamps must not be negative and must never fall, across traces as well as within
            // them. Equal times are allowed.
            if (p.t < 0 || (!first && p.t < lastTime))
                return r.Fail("trace " + std::to_string(index + 1) + " goes back in time");
            lastTime = p.t;
            first = false;
        }
        rec.traces.push_back(std::move(trace));
    }
    if (rec.hasSampleCounts) {
        int64_t points = 0;
        for (const InkTrace& t : rec.traces) points += int64_t(t.points.size());
        // The traces' total number of points must equal the stated recorded count exactly.
        if (points != rec.recordedSamples)
            return r.Fail("<samples> says " + std::to_string(rec.recordedSamples) +
                          " samples were recorded, the traces hold " + std::to_string(points));
    }
    return true;
}

InkFigures FiguresOf(const InkRecord& rec) {
    InkFigures fig;
    bool any = false;
    int64_t firstT = 0, lastT = 0;
    for (const InkTrace& trace : rec.traces) {
        // Strokes are counted as pen-down traces. Samples count points of every trace, but
        // pressure bounds come from pen-down points only.
        if (trace.penDown) ++fig.strokes;
        for (const InkPoint& p : trace.points) {
            if (!any) firstT = p.t;
            lastT = p.t;
            any = true;
            ++fig.samples;
            if (!trace.penDown) continue;
            ++fig.penDownSamples;
            if (!fig.hasPressure || p.f < fig.pressureMin) fig.pressureMin = p.f;
            if (!fig.hasPressure || p.f > fig.pressureMax) fig.pressureMax = p.f;
            fig.hasPressure = true;
        }
    }
    // Measured from the first point's time to the last point's time. `ReadInkml` guarantees these
    // never fall, so the duration is never negative.
    fig.durationMs = lastT - firstT;
    // Intervals per second. For example, 201 samples over 2000 ms give 100. A duration of zero
    // leaves the rate as initialised.
    if (fig.durationMs > 0)
        fig.samplesPerSecond = double(fig.samples - 1) * 1000.0 / double(fig.durationMs);
    return fig;
}

}  // namespace sigverify
