/*
 * Implements the IDispatch objects of an Office-like object model, plus the process-wide Config
 * parsed from command-line words, the call log and the helpers that fill results. Each Object
 * subclass answers calls by dispatch id alone. Invoke formats the call, applies the busy or
 * failCall faults from Settings(), and otherwise hands a Call to the subclass's Member. That
 * Member is expected to validate with Expect and answer with one of the Return helpers or Raise.
 * Every call, refused or not, ends as one UTF-8 line in the log opened by Log::Open.
 */
#include "object_model.h"

#include <oleauto.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

namespace standin {

namespace {

// Process-wide settings, replaced by SetSettings and read through Settings(); Invoke consults it
// on every call.
Config g_config;
// Stays null until Log::Open succeeds, and Log::Line writes nothing while it is null.
FILE* g_log = nullptr;

// Renders one argument for the log line; each case prefixes its type so that, for example, a
// 4-byte integer 3 and the text "3" log differently, as i4:3 and "3".
std::wstring Describe(const VARIANT& v) {
    wchar_t buffer[64];
    switch (v.vt) {
    case VT_EMPTY:
        return L"empty";
    case VT_NULL:
        return L"null";
    case VT_BSTR:
        // The length comes from SysStringLen rather than a terminator, so embedded null characters
        // stay in the logged text.
        return L"\"" + std::wstring(v.bstrVal ? v.bstrVal : L"", v.bstrVal ? SysStringLen(v.bstrVal) : 0) + L"\"";
    case VT_I4:
        swprintf(buffer, 64, L"i4:%ld", static_cast<long>(v.lVal));
        return buffer;
    case VT_I2:
        swprintf(buffer, 64, L"i2:%d", v.iVal);
        return buffer;
    case VT_R4:
        swprintf(buffer, 64, L"r4:%.9g", v.fltVal);
        return buffer;
    case VT_R8:
        swprintf(buffer, 64, L"r8:%.17g", v.dblVal);
        return buffer;
    case VT_BOOL:
        // The raw VARIANT_BOOL is printed, so true logs as bool:-1 and false as bool:0.
        swprintf(buffer, 64, L"bool:%d", v.boolVal);
        return buffer;
    case VT_ERROR:
        // DISP_E_PARAMNOTFOUND is how an omitted optional argument arrives, so it is logged as
        // missing rather than as an error.
        return v.scode == DISP_E_PARAMNOTFOUND ? L"missing" : L"error";
    case VT_DISPATCH:
        return v.pdispVal ? L"dispatch" : L"dispatch:null";
    case VT_BYREF | VT_VARIANT:
        // Follows the reference and describes the inner variant, so a reference to an i4 of 7 logs
        // as &i4:7.
        return v.pvarVal ? L"&" + Describe(*v.pvarVal) : L"&null";
    case VT_BYREF | VT_BOOL:
        swprintf(buffer, 64, L"&bool:%d", v.pboolVal ? *v.pboolVal : 0);
        return buffer;
    default:
        swprintf(buffer, 64, L"vt:%u", static_cast<unsigned>(v.vt));
        return buffer;
    }
}

const wchar_t* KindText(WORD flags) {
    // Put wins over every other bit. A call flagged both GET and METHOD logs as call, and only a
    // pure property get logs as get.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return L"put";
    if ((flags & DISPATCH_PROPERTYGET) && !(flags & DISPATCH_METHOD)) return L"get";
    if (flags & DISPATCH_METHOD) return L"call";
    return L"?";
}

// A by-reference argument, directly or through a variant, of the given base type.
bool ByRefOf(const VARIANT& v, VARTYPE base) {
    if (v.vt == (VT_BYREF | base)) return true;
    // Through a by-reference variant, the inner variant must hold exactly the base type, for
    // example VT_BOOL for a VT_BYREF|VT_BOOL request.
    return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal && v.pvarVal->vt == base;
}

bool ParseRange(const std::wstring& text, long* firstRow, long* firstColumn, long* lastRow,
                long* lastColumn);

// Letters form a bijective base-26 column, then a decimal row follows, so "AB12" gives column
// 1*26+2 = 28 and row 12. Text with no letters, no digits after them, or a row below 1 fails and
// leaves both outputs untouched.
bool ParseCell(const std::wstring& text, long* row, long* column) {
    size_t i = 0;
    long c = 0;
    while (i < text.size() && iswalpha(text[i])) c = c * 26 + (towupper(text[i++]) - L'A' + 1);
    if (c == 0 || i == text.size()) return false;
    long r = wcstol(text.c_str() + i, nullptr, 10);
    if (r <= 0) return false;
    *row = r;
    *column = c;
    return true;
}

bool ParseRange(const std::wstring& text, long* firstRow, long* firstColumn, long* lastRow,
                long* lastColumn) {
    // Both ends must parse; "B2:D4" gives rows 2 to 4 and columns 2 to 4, and the ends are not
    // reordered.
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos) return false;
    return ParseCell(text.substr(0, colon), firstRow, firstColumn) &&
           ParseCell(text.substr(colon + 1), lastRow, lastColumn);
}

// "a-b" or "a"
void ParseSpan(const std::wstring& text, long* first, long* last) {
    // wcstol leaves end on the first unparsed character, so "3-5" gives 3 and 5, while "7" gives 7
    // for both.
    wchar_t* end = nullptr;
    *first = wcstol(text.c_str(), &end, 10);
    *last = (end && *end == L'-') ? wcstol(end + 1, nullptr, 10) : *first;
}

}  // namespace

const Config& Settings() { return g_config; }
void SetSettings(const Config& config) { g_config = config; }

// Reads words of the form key=value from argv[1] on; a word without '=' gets an empty value, which
// the flag keys ignore. Later words overwrite earlier ones, except merge, which appends. The
// function returns false on any unknown key and on a malformed at, active or merge; the other
// numeric keys take whatever the conversion yields.
bool ParseConfig(int argc, wchar_t** argv, Config& c) {
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        size_t eq = a.find(L'=');
        std::wstring key = a.substr(0, eq);
        std::wstring value = eq == std::wstring::npos ? L"" : a.substr(eq + 1);
        if (key == L"app") c.app = value;
        else if (key == L"title") c.title = value;
        else if (key == L"log") c.logPath = value;
        else if (key == L"save") c.savePath = value;
        else if (key == L"at") {
            if (swscanf(value.c_str(), L"%d,%d", &c.left, &c.top) != 2) return false;
        }
        else if (key == L"font") c.fontSize = static_cast<float>(_wtof(value.c_str()));
        else if (key == L"nofont") c.noFont = true;
        else if (key == L"norange") c.noRange = true;
        else if (key == L"panes") c.documentWindows = _wtoi(value.c_str());
        else if (key == L"selection") c.selectionType = _wtoi(value.c_str());
        else if (key == L"box") swscanf(value.c_str(), L"%f,%f,%f,%f", &c.box[0], &c.box[1], &c.box[2], &c.box[3]);
        else if (key == L"nodocwindow") c.noDocumentWindow = true;
        else if (key == L"active") {
            if (!ParseCell(value, &c.activeRow, &c.activeColumn)) return false;
        } else if (key == L"merge") {
            long r1, c1, r2, c2;
            if (!ParseRange(value, &r1, &c1, &r2, &c2)) return false;
            // Stored as RECT{left=column, top=row, right=column, bottom=row}, so "B2:D4" becomes
            // {2,2,4,4}.
            c.merges.push_back(RECT{c1, r1, c2, r2});
        } else if (key == L"colwidth") c.columnWidth = _wtof(value.c_str());
        else if (key == L"rowheight") c.rowHeight = _wtof(value.c_str());
        else if (key == L"col" || key == L"row") {
            // col=3-5:60  row=2:30
            size_t colon = value.find(L':');
            long first, last;
            ParseSpan(value.substr(0, colon), &first, &last);
            double size = _wtof(value.c_str() + colon + 1);
            // "col=3-5:60" sets columnWidths[3], [4] and [5] to 60, while "row=2:30" sets only
            // rowHeights[2].
            for (long n = first; n <= last; ++n) (key == L"col" ? c.columnWidths : c.rowHeights)[n] = size;
        } else if (key == L"rowsvary") {
            // Alternating heights, so that no two neighbouring rows agree.
            long first, last;
            ParseSpan(value, &first, &last);
            // Odd rows get 15.0 and even rows 16.5, so "rowsvary=2-4" gives 16.5, 15.0 and 16.5.
            for (long n = first; n <= last; ++n) c.rowHeights[n] = (n % 2) ? 15.0 : 16.5;
        } else if (key == L"hide") {
            long first, last;
            ParseSpan(value, &first, &last);
            for (long n = first; n <= last; ++n) c.hiddenRows.insert(n);
        } else if (key == L"misplace") swscanf(value.c_str(), L"%lf,%lf", &c.misplaceX, &c.misplaceY);
        else if (key == L"misplace-always") c.misplaceAlways = true;
        else if (key == L"nonnumeric") c.nonNumeric = true;
        else if (key == L"mergecells-empty") c.mergeCellsEmpty = true;
        else if (key == L"fail") c.failCall = value;
        else if (key == L"failtext") c.failText = value;
        else if (key == L"busy") c.busy = true;
        else return false;
    }
    return true;
}

void Log::Open(const std::wstring& path) {
    // The file is opened for appending in binary mode, so each run adds to the end and the UTF-8
    // bytes are written without newline translation.
    if (!path.empty()) g_log = _wfopen(path.c_str(), L"ab");
}

void Log::Line(const std::wstring& text) {
    if (!g_log) return;
    std::wstring line = text + L"\n";
    // The first call only measures the UTF-8 size and the second fills a buffer of exactly that
    // size. The input length is passed explicitly, so no terminator is written.
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], n,
                        nullptr, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), g_log);
    // The log is flushed after every line, so everything logged so far is on disk even if the
    // process ends without closing the file.
    fflush(g_log);
}

UINT Call::Count() const {
    // Named arguments are excluded; for a property put the one named argument is the value itself,
    // so Count is 0 for a plain put. Without params, Count is 0.
    return params ? params->cArgs - params->cNamedArgs : 0;
}

const VARIANT& Call::Arg(UINT i) const {
    // Positional arguments follow the named ones, right to left.
    return params->rgvarg[params->cArgs - 1 - i];
}

// With the usual single named argument, rgvarg[0] holds the value being put, after the positional
// arguments.
const VARIANT& Call::PutValue() const { return params->rgvarg[0]; }

STDMETHODIMP Object::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // Only IUnknown and IDispatch are offered, and a successful query adds a reference for the
    // caller.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// refs_ starts at 1, so the creator already holds one reference, and the object deletes itself
// when the count returns to 0.
STDMETHODIMP_(ULONG) Object::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) Object::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// The objects publish no type information, so callers cannot discover members.
STDMETHODIMP Object::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

STDMETHODIMP Object::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

// Every name lookup fails, so members can only be reached by invoking known dispatch ids.
STDMETHODIMP Object::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP Object::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    // The log line is built before the member runs, in the form name kind id(args, =value). A put
    // to id 5 with value 3 and no positional arguments logs as name put 5(=i4:3).
    Call call{id, flags, params, result, exception};
    std::wstring line = name_ + L" " + KindText(flags) + L" " + std::to_wstring(id) + L"(";
    for (UINT i = 0; params && i < call.Count(); ++i) {
        if (i) line += L", ";
        line += Describe(call.Arg(i));
    }
    // More arguments than positional ones means a put value is present, and it is logged after
    // them behind an equals sign.
    if ((flags & DISPATCH_PROPERTYPUT) && params && params->cArgs > call.Count()) {
        line += call.Count() ? L", " : L"";
        line += L"=" + Describe(call.PutValue());
    }
    line += L")";

    HRESULT hr;
    const Config& config = Settings();
    // result is cleared before the member runs, so members that return nothing leave VT_EMPTY.
    if (result) VariantInit(result);
    // busy outranks failCall, and both are checked before the member is run at all.
    if (config.busy) {
        hr = RPC_E_CALL_REJECTED;
    } else if (!config.failCall.empty() && config.failCall == name_ + L"." + std::to_wstring(id)) {
        hr = Raise(call, config.failText, 0x800A03EC);
    } else {
        hr = Member(call);
    }
    // Only a result other than S_OK appends its code, as " -> 0x" and eight hex digits, so the
    // line also shows refusals.
    if (hr != S_OK) {
        wchar_t code[32];
        swprintf(code, 32, L" -> 0x%08lX", static_cast<unsigned long>(hr));
        line += code;
    }
    Log::Line(line);
    return hr;
}

// A call flagged GET|METHOD passes both the Get and the Method check, since only the wanted bit is
// tested.
HRESULT Object::Expect(const Call& call, Kind kind, std::initializer_list<VARTYPE> types) {
    WORD wanted = kind == Kind::Get ? DISPATCH_PROPERTYGET
                  : kind == Kind::Put ? DISPATCH_PROPERTYPUT
                                      : DISPATCH_METHOD;
    if (!(call.flags & wanted)) return DISP_E_MEMBERNOTFOUND;
    // A put must arrive as exactly one argument, named DISPID_PROPERTYPUT, and only the first
    // listed type is compared. Put callers must therefore list at least one type.
    if (kind == Kind::Put) {
        if (!call.params || call.params->cNamedArgs != 1 ||
            call.params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT || call.params->cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        VARTYPE want = *types.begin();
        if (call.PutValue().vt != want) return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    // The positional count must equal the number of listed types exactly, so an extra or omitted
    // trailing argument is refused before any type is examined.
    if (call.Count() != types.size()) return DISP_E_BADPARAMCOUNT;
    UINT i = 0;
    for (VARTYPE want : types) {
        const VARIANT& v = call.Arg(i++);
        bool ok;
        if (want == VT_VARIANT)
            ok = true;
        else if (want & VT_BYREF)
            ok = ByRefOf(v, want & ~VT_BYREF);
        else if (want == VT_ERROR)
            ok = v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
        else
            ok = v.vt == want;
        if (!ok) return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT Object::Raise(const Call& call, const std::wstring& description, HRESULT code) {
    // Without an EXCEPINFO to fill, the code itself is returned. Otherwise the record is filled
    // with code as its scode, and DISP_E_EXCEPTION is returned.
    if (!call.exception) return code;
    EXCEPINFO& e = *call.exception;
    // The record is zeroed first, so fields not set here reach the caller empty. The two allocated
    // strings are handed over with the record.
    e = EXCEPINFO();
    e.bstrSource = SysAllocString(L"Office stand-in");
    e.bstrDescription = SysAllocString(description.c_str());
    e.scode = code;
    return DISP_E_EXCEPTION;
}

// The object's reference passes to the result. When the caller asked for no result, that reference
// is released instead, so the object is not kept alive.
HRESULT ReturnObject(const Call& call, Object* object) {
    if (!call.result) {
        if (object) object->Release();
        return S_OK;
    }
    call.result->vt = VT_DISPATCH;
    call.result->pdispVal = object;
    return S_OK;
}

HRESULT ReturnFloat(const Call& call, float value) {
    if (call.result) {
        call.result->vt = VT_R4;
        call.result->fltVal = value;
    }
    return S_OK;
}

HRESULT ReturnDouble(const Call& call, double value) {
    if (call.result) {
        call.result->vt = VT_R8;
        call.result->dblVal = value;
    }
    return S_OK;
}

HRESULT ReturnInt(const Call& call, int32_t value) {
    if (call.result) {
        call.result->vt = VT_I4;
        call.result->lVal = value;
    }
    return S_OK;
}

HRESULT ReturnBool(const Call& call, bool value) {
    if (call.result) {
        call.result->vt = VT_BOOL;
        call.result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT ReturnNull(const Call& call) {
    if (call.result) call.result->vt = VT_NULL;
    return S_OK;
}

HRESULT ReturnText(const Call& call, const std::wstring& text) {
    if (call.result) {
        call.result->vt = VT_BSTR;
        // The text is copied into a newly allocated BSTR that travels in the result.
        call.result->bstrVal = SysAllocString(text.c_str());
    }
    return S_OK;
}

}  // namespace standin
