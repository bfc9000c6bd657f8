/*
 * Tells Office windows apart by title and class. ClassifyFrame recognises a top-level frame,
 * ContainerKindFor the container inside it, and IsDocumentWindowFor the document window inside
 * that container. Below the frame level only exact class names count, except that a PowerPoint 12
 * document window must also be titled "Slide".
 */
#include "office/office_titles.h"

#include <cwchar>

using K = OfficeTargetKind;

namespace {

size_t FirstAt(const std::wstring& title, const wchar_t* pattern) {
    return title.find(pattern);
}

}  // namespace

bool TitleHasInside(const std::wstring& title, const wchar_t* pattern) {
    size_t at = FirstAt(title, pattern);
    // at >= 1 rejects a title that starts with the pattern, so the pattern must follow something
    // such as a document name: "Doc1 - Word" matches, "- Word x" does not.
    return at != std::wstring::npos && at >= 1;
}

bool TitleBeginsWith(const std::wstring& title, const wchar_t* pattern) {
    return FirstAt(title, pattern) == 0;
}

// The checks run in this order and the first match wins; the WPS test looks at the title only, so
// any window whose title contains "- WPS Office" after its first character counts.
int ClassifyFrame(const std::wstring& title, const std::wstring& className) {
    if ((TitleHasInside(title, L"- Word") || TitleHasInside(title, L"- Microsoft Word") ||
         TitleBeginsWith(title, L"Microsoft Word -")) &&
        className == L"OpusApp")
        return K::Word;
    if ((TitleHasInside(title, L"- Excel") || TitleHasInside(title, L"- Microsoft Excel") ||
         TitleBeginsWith(title, L"Microsoft Excel -")) &&
        className == L"XLMAIN")
        return K::Excel;
    if (TitleHasInside(title, L"- PowerPoint") && className == L"PPTFrameClass") return K::PowerPoint;
    if ((TitleHasInside(title, L"- Microsoft PowerPoint") ||
         TitleBeginsWith(title, L"Microsoft PowerPoint -")) &&
        className == L"PP12FrameClass")
        return K::PowerPoint12;
    if (TitleHasInside(title, L"- WPS Office")) return K::Wps;
    return K::None;
}

bool IsOfficeFrameClass(const std::wstring& className) {
    for (const wchar_t* prefix : {L"OpusApp", L"XLMAIN", L"PPTFrameClass", L"PP12FrameClass"}) {
        // Prefix comparison: a class that merely starts with one of these names also matches,
        // unlike the exact class test in ClassifyFrame.
        if (className.compare(0, wcslen(prefix), prefix) == 0) return true;
    }
    return false;
}

bool IsSkippedTitle(const std::wstring& title) {
    if (title.empty()) return true;
    for (const wchar_t* skipped :
         {L"Default IME", L"HardwareMonitorWindow", L"CiceroUIWndFrame", L"MSCTFIME UI", L"Window"}) {
        if (title == skipped) return true;
    }
    return false;
}

int ContainerKindFor(int frameKind, const std::wstring& className) {
    switch (frameKind) {
    case K::Word:
        return className == L"_WwB" ? K::Word : K::None;
    case K::Excel:
        return className == L"XLDESK" ? K::Excel : K::None;
    case K::PowerPoint:
        return className == L"MDIClient" ? K::PowerPoint : K::None;
    case K::PowerPoint12:
        return className == L"MDIClient" ? K::PowerPoint12 : K::None;
    case K::Wps:
        // A WPS frame can host any of the three containers; the target takes the kind of the
        // container found, so the lower levels treat it as Word, Excel or PowerPoint.
        if (className == L"_WwB") return K::Word;
        if (className == L"XLDESK") return K::Excel;
        if (className == L"MDIClient") return K::PowerPoint;
        return K::None;
    default:
        return K::None;
    }
}

bool IsDocumentWindowFor(int containerKind, const std::wstring& className,
                         const std::wstring& title) {
    switch (containerKind) {
    case K::Word:
        return className == L"_WwG";
    case K::Excel:
        return className == L"EXCEL7";
    case K::PowerPoint:
        return className == L"mdiClass";
    case K::PowerPoint12:
        // Only PowerPoint 12 also checks the title; a paneClassDC window not titled "Slide" is not
        // taken as the document window.
        return className == L"paneClassDC" && title == L"Slide";
    default:
        return false;
    }
}
