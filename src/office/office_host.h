// The Office hosts: each inserts the saved signature picture into one document through its
// application's object model. A host lives for one insertion.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "office/automation.h"

class COfficeEx {
public:
    // `width` and `height` are the picture's insertion size, given to Office as points.
    virtual bool InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                               int32_t height) = 0;

protected:
    COfficeEx() = default;
    ~COfficeEx() = default;  // hosts are destroyed as their own type
};

// Word: the picture goes inline at the cursor and becomes a floating shape there.
// Automation errors are not caught: they leave InsertPicture as AutomationError.
class COWordEx : public COfficeEx {
public:
    // Takes over the reference to Word's Window object.
    explicit COWordEx(IDispatch* window) : window_(window, true) {}
    bool InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                       int32_t height) override;

private:
    CDispatchDriver window_;
};

// PowerPoint: the picture goes on the current slide, over the selected shape when there is one.
// Automation errors are not caught: they leave InsertPicture as AutomationError.
class COPptEx : public COfficeEx {
public:
    // Kind 2: `object` is the DocumentWindow. Kind 3: it is the slide pane's object, from
    // which the document window is reached during InsertPicture. The reference is taken over.
    COPptEx(IDispatch* object, int32_t kind);
    ~COPptEx();
    COPptEx(const COPptEx&) = delete;
    COPptEx& operator=(const COPptEx&) = delete;
    bool InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                       int32_t height) override;

private:
    int32_t kind_;
    CDispatchDriver documentWindow_;
    IDispatch* pane_ = nullptr;
};

// Excel: the picture goes onto the active cell (or its merged area); its position is read
// back and corrected, and a picture that cannot be placed is deleted again. Catches
// automation errors itself and answers false.
class COExcelEx : public COfficeEx {
public:
    using LogSink = std::function<void(const std::wstring& line)>;

    // Takes over the reference to Excel's Window object.
    explicit COExcelEx(IDispatch* window) : window_(window, true) {}
    bool InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                       int32_t height) override;

    // Receives every diagnostic line as well as the debugger output (for tests and tools).
    void SetLogSink(LogSink sink) { sink_ = std::move(sink); }

    struct RangeBounds {
        double left = 0, top = 0, width = 0, height = 0;
    };
    bool ReadRangeBounds(const CDispatchDriver& range, RangeBounds& bounds);
    bool SumRowHeights(const CDispatchDriver& sheet, long firstRow, long lastRow, int& budget,
                       double& total);

private:
    void Log(const wchar_t* format, ...);
    bool Place(const std::wstring& picturePath, bool autoFit, int32_t width, int32_t height,
               CDispatchDriver& picture);

    CDispatchDriver window_;
    LogSink sink_;
};

// Excel's answers count as numbers only when they are numeric, convert to a double and lie
// in 0 .. FLT_MAX.
bool ExcelNumber(const VARIANT& value, double* out);
