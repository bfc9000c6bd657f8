// The InkML document, read back by a real XML parser (libxml2): its structure, its channels,
// its traces, and texts from hostile window titles and pads.
#include "signing/evidence/inkml_writer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "signing/evidence/xml_text.h"

namespace {

// The pad identifier handed to both Begin and Add. The record keeps a sample only when this
// identifier matches the one given to Begin, so every test passes the same value to both.
constexpr int32_t kCs = 6;

// One parsed document and XPath over it with the prefixes "i" (InkML) and "sv".
class Parsed {
public:
    // Parses with XML_PARSE_NONET, so nothing is fetched over the network. If parsing fails, doc_
    // and ctx_ both stay null and Ok() answers false, which is why every test asserts Ok() before
    // it queries.
    explicit Parsed(const std::string& text) {
        doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "record.inkml", "UTF-8",
                             XML_PARSE_NONET);
        if (!doc_) return;
        ctx_ = xmlXPathNewContext(doc_);
        // XPath cannot select namespaced elements by prefix unless the prefix is registered on the
        // context. The expressions below therefore write "i:" and "sv:" for the two namespaces the
        // writer uses.
        xmlXPathRegisterNs(ctx_, BAD_CAST "i", BAD_CAST "http://www.w3.org/2003/InkML");
        xmlXPathRegisterNs(ctx_, BAD_CAST "sv", BAD_CAST "urn:sigvane:evidence:1");
    }
    // The context refers to the document, so it is freed first.
    ~Parsed() {
        if (ctx_) xmlXPathFreeContext(ctx_);
        if (doc_) xmlFreeDoc(doc_);
    }
    bool Ok() const { return doc_ != nullptr; }

    // The string value of each node the expression selects.
    std::vector<std::string> All(const char* xpath) {
        std::vector<std::string> values;
        // A malformed expression yields null, and the result is then an empty vector.
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST xpath, ctx_);
        if (r && r->nodesetval) {
            for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
                // For an attribute this is its value; for an element it is the concatenated text
                // below it, which is how a whole trace is read as one string. The returned buffer
                // belongs to the caller and goes back through xmlFree.
                xmlChar* s = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
                values.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
                xmlFree(s);
            }
        }
        xmlXPathFreeObject(r);
        return values;
    }
    std::string One(const char* xpath) {
        std::vector<std::string> v = All(xpath);
        // A missing or repeated node gives a marker such as "<0 nodes>" instead of a value. A
        // failing EXPECT_EQ then shows the count rather than indexing an empty vector.
        return v.size() == 1 ? v[0] : "<" + std::to_string(v.size()) + " nodes>";
    }

private:
    xmlDocPtr doc_ = nullptr;
    xmlXPathContextPtr ctx_ = nullptr;
};

// Its ranges 4095, 2047 and 1023 are what the first test expects as the max attributes of X, Y and
// F.
PadDescription CsPad() {
    PadDescription pad;
    pad.family = "CS06/CS03";
    pad.manufacturer = "UGEE";
    pad.model = "CS06";
    pad.serial = "SN-7";
    pad.hasRanges = true;
    pad.xMax = 4095;
    pad.yMax = 2047;
    pad.pressureMax = 1023;
    return pad;
}

// Two strokes with a lift between them: down, down, up, down.
PenRecord TwoStrokes() {
    // Device times are in microseconds, starting at 1000. This yields T values of 0,
    // (9000-1000)/1000 = 8, 19 and 40 ms. The canvas is 1036 by 560, so the first point lies at
    // 0.2*1036 = 207.2, 0.4*560 = 224.
    PenRecord record;
    record.Begin(kCs, CsPad());
    record.Add(kCs, 0.2f, 0.4f, 0.3f, DevicePoint{true, 812, 400, 310, 1000}, 1036, 560, 0);
    record.Add(kCs, 0.21f, 0.41f, 0.32f, DevicePoint{true, 815, 402, 322, 9000}, 1036, 560, 0);
    // A drawn pressure of 0 makes this sample a lift. It becomes a penUp trace of its own, between
    // two penDown traces.
    record.Add(kCs, 0.21f, 0.41f, 0.0f, DevicePoint{true, 815, 402, 0, 20000}, 1036, 560, 0);
    record.Add(kCs, 0.3f, 0.5f, 0.5f, DevicePoint{true, 1200, 1000, 511, 41000}, 1036, 560, 0);
    return record;
}

EvidenceCircumstances Circumstances() {
    EvidenceCircumstances c;
    // 64 hex digits, the length of a SHA-256 digest.
    c.pictureSha256Hex = std::string(64, 'a');
    c.signedAt = Iso8601Utc(2026, 12, 16, 8, 30, 12, 345);
    c.programVersion = "1.0.0";
    c.application = "Word";
    c.documentTitle = "Document1 - Word";
    c.signatureType = 2;
    c.fingerprint = true;
    c.canvasWidth = 1036;
    c.canvasHeight = 560;
    c.inkScale = 1.4f;
    c.pictureWidth = 565;
    c.pictureHeight = 336;
    // Only the first field (read back as canvasLeft, 180) and the last (pictureRight, 565.7) are
    // checked below.
    c.inkMap = InkMap{180, 90, 972, 560, 0, 0, 565.7, 335.7};
    c.penWidth = 6;
    // A COLORREF holds 0x00BBGGRR, so this value is blue. It must come out as "#0000FF" in RGB
    // order.
    c.penColor = 0x00FF0000;  // COLORREF blue
    return c;
}

// The inkSource format lists only the device channels X, Y and F. The context format adds T, CX
// and CY. Only the first four channels carry a min; only the three device channels carry a max,
// taken from the pad's ranges.
TEST(InkmlWriter, TheDocumentIsInkmlWithTheChannelsInOrderAndTheirRanges) {
    Parsed doc(WriteInkml(TwoStrokes(), Circumstances()));
    ASSERT_TRUE(doc.Ok());
    EXPECT_EQ(doc.All("/i:ink").size(), 1u);
    EXPECT_EQ(doc.One("/i:ink/i:definitions/i:context/@xml:id"), "ctx");
    EXPECT_EQ(doc.One("//i:context/i:inkSource/@xml:id"), "pad");
    EXPECT_EQ(doc.One("//i:inkSource/@manufacturer"), "UGEE");
    EXPECT_EQ(doc.One("//i:inkSource/@model"), "CS06");
    EXPECT_EQ(doc.One("//i:inkSource/@serialNo"), "SN-7");
    EXPECT_EQ(doc.All("//i:inkSource/i:traceFormat/i:channel/@name"),
              (std::vector<std::string>{"X", "Y", "F"}));
    EXPECT_EQ(doc.All("//i:context/i:traceFormat[@xml:id='fmt']/i:channel/@name"),
              (std::vector<std::string>{"X", "Y", "F", "T", "CX", "CY"}));
    EXPECT_EQ(doc.All("//i:traceFormat[@xml:id='fmt']/i:channel/@type"),
              (std::vector<std::string>{"integer", "integer", "integer", "integer", "decimal",
                                        "decimal"}));
    EXPECT_EQ(doc.All("//i:traceFormat[@xml:id='fmt']/i:channel/@units"),
              (std::vector<std::string>{"dev", "dev", "dev", "ms", "px", "px"}));
    EXPECT_EQ(doc.All("//i:traceFormat[@xml:id='fmt']/i:channel/@min"),
              (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_EQ(doc.All("//i:traceFormat[@xml:id='fmt']/i:channel/@max"),
              (std::vector<std::string>{"4095", "2047", "1023"}));
}

TEST(InkmlWriter, EachRunOfSamplesIsOneTraceOfExplicitPoints) {
    Parsed doc(WriteInkml(TwoStrokes(), Circumstances()));
    ASSERT_TRUE(doc.Ok());
    EXPECT_EQ(doc.All("/i:ink/i:trace/@type"),
              (std::vector<std::string>{"penDown", "penUp", "penDown"}));
    EXPECT_EQ(doc.All("/i:ink/i:trace/@contextRef"),
              (std::vector<std::string>{"#ctx", "#ctx", "#ctx"}));
    // Within a trace, each point is its six channel values separated by spaces, and points are
    // separated by ", ". The second point is 815 402 322, then T = 8, CX = 0.21*1036 = 217.56 and
    // CY = 0.41*560 = 229.6.
    EXPECT_EQ(doc.All("/i:ink/i:trace"),
              (std::vector<std::string>{"812 400 310 0 207.2 224, 815 402 322 8 217.56 229.6",
                                        "815 402 0 19 217.56 229.6",
                                        "1200 1000 511 40 310.8 280"}));
}

TEST(InkmlWriter, TheCircumstancesAreInTheAnnotation) {
    Parsed doc(WriteInkml(TwoStrokes(), Circumstances()));
    ASSERT_TRUE(doc.Ok());
    // Every circumstance sits under the sv:evidence element inside the InkML annotationXML whose
    // type is sigvane-evidence.
    const std::string e = "/i:ink/i:annotationXML[@type='sigvane-evidence']/sv:evidence";
    auto at = [&](const std::string& path) { return doc.One((e + path).c_str()); };
    EXPECT_EQ(at("/@version"), "1");
    EXPECT_EQ(at("/sv:pictureSha256"), std::string(64, 'a'));
    EXPECT_EQ(at("/sv:signedAt"), "2026-12-16T08:30:12.345Z");
    EXPECT_EQ(at("/sv:program/@name"), "Sigvane");
    EXPECT_EQ(at("/sv:program/@version"), "1.0.0");
    EXPECT_EQ(at("/sv:pad/@family"), "CS06/CS03");
    EXPECT_EQ(at("/sv:pad/@model"), "CS06");
    EXPECT_EQ(at("/sv:pad/@serialNo"), "SN-7");
    EXPECT_EQ(at("/sv:document/@application"), "Word");
    EXPECT_EQ(at("/sv:document/@title"), "Document1 - Word");
    EXPECT_EQ(at("/sv:signature/@type"), "2");
    EXPECT_EQ(at("/sv:signature/@fingerprint"), "true");
    EXPECT_EQ(at("/sv:canvas/@width"), "1036");
    EXPECT_EQ(at("/sv:canvas/@inkScale"), "1.4");
    EXPECT_EQ(at("/sv:picture/@height"), "336");
    EXPECT_EQ(at("/sv:inkMap/@canvasLeft"), "180");
    EXPECT_EQ(at("/sv:inkMap/@pictureRight"), "565.7");
    EXPECT_EQ(at("/sv:pen/@width"), "6");
    EXPECT_EQ(at("/sv:pen/@color"), "#0000FF");
    // Four samples, matching the four Add calls in TwoStrokes.
    EXPECT_EQ(at("/sv:samples/@recorded"), "4");
    EXPECT_EQ(at("/sv:samples/@dropped"), "0");
}

// Empty model, serial and manufacturer strings produce no attribute at all, not an empty one. A
// pad without hasRanges falls back to 65535 as the max of each device channel.
TEST(InkmlWriter, APadThatReportsNoModelOrSerialLeavesTheAttributesOut) {
    PadDescription pad;
    pad.family = "YZ";
    PenRecord record;
    record.Begin(1, pad);
    record.Add(1, 0.5f, 0.5f, 0.5f, DevicePoint{}, 10, 10, 1);
    Parsed doc(WriteInkml(record, Circumstances()));
    ASSERT_TRUE(doc.Ok());
    EXPECT_TRUE(doc.All("//sv:pad/@model").empty());
    EXPECT_TRUE(doc.All("//sv:pad/@serialNo").empty());
    EXPECT_TRUE(doc.All("//i:inkSource/@manufacturer").empty());
    EXPECT_EQ(doc.All("//i:traceFormat[@xml:id='fmt']/i:channel/@max"),
              (std::vector<std::string>{"65535", "65535", "65535"}));
}

TEST(InkmlWriter, HostileTextsAreCarriedSafely) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Each title is also used as the pad's serial, so the same text is checked in an sv attribute
    // and in an InkML one. Markup characters and "]]>" read back literally, so the writer escapes
    // them. Control characters other than tab, LF and CR, including NUL, become U+FFFD. Each byte
    // of an overlong or encoded-surrogate sequence becomes its own U+FFFD, and the noncharacter
    // U+FFFE becomes one.
    struct Case {
        std::string title;  // UTF-8 as the program hands it over
        std::string read;   // what a parser reads back
    } cases[] = {
        {"a]]>b", "a]]>b"},
        {"\"quoted\" & 'single' <tag>", "\"quoted\" & 'single' <tag>"},
        {"bell\x07 nul" + std::string(1, '\0') + "end", "bell" + fffd + " nul" + fffd + "end"},
        {"tab\tline\ncr\r.", "tab\tline\ncr\r."},
        {"bad \xC3\x28 utf8 \xFF", "bad " + fffd + "( utf8 " + fffd},
        {"overlong \xC0\xAF", "overlong " + fffd + fffd},
        {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
        {"\xEF\xBF\xBE nonchar", fffd + " nonchar"},
        {"&#1; &lt;", "&#1; &lt;"},
        {"\xE6\x96\x87\xE6\xA1\xA3 \xF0\x9F\x96\x8A", "\xE6\x96\x87\xE6\xA1\xA3 \xF0\x9F\x96\x8A"},
    };
    // Tab, newline and carriage return read back unchanged. A parser only does that for an
    // attribute value if they were written as character references, because it normalises literal
    // ones to spaces.
    for (const Case& c : cases) {
        EvidenceCircumstances circumstances = Circumstances();
        circumstances.documentTitle = c.title;
        PadDescription pad = CsPad();
        pad.serial = c.title;
        PenRecord record;
        record.Begin(kCs, pad);
        record.Add(kCs, 0.5f, 0.5f, 0.5f, DevicePoint{}, 10, 10, 1);
        Parsed doc(WriteInkml(record, circumstances));
        ASSERT_TRUE(doc.Ok()) << c.title;
        EXPECT_EQ(doc.One("//sv:document/@title"), c.read);
        EXPECT_EQ(doc.One("//i:inkSource/@serialNo"), c.read);
    }
}

// A proper pair such as D83D DD8A becomes one four-byte sequence. A lone high surrogate becomes
// one U+FFFD. A low surrogate followed by a high one is two unpaired units and gives two U+FFFD.
TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"Word", "Word"},
        {u"\u6587\u6863", "\xE6\x96\x87\xE6\xA1\xA3"},
        {std::u16string{u'a', 0xD83D, 0xDD8A, u'b'}, "a\xF0\x9F\x96\x8A" "b"},
        {std::u16string{u'a', 0xD83D, u'b'}, "a\xEF\xBF\xBD" "b"},
        {std::u16string{0xDD8A, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(InkmlWriter, DecimalsHaveAtMostTwoPlacesInEveryLocale) {
    struct Case {
        float x;
        const char* text;
    } cases[] = {{0.5f, "50"}, {0.255f, "25.5"}, {0.12345f, "12.35"}, {0.0f, "0"}};
    for (const Case& c : cases) {
        PenRecord record;
        record.Begin(kCs, CsPad());
        record.Add(kCs, c.x, 0.0f, 0.5f, DevicePoint{}, 100, 100, 1);
        Parsed doc(WriteInkml(record, Circumstances()));
        const std::string trace = doc.One("/i:ink/i:trace");
        // The last field of the single point is CY. Cutting it off leaves CX as the last field.
        const std::string cx = trace.substr(0, trace.rfind(' '));
        EXPECT_EQ(cx.substr(cx.rfind(' ') + 1), c.text);
    }
}

TEST(Iso8601Utc, FormatsMillisecondsAndAZone) {
    // Month, day and time fields are zero-padded to two digits and milliseconds to three.
    EXPECT_EQ(Iso8601Utc(2026, 1, 2, 3, 4, 5, 6), "2026-01-02T03:04:05.006Z");
}

}  // namespace

namespace {

// On a canvas 1000 wide, 1e30 would put CX at 1e33. The written value is limited to
// 90000000000000, and the negative one to -90000000000000. A NaN x is written as 0, while its y of
// 0.5 still gives 500.
TEST(InkmlWriter, NumbersOutOfAnyCanvasAreLimitedNotUndefined) {
    PenRecord record;
    PadDescription pad;
    pad.family = "YZ";
    record.Begin(1, pad);
    record.Add(1, 1e30f, -1e30f, 0.5f, DevicePoint{}, 1000, 1000, 1);
    record.Add(1, std::nanf(""), 0.5f, 0.5f, DevicePoint{}, 1000, 1000, 1);
    // Default circumstances are enough here; only the trace text is searched.
    const std::string text = WriteInkml(record, EvidenceCircumstances());
    EXPECT_NE(text.find(" 90000000000000 -90000000000000, "), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 500</trace>"), std::string::npos);
}

}  // namespace
