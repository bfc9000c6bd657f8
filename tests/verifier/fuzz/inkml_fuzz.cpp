// libFuzzer target: decrypted payload text through the XML parser (no DTD, bounded), the
// InkML reader, the figures and the rendering.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "verifier/ink_rendering.h"
#include "verifier/inkml_record.h"
#include "verifier/xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sigverify;
    XmlElement root;
    std::string error;
    if (!ParseXml(std::string_view(reinterpret_cast<const char*>(data), size), XmlLimits(), root, error))
        return 0;
    InkRecord record;
    if (!ReadInkml(root, record, error)) return 0;
    FiguresOf(record);
    SvgOf(DrawingOf(record));
    return 0;
}
