// How Office frame windows are told apart by title and class. Platform-neutral.
#pragma once

#include <cstdint>
#include <string>

// Kinds of Office targets; at the frame level they name the application, below it the host.
// Kept as plain 32-bit values (a target's `kind`), named through this scope.
struct OfficeTargetKind {
    enum : int32_t { None = -1, Word = 0, Excel = 1, PowerPoint = 2, PowerPoint12 = 3, Wps = 4 };
};

// The pattern occurs in the title and its first occurrence starts after the first character.
bool TitleHasInside(const std::wstring& title, const wchar_t* pattern);
// The first occurrence of the pattern starts at the first character.
bool TitleBeginsWith(const std::wstring& title, const wchar_t* pattern);

// The kind of a top-level window by its title and class, or OfficeTargetKind::None.
int ClassifyFrame(const std::wstring& title, const std::wstring& className);
// Class names of the Office frames whose title the signing window shows (prefix match).
bool IsOfficeFrameClass(const std::wstring& className);
// Titles of helper windows that never count as top-level windows of interest.
bool IsSkippedTitle(const std::wstring& title);

// Level 2: the class of the container window inside a frame of `frameKind` that makes a
// target of the returned kind; OfficeTargetKind::None when the class does not matter for that frame.
int ContainerKindFor(int frameKind, const std::wstring& className);
// Level 3: whether a window inside a container of `containerKind` is its document window.
bool IsDocumentWindowFor(int containerKind, const std::wstring& className,
                         const std::wstring& title);
