// A small OLE Automation driver: one IDispatch, members called by dispatch id with typed
// arguments, failures raised as AutomationError.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <initializer_list>
#include <string>

// A failed automation call: the status code (0 when the server reported none) and the
// error's description.
class AutomationError {
public:
    AutomationError(HRESULT code, std::wstring description)
        : code_(code), description_(std::move(description)) {}
    HRESULT Code() const { return code_; }
    const std::wstring& Description() const { return description_; }

private:
    HRESULT code_;
    std::wstring description_;
};

enum class InvokeKind : WORD {
    Get = DISPATCH_PROPERTYGET,
    Put = DISPATCH_PROPERTYPUT,
    Method = DISPATCH_METHOD,
};

// One argument of a call. Variant arguments are copied; by-reference arguments point at a
// variant the caller keeps alive for the duration of the call.
class DispArg {
public:
    static DispArg Text(const std::wstring& text);
    static DispArg Int(int32_t value);
    static DispArg Float(float value);
    static DispArg Variant(const VARIANT& value);
    static DispArg VariantRef(VARIANT* target);
    // The "missing" marker of an optional argument.
    static DispArg Missing();

    DispArg(const DispArg& other);
    DispArg& operator=(const DispArg&) = delete;
    ~DispArg();
    const VARIANT& Value() const { return value_; }

private:
    DispArg();
    VARIANT value_;
};

class CDispatchDriver {
public:
    CDispatchDriver() = default;
    CDispatchDriver(IDispatch* dispatch, bool releaseOnDetach) { Attach(dispatch, releaseOnDetach); }
    ~CDispatchDriver() { ReleaseDispatch(); }
    CDispatchDriver(CDispatchDriver&& other) noexcept;
    CDispatchDriver& operator=(CDispatchDriver&& other) noexcept;
    CDispatchDriver(const CDispatchDriver&) = delete;
    CDispatchDriver& operator=(const CDispatchDriver&) = delete;

    // Takes the pointer over; with `releaseOnDetach` the driver releases it when detached.
    void Attach(IDispatch* dispatch, bool releaseOnDetach);
    // Gives the pointer back without releasing it.
    IDispatch* Detach();
    void ReleaseDispatch();
    IDispatch* Get() const { return dispatch_; }
    bool IsNull() const { return dispatch_ == nullptr; }

    // The general call. `resultType` is VT_EMPTY (no result), VT_I4, VT_R4, VT_VARIANT or
    // VT_DISPATCH; `result` points at an int32_t, a float, a VARIANT (owned by the caller
    // afterwards) or an IDispatch* (a reference the caller owns; may come back null).
    void Invoke(DISPID id, InvokeKind kind, VARTYPE resultType, void* result,
                std::initializer_list<DispArg> args = {}) const;

    // Shorthands.
    int32_t GetInt(DISPID id) const;
    float GetFloat(DISPID id) const;
    VARIANT GetVariant(DISPID id) const;  // caller clears it
    CDispatchDriver GetObject(DISPID id, std::initializer_list<DispArg> args = {}) const;
    void PutFloat(DISPID id, float value) const;
    CDispatchDriver CallObject(DISPID id, std::initializer_list<DispArg> args = {}) const;
    void Call(DISPID id, std::initializer_list<DispArg> args = {}) const;

private:
    IDispatch* dispatch_ = nullptr;
    bool releaseOnDetach_ = false;
};

// A variant that clears itself.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    explicit ScopedVariant(const VARIANT& taken) : value_(taken) {}
    ~ScopedVariant() { VariantClear(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT& operator*() { return value_; }
    const VARIANT& operator*() const { return value_; }
    VARIANT* operator->() { return &value_; }
    const VARIANT* operator->() const { return &value_; }

private:
    VARIANT value_;
};
