// The pictures of an Office file with Windows' packaging API (opcservices).
#include <windows.h>
#include <msopc.h>
#include <shlwapi.h>

#include "verifier/office_package.h"
#include "verifier/win_text.h"

namespace sigverify {

// Loads the bytes into a memory stream, has the packaging API read them as a package, then
// enumerates every part and reads the content of each PNG part in full.
bool ReadPackagePictures(ByteView file, std::vector<PackagePicture>& pictures, std::string& error) {
    // SHCreateMemStream takes its length as a UINT, so larger files are refused before the cast
    // below.
    if (file.size > UINT_MAX) {
        error = "the document is too large";
        return false;
    }
    Com<IOpcFactory> factory;
    HRESULT hr = CoCreateInstance(__uuidof(OpcFactory), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IOpcFactory), reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr)) {
        error = "this system has no packaging API to read Office documents (" + StatusText(hr) + ")";
        return false;
    }
    Com<IStream> stream;
    stream.p = SHCreateMemStream(file.data, UINT(file.size));
    Com<IOpcPackage> package;
    if (!stream.p) {
        error = "out of memory";
        return false;
    }
    hr = factory->ReadPackageFromStream(stream.p, OPC_VALIDATE_ON_LOAD, package.out());
    // E_NOTIMPL is reported as a limit of the system; every other failure falls through to the
    // damaged-container message below.
    if (hr == E_NOTIMPL) {
        error = "this system's packaging API cannot read Office documents (" + StatusText(hr) + ")";
        return false;
    }
    Com<IOpcPartSet> parts;
    Com<IOpcPartEnumerator> each;
    // Each call stores its status in hr, so the message names the status of the first call that
    // failed.
    if (FAILED(hr) || FAILED(hr = package->GetPartSet(parts.out())) ||
        FAILED(hr = parts->GetEnumerator(each.out()))) {
        error = "the zip container is damaged: the packaging API answered " + StatusText(hr);
        return false;
    }
    size_t count = 0;
    BOOL more = FALSE;
    // The loop ends either on a failed MoveNext or when no part is left; the check after the loop
    // tells the two apart.
    while (SUCCEEDED(hr = each->MoveNext(&more)) && more) {
        // Every part is counted, PNG or not, so the limit applies to the whole package.
        if (++count > kPackagePartsMax) {
            error = "the zip container holds too many parts";
            return false;
        }
        Com<IOpcPart> part;
        Com<IOpcPartUri> uri;
        BSTR path = nullptr;
        if (FAILED(hr = each->GetCurrent(part.out())) || FAILED(hr = part->GetName(uri.out())) ||
            FAILED(hr = uri->GetPath(&path))) {
            error = "a part of the zip container cannot be read (" + StatusText(hr) + ")";
            return false;
        }
        // The path arrives as a BSTR; SysStringLen gives its length in wide characters for the
        // conversion, and it is freed right after.
        std::string name = Utf8FromWide(path, SysStringLen(path));
        SysFreeString(path);
        // A leading slash is dropped, so "/word/media/image1.png" becomes "word/media/image1.png",
        // the form the header describes.
        if (!name.empty() && name[0] == '/') name.erase(0, 1);
        if (!IsPngPart(name.data(), name.size())) continue;
        Com<IStream> content;
        if (FAILED(hr = part->GetContentStream(content.out()))) {
            error = "the picture " + name + " cannot be read (" + StatusText(hr) + ")";
            return false;
        }
        PackagePicture picture;
        picture.name = name;
        uint8_t buffer[64 * 1024];
        // The limit is checked against the bytes as they arrive, 64 KiB at a time, not against a
        // size given up front.
        for (;;) {
            ULONG n = 0;
            hr = content->Read(buffer, sizeof buffer, &n);
            if (FAILED(hr)) {
                error = "the picture " + name + " is damaged in the container (" + StatusText(hr) + ")";
                return false;
            }
            if (n == 0) break;
            if (picture.bytes.size() + n > kPackagePictureMax) {
                error = "the picture " + name + " is too large";
                return false;
            }
            picture.bytes.insert(picture.bytes.end(), buffer, buffer + n);
        }
        pictures.push_back(std::move(picture));
    }
    if (FAILED(hr)) {
        error = "the zip container is damaged: the packaging API answered " + StatusText(hr);
        return false;
    }
    return true;
}

}  // namespace sigverify
