// A small element tree read from XML text by a well-kept parser (libxml2 on Linux, XmlLite on
// Windows), for documents that are outside input: no DTD of any kind (so no entities beyond
// the five predefined ones and character references), nothing loaded from elsewhere, bounded
// depth and element count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sigverify {

struct XmlAttribute {
    std::string ns;     // namespace URI, empty when none
    std::string local;  // local name
    std::string value;
};

struct XmlElement {
    std::string ns;
    std::string local;
    std::vector<XmlAttribute> attributes;
    std::vector<XmlElement> children;
    std::string text;  // the character data directly inside, concatenated

    // The first attribute with this local name and no namespace, or null.
    const std::string* Attribute(std::string_view name) const;
    const std::string* Attribute(std::string_view nsUri, std::string_view name) const;
    // The first child element of this namespace and local name, or null.
    const XmlElement* Child(std::string_view nsUri, std::string_view name) const;
};

struct XmlLimits {
    size_t maxDepth = 32;
    size_t maxElements = 100000;
    size_t maxAttributes = 64;  // per element
};

constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Parses UTF-8 XML text into root; false with the parser's reason when the text is not
// well-formed, holds a document type declaration, or exceeds the limits.
bool ParseXml(std::string_view text, const XmlLimits& limits, XmlElement& root, std::string& error);

}  // namespace sigverify
