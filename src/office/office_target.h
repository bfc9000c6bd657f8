// Finding the Office document the user works on: the top-level windows from the foreground
// window down, the recognised Office frames, the container and document windows inside the
// first frame, and the document window's automation object.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "office/office_titles.h"

struct WindowEntry {
    HWND handle = nullptr;
    wchar_t title[260] = {};
    wchar_t className[260] = {};
};

struct OfficeTarget {
    int32_t kind = OfficeTargetKind::None;
    IDispatch* appObject = nullptr;
    WindowEntry frame;     // level 1; the found document keeps its frame's entry too
    WindowEntry document;  // levels 2 and 3
    int32_t frameKind = OfficeTargetKind::None;  // the found document: its frame's kind
};

// Appends the desktop's top-level windows from the foreground window downwards, leaving out
// untitled windows and the helper windows of the input methods.
void ListTopLevelWindows(std::vector<WindowEntry>& out);
// Appends one frame-level target per recognised Office frame, in list order.
bool ClassifyOfficeFrames(const std::vector<WindowEntry>& windows, std::vector<OfficeTarget>& out);
// Appends every entry whose class is one of the Office frame classes (for the caption).
void FindOfficeFrames(const std::vector<WindowEntry>& windows, std::vector<WindowEntry>& out);
// Level 2: the document containers inside a frame target's window.
bool FindDocumentContainers(const OfficeTarget& frame, std::vector<OfficeTarget>& out);
// Level 3: the document windows inside a container target's window.
bool FindDocumentWindows(const OfficeTarget& container, std::vector<OfficeTarget>& out);
// Asks Active Accessibility for the document window's native object model.
bool ResolveApplicationObject(OfficeTarget& target);

// Title of the topmost Office frame below the foreground window, or empty (for the caption).
std::wstring TopOfficeFrameTitle();

enum class DiscoveryOutcome { NoDocument, NoAutomationObject, Found };

// The whole walk. On Found, `target` holds the document window and owns a reference to its
// automation object, which the caller hands to a host.
DiscoveryOutcome DiscoverOfficeTarget(OfficeTarget& target);
