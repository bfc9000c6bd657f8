/*
 * Collects the bytes of each inserted picture file and writes them, with a minimal main document
 * part, as an Office Open XML package through the Windows packaging API. KeepInsertedPicture
 * appends a file's bytes to a shared list in insertion order. SaveDocx rebuilds the whole package
 * from that list on every call, so the N-th kept picture becomes word/media/imageN.png, with one
 * "picture N" paragraph and one image relationship rIdImageN. Write builds the package in memory
 * and creates the output file only at the end, and SaveDocx logs the path, picture count and
 * result.
 */
#include "docx_package.h"

#include <windows.h>
#include <msopc.h>
#include <shlwapi.h>

#include <cstdio>

#include "object_model.h"

namespace standin {
namespace {

// Bytes of each kept picture in insertion order; entry i is written as image(i+1). Entries are
// only ever appended.
std::vector<std::vector<char>> g_pictures;

// Holds one COM interface pointer and releases it when the holder leaves scope, so every early
// return in AddPart and Write releases what was created so far. out() hands over the slot without
// releasing what it holds, so it is used only while p is empty.
template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// Reads the file in 64 KiB pieces into bytes, replacing what bytes held. Read and write sharing
// lets a file still open in its writer be read. It answers false only when the file cannot be
// opened.
bool ReadWhole(const std::wstring& path, std::vector<char>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD n = 0;
    bytes.clear();
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n) bytes.insert(bytes.end(), buffer, buffer + n);
    CloseHandle(f);
    return true;
}

// Creates a part at the given name with normal compression and writes data into its content
// stream.
HRESULT AddPart(IOpcFactory* factory, IOpcPartSet* parts, const wchar_t* name, const wchar_t* type,
                const void* data, size_t size, IOpcPart** created) {
    Com<IOpcPartUri> uri;
    HRESULT hr = factory->CreatePartUri(name, uri.out());
    if (FAILED(hr)) return hr;
    Com<IOpcPart> part;
    hr = parts->CreatePart(uri.p, type, OPC_COMPRESSION_NORMAL, part.out());
    if (FAILED(hr)) return hr;
    Com<IStream> content;
    hr = part->GetContentStream(content.out());
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = content->Write(data, ULONG(size), &written);
    if (FAILED(hr)) return hr;
    // Moves the part's reference to the caller and nulls part.p, so the holder's destructor does
    // not release it.
    if (created) {
        *created = part.p;
        part.p = nullptr;
    }
    return S_OK;
}

// The target is parsed as a URI that may be relative, and the mode is always internal. The
// returned relationship object is released at once; only the set's entry is needed.
HRESULT AddRelationship(IOpcRelationshipSet* set, const wchar_t* type, const wchar_t* target,
                        const wchar_t* id) {
    Com<IUri> uri;
    HRESULT hr = CreateUri(target, Uri_CREATE_ALLOW_RELATIVE, 0, uri.out());
    if (FAILED(hr)) return hr;
    Com<IOpcRelationship> relationship;
    return set->CreateRelationship(id, type, uri.p, OPC_URI_TARGET_MODE_INTERNAL, relationship.out());
}

HRESULT Write(const std::wstring& docxPath) {
    Com<IOpcFactory> factory;
    HRESULT hr = CoCreateInstance(__uuidof(OpcFactory), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IOpcFactory), reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr)) return hr;
    Com<IOpcPackage> package;
    Com<IOpcPartSet> parts;
    if (FAILED(hr = factory->CreatePackage(package.out())) || FAILED(hr = package->GetPartSet(parts.out())))
        return hr;
    // One paragraph per kept picture, numbered from 1; two pictures give "picture 1" and "picture
    // 2". The paragraphs do not reference the images.
    std::string body;
    for (size_t i = 0; i < g_pictures.size(); ++i)
        body += "<w:p><w:r><w:t>picture " + std::to_string(i + 1) + "</w:t></w:r></w:p>";
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>" + body + "</w:body></w:document>";
    Com<IOpcPart> main;
    hr = AddPart(factory.p, parts.p, L"/word/document.xml",
                 L"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                 document.data(), document.size(), main.out());
    if (FAILED(hr)) return hr;
    Com<IOpcRelationshipSet> rootRelationships;
    // The package-level relationship rId1 marks /word/document.xml as the main document, which is
    // how readers find the main part.
    if (FAILED(hr = package->GetRelationshipSet(rootRelationships.out())) ||
        FAILED(hr = AddRelationship(rootRelationships.p,
                                    L"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                                    L"/word/document.xml", L"rId1")))
        return hr;
    Com<IOpcRelationshipSet> documentRelationships;
    if (FAILED(hr = main->GetRelationshipSet(documentRelationships.out()))) return hr;
    // For picture i (from 0), the part is /word/media/image{i+1}.png, related from the document
    // part by the relative target media/image{i+1}.png with id rIdImage{i+1}. For example, i = 0
    // gives image1.png and rIdImage1. Each part is typed image/png whatever its bytes are.
    for (size_t i = 0; i < g_pictures.size(); ++i) {
        const std::wstring n = std::to_wstring(i + 1);
        const std::wstring name = L"/word/media/image" + n + L".png";
        hr = AddPart(factory.p, parts.p, name.c_str(), L"image/png", g_pictures[i].data(),
                     g_pictures[i].size(), nullptr);
        if (FAILED(hr)) return hr;
        hr = AddRelationship(documentRelationships.p,
                             L"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
                             (L"media/image" + n + L".png").c_str(), (L"rIdImage" + n).c_str());
        if (FAILED(hr)) return hr;
    }
    Com<IStream> file;
    // STGM_CREATE replaces an existing file. The file is opened only after the package is fully
    // built, so an earlier failure leaves any previous file untouched.
    hr = SHCreateStreamOnFileEx(docxPath.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE,
                                FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, file.out());
    if (FAILED(hr)) return hr;
    return factory->WritePackageToStream(package.p, OPC_WRITE_FORCE_ZIP32, file.p);
}

}  // namespace

// Copies the bytes at call time, so later changes to the file do not change the kept copy. A file
// that cannot be opened is skipped, and the pictures after it then take its number.
void KeepInsertedPicture(const std::wstring& picturePath) {
    std::vector<char> bytes;
    if (ReadWhole(picturePath, bytes)) g_pictures.push_back(std::move(bytes));
}

// Logs one line whatever the outcome, with the HRESULT in hex; a success with two pictures logs
// "pictures=2 hr=0x00000000".
bool SaveDocx(const std::wstring& docxPath) {
    const HRESULT hr = Write(docxPath);
    wchar_t line[600];
    swprintf(line, 600, L"state saved \"%ls\" pictures=%u hr=0x%08lX", docxPath.c_str(),
             unsigned(g_pictures.size()), static_cast<unsigned long>(hr));
    Log::Line(line);
    return SUCCEEDED(hr);
}

}  // namespace standin
