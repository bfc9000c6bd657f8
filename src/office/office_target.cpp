/*
 * Walks the window tree to find the Office document the user works on, then asks for its
 * automation object. ListTopLevelWindows collects the top-level windows below the foreground
 * window, and ClassifyOfficeFrames keeps the recognised frames. Two passes of EnumChildWindows
 * with CollectDescendant then find first the container windows and then the document windows
 * inside the first frame. Frame and container targets are never given an automation object; only
 * the chosen document window gets one, through ResolveApplicationObject.
 */
#include "office/office_target.h"

#include <oleacc.h>

#include <string>

namespace {

// Both strings are cleared first, so the entry holds empty text whatever the two calls leave
// behind.
void ReadEntry(HWND hwnd, WindowEntry& entry) {
    entry.handle = hwnd;
    entry.title[0] = L'\0';
    entry.className[0] = L'\0';
    // Both calls cut at 259 characters and terminate; a vanished window leaves them empty.
    if (GetWindowTextW(hwnd, entry.title, 260) <= 0) entry.title[0] = L'\0';
    if (GetClassNameW(hwnd, entry.className, 260) <= 0) entry.className[0] = L'\0';
}

// State passed through EnumChildWindows' LPARAM: the level searched, the kind of the target
// searched in, and the vector that receives each match.
struct DescentSearch {
    int level;  // 2 or 3
    int32_t parentKind;
    std::vector<OfficeTarget>* out;
};

// Called for every descendant, not only direct children, and always returns TRUE so the
// enumeration runs to the end; a window that does not match is simply not appended.
BOOL CALLBACK CollectDescendant(HWND hwnd, LPARAM context) {
    auto* search = reinterpret_cast<DescentSearch*>(context);
    WindowEntry entry;
    ReadEntry(hwnd, entry);
    OfficeTarget found;
    if (search->level == 2) {
        // At level 2 the container's class decides the kind, so a WPS frame yields a Word, Excel
        // or PowerPoint container depending on what it hosts.
        int32_t kind = ContainerKindFor(search->parentKind, entry.className);
        if (kind == OfficeTargetKind::None) return TRUE;
        found.kind = kind;
    } else {
        // Word collects every document window; the others keep their first one.
        if (search->parentKind != OfficeTargetKind::Word && !search->out->empty()) return TRUE;
        if (!IsDocumentWindowFor(search->parentKind, entry.className, entry.title)) return TRUE;
        found.kind = search->parentKind;
    }
    found.document.handle = hwnd;
    search->out->push_back(found);
    return TRUE;
}

// Releases whatever automation objects the targets hold and empties the vector.
void ReleaseAll(std::vector<OfficeTarget>& targets) {
    for (OfficeTarget& t : targets) {
        if (t.appObject) t.appObject->Release();
        t.appObject = nullptr;
    }
    targets.clear();
}

}  // namespace

void ListTopLevelWindows(std::vector<WindowEntry>& out) {
    // GW_HWNDNEXT walks down the Z order, so the list starts at the foreground window and windows
    // above it are never seen.
    HWND current = GetForegroundWindow();
    while (current) {
        WindowEntry entry;
        ReadEntry(current, entry);
        // The next handle is read before the skip test, so a skipped title still advances the
        // walk.
        current = GetWindow(current, GW_HWNDNEXT);
        if (IsSkippedTitle(entry.title)) continue;
        out.push_back(entry);
    }
}

bool ClassifyOfficeFrames(const std::vector<WindowEntry>& windows, std::vector<OfficeTarget>& out) {
    for (const WindowEntry& entry : windows) {
        int32_t kind = ClassifyFrame(entry.title, entry.className);
        if (kind == OfficeTargetKind::None) continue;
        OfficeTarget target;
        target.kind = kind;
        target.frame = entry;
        out.push_back(target);
    }
    return !out.empty();
}

void FindOfficeFrames(const std::vector<WindowEntry>& windows, std::vector<WindowEntry>& out) {
    for (const WindowEntry& entry : windows) {
        if (IsOfficeFrameClass(entry.className)) out.push_back(entry);
    }
}

bool FindDocumentContainers(const OfficeTarget& frame, std::vector<OfficeTarget>& out) {
    if (frame.frame.handle) {
        DescentSearch search{2, frame.kind, &out};
        EnumChildWindows(frame.frame.handle, CollectDescendant, reinterpret_cast<LPARAM>(&search));
    }
    return !out.empty();
}

bool FindDocumentWindows(const OfficeTarget& container, std::vector<OfficeTarget>& out) {
    if (container.document.handle) {
        DescentSearch search{3, container.kind, &out};
        EnumChildWindows(container.document.handle, CollectDescendant,
                         reinterpret_cast<LPARAM>(&search));
    }
    return !out.empty();
}

// OBJID_NATIVEOM yields the Office object behind the document window; a failed call keeps any
// object the target already had and then still returns true.
bool ResolveApplicationObject(OfficeTarget& target) {
    IDispatch* object = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(target.document.handle, static_cast<DWORD>(OBJID_NATIVEOM),
                                            IID_IDispatch, reinterpret_cast<void**>(&object));
    if (hr == S_OK) {
        if (target.appObject) target.appObject->Release();
        target.appObject = object;
    } else if (object) {
        object->Release();
    }
    return target.appObject != nullptr;
}

std::wstring TopOfficeFrameTitle() {
    std::vector<WindowEntry> windows;
    ListTopLevelWindows(windows);
    std::vector<WindowEntry> frames;
    FindOfficeFrames(windows, frames);
    return frames.empty() ? std::wstring() : std::wstring(frames.front().title);
}

DiscoveryOutcome DiscoverOfficeTarget(OfficeTarget& target) {
    std::vector<WindowEntry> windows;
    ListTopLevelWindows(windows);
    std::vector<OfficeTarget> frames;
    if (!ClassifyOfficeFrames(windows, frames)) return DiscoveryOutcome::NoDocument;
    std::vector<OfficeTarget> containers;
    if (!FindDocumentContainers(frames.front(), containers)) return DiscoveryOutcome::NoDocument;
    // Copied out before `frames` is cleared and reused as the document list, because the found
    // target must carry its frame.
    const WindowEntry frame = frames.front().frame;
    const int32_t frameKind = frames.front().kind;
    frames.clear();
    std::vector<OfficeTarget>& documents = frames;
    if (!FindDocumentWindows(containers.front(), documents)) return DiscoveryOutcome::NoDocument;
    // For Word, which collects every document window, the last one found is taken; the other kinds
    // hold at most one.
    OfficeTarget last = documents.back();
    ReleaseAll(documents);
    last.appObject = nullptr;
    last.frame = frame;
    last.frameKind = frameKind;
    if (!ResolveApplicationObject(last)) return DiscoveryOutcome::NoAutomationObject;
    // The caller's earlier reference is released only once a new object is in hand; on the failing
    // returns `target` stays untouched.
    if (target.appObject) target.appObject->Release();
    target = last;
    return DiscoveryOutcome::Found;
}
