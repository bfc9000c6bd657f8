/*
 * Wraps one IDispatch pointer so that members can be called by dispatch id. DispArg builds each
 * argument as an owned VARIANT. CDispatchDriver::Invoke packs the arguments into DISPPARAMS in
 * reverse order, calls the server and converts the answer to the requested C++ type. Every failure
 * leaves as an AutomationError thrown through Raise. The typed shorthands all route through
 * Invoke, and the ones that return objects wrap the new reference in a driver that releases it.
 */
#include "office/automation.h"

#include <oleauto.h>

#include <utility>
#include <vector>

namespace {

// Asks the system for the code's message and strips trailing line breaks and spaces. When no
// message exists, it falls back to a text carrying the code as eight hex digits, so the result is
// never empty.
std::wstring SystemText(HRESULT code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), 0,
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n && buffer) {
        text.assign(buffer, n);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
            text.pop_back();
    }
    if (buffer) LocalFree(buffer);
    if (text.empty()) {
        wchar_t fallback[64];
        swprintf(fallback, 64, L"Automation call failed (0x%08lX)", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

[[noreturn]] void Raise(HRESULT code, std::wstring description = {}) {
    if (description.empty()) description = SystemText(code);
    throw AutomationError(code, std::move(description));
}

}  // namespace

DispArg::DispArg() { VariantInit(&value_); }

DispArg::DispArg(const DispArg& other) {
    VariantInit(&value_);
    // VariantCopy makes a deep copy, so each DispArg owns its value apart from `other`; any copy
    // failure is reported as out of memory.
    if (FAILED(VariantCopy(&value_, const_cast<VARIANT*>(&other.value_)))) Raise(E_OUTOFMEMORY);
}

DispArg::~DispArg() { VariantClear(&value_); }

DispArg DispArg::Text(const std::wstring& text) {
    DispArg a;
    a.value_.vt = VT_BSTR;
    a.value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!a.value_.bstrVal) {
        // Reset before throwing, so that the destructor of `a` clears an empty variant instead of
        // a string variant with a null pointer.
        a.value_.vt = VT_EMPTY;
        Raise(E_OUTOFMEMORY);
    }
    return a;
}

DispArg DispArg::Int(int32_t value) {
    DispArg a;
    a.value_.vt = VT_I4;
    a.value_.lVal = value;
    return a;
}

DispArg DispArg::Float(float value) {
    DispArg a;
    a.value_.vt = VT_R4;
    a.value_.fltVal = value;
    return a;
}

DispArg DispArg::Variant(const VARIANT& value) {
    DispArg a;
    if (FAILED(VariantCopy(&a.value_, const_cast<VARIANT*>(&value)))) Raise(E_OUTOFMEMORY);
    return a;
}

DispArg DispArg::VariantRef(VARIANT* target) {
    DispArg a;
    a.value_.vt = VT_BYREF | VT_VARIANT;
    // VariantClear does not free the target of a by-reference variant, so the caller keeps
    // ownership of `target` and must keep it alive through the call.
    a.value_.pvarVal = target;
    return a;
}

DispArg DispArg::Missing() {
    DispArg a;
    // VT_ERROR holding DISP_E_PARAMNOTFOUND is the automation convention for an omitted optional
    // parameter.
    a.value_.vt = VT_ERROR;
    a.value_.scode = DISP_E_PARAMNOTFOUND;
    return a;
}

CDispatchDriver::CDispatchDriver(CDispatchDriver&& other) noexcept
    : dispatch_(other.dispatch_), releaseOnDetach_(other.releaseOnDetach_) {
    // The source is emptied so that its destructor releases nothing; the release flag moves with
    // the pointer.
    other.dispatch_ = nullptr;
    other.releaseOnDetach_ = false;
}

CDispatchDriver& CDispatchDriver::operator=(CDispatchDriver&& other) noexcept {
    if (this != &other) {
        // Releases the current pointer first, when owned, so that moving into a live driver does
        // not leak its reference.
        ReleaseDispatch();
        dispatch_ = other.dispatch_;
        releaseOnDetach_ = other.releaseOnDetach_;
        other.dispatch_ = nullptr;
        other.releaseOnDetach_ = false;
    }
    return *this;
}

void CDispatchDriver::Attach(IDispatch* dispatch, bool releaseOnDetach) {
    ReleaseDispatch();
    dispatch_ = dispatch;
    releaseOnDetach_ = releaseOnDetach;
}

IDispatch* CDispatchDriver::Detach() {
    IDispatch* d = dispatch_;
    dispatch_ = nullptr;
    releaseOnDetach_ = false;
    return d;
}

void CDispatchDriver::ReleaseDispatch() {
    if (dispatch_ && releaseOnDetach_) dispatch_->Release();
    dispatch_ = nullptr;
    releaseOnDetach_ = false;
}

void CDispatchDriver::Invoke(DISPID id, InvokeKind kind, VARTYPE resultType, void* result,
                             std::initializer_list<DispArg> args) const {
    if (!dispatch_) Raise(E_POINTER, L"Automation object is not attached");

    // Arguments go right to left.
    std::vector<VARIANT> values(args.size());
    size_t i = args.size();
    for (const DispArg& a : args) values[--i] = a.Value();  // shallow: `args` owns them

    DISPPARAMS params = {};
    params.cArgs = static_cast<UINT>(values.size());
    params.rgvarg = values.empty() ? nullptr : values.data();
    DISPID putId = DISPID_PROPERTYPUT;
    // A property put must pass DISPID_PROPERTYPUT as its single named argument, as IDispatch
    // requires for puts.
    if (kind == InvokeKind::Put) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &putId;
    }

    ScopedVariant answer;
    EXCEPINFO exception = {};
    UINT argError = 0;
    // No result variant is passed when none is wanted. Otherwise the answer lands in a
    // ScopedVariant that clears whatever is not handed on below.
    HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, static_cast<WORD>(kind),
                                   &params, resultType == VT_EMPTY ? nullptr : &*answer,
                                   &exception, &argError);
    if (FAILED(hr)) {
        if (hr == DISP_E_EXCEPTION) {
            // The server may defer filling the exception. The caller of IDispatch::Invoke owns the
            // BSTR fields, so they are freed here after the description is copied.
            if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
            std::wstring description;
            if (exception.bstrDescription)
                description.assign(exception.bstrDescription, SysStringLen(exception.bstrDescription));
            // scode may be 0 when the server reported only a description. The error keeps that 0,
            // while the text falls back first to the scode's message and then to the HRESULT's.
            HRESULT code = exception.scode;
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
            if (description.empty() && code != 0) description = SystemText(code);
            if (description.empty()) description = SystemText(hr);
            throw AutomationError(code, std::move(description));
        }
        Raise(hr);
    }

    switch (resultType) {
    case VT_EMPTY:
        return;
    case VT_VARIANT:
        *static_cast<VARIANT*>(result) = *answer;
        VariantInit(&*answer);  // ownership moved to the caller
        return;
    case VT_DISPATCH: {
        IDispatch** out = static_cast<IDispatch**>(result);
        *out = nullptr;
        VARIANT& v = *answer;
        // An empty or null answer yields a null pointer, which GetObject and CallObject turn into
        // a null driver.
        if (v.vt == VT_EMPTY || v.vt == VT_NULL) return;
        if (v.vt == VT_DISPATCH) {
            *out = v.pdispVal;
            v.vt = VT_EMPTY;  // reference moved to the caller
            return;
        }
        if (v.vt == VT_UNKNOWN) {
            // QueryInterface adds a reference of its own for the caller, while the IUnknown still
            // held by `answer` is released by its destructor. A null IUnknown leaves `*out` null.
            if (v.punkVal && FAILED(hr = v.punkVal->QueryInterface(IID_IDispatch,
                                                                   reinterpret_cast<void**>(out))))
                Raise(hr);
            return;
        }
        Raise(DISP_E_TYPEMISMATCH);
    }
    case VT_I4:
    case VT_R4: {
        // Coerces in place, so a server that answers with another numeric type or a numeric string
        // still gives the number; a failed coercion is raised.
        hr = VariantChangeType(&*answer, &*answer, 0, resultType);
        if (FAILED(hr)) Raise(hr);
        if (resultType == VT_I4)
            *static_cast<int32_t*>(result) = answer->lVal;
        else
            *static_cast<float*>(result) = answer->fltVal;
        return;
    }
    default:
        Raise(E_INVALIDARG, L"Unsupported automation result type");
    }
}

int32_t CDispatchDriver::GetInt(DISPID id) const {
    int32_t v = 0;
    Invoke(id, InvokeKind::Get, VT_I4, &v);
    return v;
}

float CDispatchDriver::GetFloat(DISPID id) const {
    float v = 0;
    Invoke(id, InvokeKind::Get, VT_R4, &v);
    return v;
}

VARIANT CDispatchDriver::GetVariant(DISPID id) const {
    VARIANT v;
    VariantInit(&v);
    // If Invoke throws, `v` is still empty, so nothing leaks.
    Invoke(id, InvokeKind::Get, VT_VARIANT, &v);
    return v;
}

CDispatchDriver CDispatchDriver::GetObject(DISPID id, std::initializer_list<DispArg> args) const {
    IDispatch* d = nullptr;
    Invoke(id, InvokeKind::Get, VT_DISPATCH, &d, args);
    // The reference from Invoke is owned, so the driver releases it when destroyed; it is null
    // when the member returned nothing.
    return CDispatchDriver(d, true);
}

void CDispatchDriver::PutFloat(DISPID id, float value) const {
    Invoke(id, InvokeKind::Put, VT_EMPTY, nullptr, {DispArg::Float(value)});
}

CDispatchDriver CDispatchDriver::CallObject(DISPID id, std::initializer_list<DispArg> args) const {
    IDispatch* d = nullptr;
    Invoke(id, InvokeKind::Method, VT_DISPATCH, &d, args);
    return CDispatchDriver(d, true);
}

void CDispatchDriver::Call(DISPID id, std::initializer_list<DispArg> args) const {
    Invoke(id, InvokeKind::Method, VT_EMPTY, nullptr, args);
}
