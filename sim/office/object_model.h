// The stand-in's object model: hand-written IDispatch objects that answer the dispatch ids the
// hosts call, refuse wrong invoke kinds, argument counts and types the way Office does, and
// write every call they receive as one line of the call log.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace standin {

// How the stand-in was started: which application, its model and its faults.
struct Config {
    std::wstring app = L"word";  // word excel ppt ppt12 wps-writer wps-sheet wps-show
    std::wstring title;          // frame title; empty: the application's usual one
    std::wstring logPath;
    std::wstring savePath;    // Word: the document saved here as .docx after each insertion
    int left = 40, top = 40;  // where the frame window opens ("at=x,y")

    // Word
    float fontSize = 12.0f;
    bool noFont = false;
    bool noRange = false;     // Selection.Range gives nothing
    int documentWindows = 1;  // "_WwG" panes

    // PowerPoint
    int selectionType = 0;
    float box[4] = {100, 80, 240, 60};  // selected shape / text box: left top width height
    bool noDocumentWindow = false;

    // Excel
    long activeRow = 5, activeColumn = 3;
    std::vector<RECT> merges;  // left=first column, top=first row, right, bottom (inclusive)
    double columnWidth = 48, rowHeight = 15;
    std::map<long, double> columnWidths, rowHeights;
    std::set<long> hiddenRows;
    double misplaceX = 0, misplaceY = 0;
    bool misplaceAlways = false;
    bool nonNumeric = false;
    bool mergeCellsEmpty = false;

    // Faults of every application
    std::wstring failCall;  // "<Object>.<dispid>": raise an exception with failText
    std::wstring failText = L"The application refused the call.";
    bool busy = false;
};

bool ParseConfig(int argc, wchar_t** argv, Config& config);

class Log {
public:
    static void Open(const std::wstring& path);
    static void Line(const std::wstring& text);
};

// One call as it arrives.
struct Call {
    DISPID id;
    WORD flags;
    DISPPARAMS* params;
    VARIANT* result;
    EXCEPINFO* exception;

    UINT Count() const;                // positional arguments (not the put value)
    const VARIANT& Arg(UINT i) const;  // left to right
    const VARIANT& PutValue() const;
};

enum class Kind { Get, Put, Method };

class Object : public IDispatch {
public:
    explicit Object(std::wstring name) : name_(std::move(name)) {}
    virtual ~Object() = default;
    const std::wstring& Name() const { return name_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

protected:
    // Answers one member; returns DISP_E_MEMBERNOTFOUND for unknown ids.
    virtual HRESULT Member(Call& call) = 0;

    // Checks the invoke kind, the argument count and each argument's type. Types are VT_BSTR,
    // VT_I4, VT_R4, VT_ERROR (a missing optional argument), VT_VARIANT (anything), or
    // VT_BYREF|VT_BOOL and VT_BYREF|VT_DISPATCH (by reference through a variant).
    static HRESULT Expect(const Call& call, Kind kind, std::initializer_list<VARTYPE> types = {});
    static HRESULT Raise(const Call& call, const std::wstring& description, HRESULT code);

private:
    LONG refs_ = 1;
    std::wstring name_;
};

// Result helpers; each returns S_OK.
HRESULT ReturnObject(const Call& call, Object* object);  // takes the reference; null is allowed
HRESULT ReturnFloat(const Call& call, float value);
HRESULT ReturnDouble(const Call& call, double value);
HRESULT ReturnInt(const Call& call, int32_t value);
HRESULT ReturnBool(const Call& call, bool value);
HRESULT ReturnNull(const Call& call);
HRESULT ReturnText(const Call& call, const std::wstring& text);

// The object the application's document window hands to Active Accessibility.
IDispatch* CreateDocumentObject(const Config& config);

// How the stand-in was configured; read by the object model.
const Config& Settings();
void SetSettings(const Config& config);

}  // namespace standin
