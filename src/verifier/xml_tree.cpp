/*
 * Lookups on the parsed tree scan attributes or children in document order and return a pointer to
 * the first entry whose namespace URI and local name both match, or null. The one-argument
 * Attribute passes an empty namespace, so it finds only attributes without one. Returned pointers
 * stay valid only while the element's vectors are not changed.
 */
#include "verifier/xml_tree.h"

namespace sigverify {

const std::string* XmlElement::Attribute(std::string_view name) const {
    return Attribute(std::string_view(), name);
}

const std::string* XmlElement::Attribute(std::string_view nsUri, std::string_view name) const {
    for (const XmlAttribute& a : attributes)
        if (a.local == name && a.ns == nsUri) return &a.value;
    return nullptr;
}

const XmlElement* XmlElement::Child(std::string_view nsUri, std::string_view name) const {
    for (const XmlElement& c : children)
        if (c.local == name && c.ns == nsUri) return &c;
    return nullptr;
}

}  // namespace sigverify
