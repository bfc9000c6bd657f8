// libFuzzer target over the outside texts the evidence record carries (a document window's
// title as UTF-16, a pad's model and serial as bytes) and the samples' numbers: whatever they
// hold, the InkML document must be well-formed XML that a real parser reads, and each text
// must read back as a valid UTF-8 string. Input: two length bytes, a UTF-16 title, a model, a
// serial, then samples of 16 bytes (x, y, pressure as float32, arrival as int32).
#include <libxml/parser.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "signing/evidence/inkml_writer.h"
#include "signing/evidence/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t titleUnits = data[0];
    size_t textBytes = data[1];
    data += 2, size -= 2;
    titleUnits = std::min(titleUnits, size / 2);
    std::u16string title(titleUnits, u'\0');
    for (size_t i = 0; i < titleUnits; ++i) title[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    data += 2 * titleUnits, size -= 2 * titleUnits;
    textBytes = std::min(textBytes, size);
    const std::string model(reinterpret_cast<const char*>(data), textBytes / 2);
    const std::string serial(reinterpret_cast<const char*>(data) + textBytes / 2, textBytes - textBytes / 2);
    data += textBytes, size -= textBytes;

    PadDescription pad;
    pad.family = "YZ";
    pad.model = model;
    pad.serial = serial;
    PenRecord record(64);
    record.Begin(1, pad);
    for (; size >= 16; data += 16, size -= 16) {
        float x, y, p;
        int32_t at;
        std::memcpy(&x, data, 4);
        std::memcpy(&y, data + 4, 4);
        std::memcpy(&p, data + 8, 4);
        std::memcpy(&at, data + 12, 4);
        record.Add(1, x, y, p, DevicePoint{}, 1000, 500, at);
    }
    EvidenceCircumstances c;
    c.documentTitle = Utf16ToUtf8(title);
    c.application = model;
    const std::string inkml = WriteInkml(record, c);
    xmlDocPtr doc = xmlReadMemory(inkml.data(), static_cast<int>(inkml.size()), "fuzz.inkml",
                                  "UTF-8", XML_PARSE_NONET);
    if (!doc) abort();  // the writer made something no XML parser reads
    xmlFreeDoc(doc);
    return 0;
}
