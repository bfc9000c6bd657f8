// The element tree with libxml2's SAX2 interface (Linux). Any document type declaration stops
// the parser at once, before its internal subset is read, so no entity is ever declared and
// nothing is loaded from a file or the network; the five predefined entities and character
// references are the only ones left, and they are replaced in text and attribute values.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "verifier/xml_tree.h"

namespace sigverify {
namespace {

struct TreeBuilder {
    const XmlLimits* limits = nullptr;
    xmlParserCtxtPtr ctxt = nullptr;
    std::vector<XmlElement> open;  // the elements not yet ended, outermost first
    XmlElement root;
    bool haveRoot = false;
    size_t elements = 0;
    std::string error;

    void Stop(std::string why) {
        if (error.empty()) error = std::move(why);
        xmlStopParser(ctxt);
    }
};

std::string Text(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

void OnStart(void* user, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int,
             const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto* b = static_cast<TreeBuilder*>(user);
    if (!b->error.empty()) return;
    if (b->open.size() >= b->limits->maxDepth) return b->Stop("elements nested too deeply");
    if (++b->elements > b->limits->maxElements) return b->Stop("too many elements");
    if (size_t(attributeCount) > b->limits->maxAttributes)
        return b->Stop("too many attributes on one element");
    XmlElement e;
    e.local = Text(localname);
    e.ns = Text(uri);
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;  // localname, prefix, URI, value, end
        XmlAttribute attribute;
        attribute.local = Text(a[0]);
        attribute.ns = Text(a[2]);
        attribute.value.assign(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
        e.attributes.push_back(std::move(attribute));
    }
    b->open.push_back(std::move(e));
}

void OnEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* b = static_cast<TreeBuilder*>(user);
    if (!b->error.empty() || b->open.empty()) return;
    XmlElement done = std::move(b->open.back());
    b->open.pop_back();
    if (b->open.empty()) {
        b->root = std::move(done);
        b->haveRoot = true;
    } else {
        b->open.back().children.push_back(std::move(done));
    }
}

void OnCharacters(void* user, const xmlChar* text, int length) {
    auto* b = static_cast<TreeBuilder*>(user);
    if (!b->error.empty() || b->open.empty() || length <= 0) return;
    b->open.back().text.append(reinterpret_cast<const char*>(text), size_t(length));
}

void OnDocumentType(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<TreeBuilder*>(user)->Stop("a document type declaration is not allowed");
}

void OnEntityDeclaration(void* user, const xmlChar*, int, const xmlChar*, const xmlChar*,
                         xmlChar*) {
    static_cast<TreeBuilder*>(user)->Stop("an entity declaration is not allowed");
}

xmlEntityPtr OnGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

void OnError(void* user, xmlErrorPtr e) {
    auto* b = static_cast<TreeBuilder*>(user);
    if (!b->error.empty() || !e || e->level < XML_ERR_ERROR) return;
    std::string message = e->message ? e->message : "not well-formed";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    b->error = "line " + std::to_string(e->line) + ": " + message;
}

}  // namespace

bool ParseXml(std::string_view text, const XmlLimits& limits, XmlElement& root,
              std::string& error) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    if (text.size() > INT_MAX) {
        error = "the XML text is too large";
        return false;
    }
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStart;
    sax.endElementNs = OnEnd;
    sax.characters = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.internalSubset = OnDocumentType;
    sax.externalSubset = OnDocumentType;
    sax.entityDecl = OnEntityDeclaration;
    sax.getEntity = OnGetEntity;
    sax.serror = OnError;

    TreeBuilder builder;
    builder.limits = &limits;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), int(text.size()));
    if (!ctxt) {
        error = "the XML parser could not start";
        return false;
    }
    builder.ctxt = ctxt;
    // No network, no DTD loading or validation, no default attributes from a DTD; predefined
    // entities replaced (no others can exist). Without XML_PARSE_HUGE the parser's own limits
    // on names and text nodes stay in force.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOCDATA);
    xmlSAXHandlerPtr own = ctxt->sax;
    ctxt->sax = &sax;
    ctxt->userData = &builder;
    xmlParseDocument(ctxt);
    const bool wellFormed = ctxt->wellFormed != 0;
    // The parser may have started a document of its own (a declaration read after an error
    // disabled the handlers); it is the caller's to free.
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    ctxt->sax = own;
    xmlFreeParserCtxt(ctxt);

    if (!builder.error.empty() || !wellFormed || !builder.haveRoot) {
        error = builder.error.empty() ? "not well-formed XML" : builder.error;
        return false;
    }
    root = std::move(builder.root);
    return true;
}

}  // namespace sigverify
