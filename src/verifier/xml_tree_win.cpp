// The element tree with XmlLite (Windows): document type declarations prohibited, so no
// entity is declared and nothing is loaded from elsewhere. XmlLite has no import library in
// the toolchain, so CreateXmlReader is found in the system's xmllite.dll.
#include <windows.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <climits>

#include "verifier/win_text.h"
#include "verifier/xml_tree.h"

namespace sigverify {
namespace {


using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// The static lambda runs once, and its result is cached even when it is null, so a failed load is
// not retried. The DLL is loaded by its full system-directory path, not by a search. The module is
// never freed, so the function pointer stays valid.
CreateXmlReaderFn FindCreateXmlReader() {
    static CreateXmlReaderFn create = [] {
        wchar_t path[MAX_PATH];
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        // A result of 0 means failure. The MAX_PATH - 16 bound leaves room for the "\\xmllite.dll"
        // suffix and its terminator. A result larger than the buffer also fails this test.
        if (n == 0 || n > MAX_PATH - 16) return CreateXmlReaderFn(nullptr);
        lstrcatW(path, L"\\xmllite.dll");
        HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        return module ? reinterpret_cast<CreateXmlReaderFn>(GetProcAddress(module, "CreateXmlReader"))
                      : CreateXmlReaderFn(nullptr);
    }();
    return create;
}


}  // namespace

bool ParseXml(std::string_view text, const XmlLimits& limits, XmlElement& root, std::string& error) {
    CreateXmlReaderFn create = FindCreateXmlReader();
    if (!create) {
        error = "XmlLite is not available on this system";
        return false;
    }
    // SHCreateMemStream takes its size as a UINT, so longer text cannot be passed to it.
    if (text.size() > UINT_MAX) {
        error = "the XML text is too large";
        return false;
    }
    Com<IStream> stream;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), UINT(text.size()));
    Com<IXmlReader> reader;
    if (!stream.p || FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.p), nullptr))) {
        error = "the XML parser could not start";
        return false;
    }
    // With DTDs prohibited, a DOCTYPE makes Read fail with WC_E_DTDPROHIBITED, which is reported
    // below.
    reader.p->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    // XmlLite's own depth limit backs up the explicit open.size() check made when each element
    // starts.
    reader.p->SetProperty(XmlReaderProperty_MaxElementDepth, LONG_PTR(limits.maxDepth));
    reader.p->SetProperty(XmlReaderProperty_MaxEntityExpansion, 0);
    reader.p->SetProperty(XmlReaderProperty_XmlResolver, 0);
    if (FAILED(reader.p->SetInput(stream.p))) {
        error = "the XML parser could not start";
        return false;
    }

    // open holds the unfinished elements, outermost first. close pops the innermost one and
    // appends it to its parent, or makes it the root once the stack is empty.
    std::vector<XmlElement> open;
    bool haveRoot = false;
    size_t elements = 0;
    auto close = [&] {
        XmlElement done = std::move(open.back());
        open.pop_back();
        if (open.empty()) {
            root = std::move(done);
            haveRoot = true;
        } else {
            open.back().children.push_back(std::move(done));
        }
    };
    auto utf8 = [](const wchar_t* w, UINT n) { return Utf8FromWide(w, n); };

    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader.p->Read(&type)) == S_OK) {
        const wchar_t* s = nullptr;
        UINT n = 0;
        switch (type) {
            case XmlNodeType_Element: {
                // The check runs before the push, so with maxDepth 32 at most 32 elements can be
                // open at once; a 33rd nested element fails.
                if (open.size() >= limits.maxDepth) {
                    error = "elements nested too deeply";
                    return false;
                }
                if (++elements > limits.maxElements) {
                    error = "too many elements";
                    return false;
                }
                XmlElement e;
                reader.p->GetLocalName(&s, &n);
                e.local = utf8(s, n);
                reader.p->GetNamespaceUri(&s, &n);
                e.ns = utf8(s, n);
                // This is read while the reader is still on the element node, before the attribute
                // loop moves it.
                const bool empty = reader.p->IsEmptyElement() != FALSE;
                for (HRESULT a = reader.p->MoveToFirstAttribute(); a == S_OK;
                     a = reader.p->MoveToNextAttribute()) {
                    XmlAttribute attribute;
                    reader.p->GetNamespaceUri(&s, &n);
                    attribute.ns = utf8(s, n);
                    // Namespace declarations are not kept and do not count toward maxAttributes.
                    // Namespaces are resolved into the ns fields instead.
                    if (attribute.ns == "http://www.w3.org/2000/xmlns/") continue;  // declarations
                    reader.p->GetLocalName(&s, &n);
                    attribute.local = utf8(s, n);
                    reader.p->GetValue(&s, &n);
                    attribute.value = utf8(s, n);
                    // The limit is checked before the push, so exactly maxAttributes attributes
                    // are accepted and one more fails.
                    if (e.attributes.size() >= limits.maxAttributes) {
                        error = "too many attributes on one element";
                        return false;
                    }
                    e.attributes.push_back(std::move(attribute));
                }
                open.push_back(std::move(e));
                // A self-closing element produces no EndElement node, so it is closed at once
                // here.
                if (empty) close();
                break;
            }
            case XmlNodeType_EndElement:
                if (!open.empty()) close();
                break;
            case XmlNodeType_Text:
            case XmlNodeType_CDATA:
            // Whitespace between child elements is kept too, so text holds all direct character
            // data, not just the significant text.
            case XmlNodeType_Whitespace:
                if (!open.empty() && SUCCEEDED(reader.p->GetValue(&s, &n)))
                    open.back().text += utf8(s, n);
                break;
            case XmlNodeType_DocumentType:
                error = "a document type declaration is not allowed";
                return false;
            default:
                break;
        }
    }
    // Read returns S_FALSE at the normal end of input; any failure code means the text was
    // rejected.
    if (FAILED(hr)) {
        if (hr == HRESULT(WC_E_DTDPROHIBITED)) {
            error = "a document type declaration is not allowed";
        } else {
            UINT line = 0;
            reader.p->GetLineNumber(&line);
            error = "line " + std::to_string(line) + ": XmlLite error " + StatusText(hr);
        }
        return false;
    }
    // Reached when no element was ever completed, so there is no root.
    if (!haveRoot) {
        error = "not well-formed XML";
        return false;
    }
    return true;
}

}  // namespace sigverify
