// Driving real Windows programs and windows from a test: start processes in a working
// folder, find their windows, send commands, read texts, capture pixels.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

namespace testing_win {

// Folder of the running test executable (the build's bin folder, beside the products).
std::wstring ExecutableFolder();
// A fresh empty folder under the system temp folder; removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};
void RemoveTree(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// The file's bytes from `offset` on (another process may be writing it); empty when it
// cannot be read.
std::string ReadFileBytes(const std::wstring& path, long long offset = 0);
// Writes `text` (UTF-8 in the source) as UTF-16LE with a byte-order mark.
bool WriteUtf16File(const std::wstring& path, const std::wstring& text);

// Lays out a program folder in `folder` as the installer does, from the build's bin folder:
// the demo build of the program as Sigvane.exe, the given libraries of the bin folder
// (paths relative to it, copied under their own file names), cfg, pic and res with the
// title-bar pictures. False, with nothing more done, when the program or a library cannot
// be copied.
bool LayOutProgramFolder(const TempFolder& folder, std::initializer_list<const wchar_t*> libraries);
// Copies a library of the bin folder (a path relative to it) into `folder` under its own file
// name; false when it cannot be copied.
bool CopyLibrary(const std::wstring& library, const TempFolder& folder);

// UTF-8 of a UTF-16 text.
std::string Narrow(const std::wstring& text);

class Process {
public:
    Process() = default;
    ~Process();  // terminates the process if it still runs
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    bool Start(const std::wstring& exe, const std::wstring& workingDirectory,
               const std::wstring& arguments = L"");
    bool Running() const;
    // Exit code, or -1 when it has not ended within the time.
    long WaitExit(DWORD milliseconds);
    void Kill();
    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Polls until `condition` holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD stepMs = 20);
// Runs this thread's messages (a window of the test's own process) until `done` holds or
// `ms` have passed; true when `done` held.
bool Pump(DWORD ms, const std::function<bool()>& done);

// Top-level windows of a process, optionally filtered by class and title (empty: any).
std::vector<HWND> WindowsOfProcess(DWORD processId, const std::wstring& className = L"",
                                   const std::wstring& title = L"");
// Waits for a top-level window of the process; `visible` also waits until it is shown.
HWND WaitForWindow(DWORD processId, const std::wstring& className, const std::wstring& title,
                   DWORD milliseconds, bool visible = false);

std::wstring WindowText(HWND hwnd);
std::wstring ControlText(HWND dialog, int id);
// All texts of a window's child windows, in Z order.
std::vector<std::wstring> ChildTexts(HWND hwnd);
// Posts a WM_COMMAND for a control (as a click would).
void PostCommand(HWND dialog, int id);
// The window that has the keyboard focus in the thread of `window`, or the window itself.
HWND FocusOf(HWND window);
// A key typed on the keyboard: it goes to the focused window of the active one.
void TypeKey(WORD vk);
// Whether the notification area holds the window's icon (number 1).
bool TrayIconShown(HWND window);

// Pixels of a window as 32-bit BGRA rows, top-down, read from the screen.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Capture CaptureScreenRect(const RECT& rect);
Capture CaptureWindowClient(HWND hwnd);
// Runs `paint` on a memory device context of the given size and returns its pixels.
Capture CaptureDrawing(int width, int height, const std::function<void(HDC)>& paint);
// Saves a capture as PNG through GDI+ (GDI+ must be started).
bool SavePng(const Capture& capture, const std::wstring& path);
// The pixels of a GDI+ bitmap; empty when they cannot be read.
Capture BitmapPixels(Gdiplus::Bitmap& bitmap);
// The pixels of a picture file (PNG and the other formats GDI+ reads); false when the file
// cannot be read. GDI+ must be started.
bool LoadPicture(const std::wstring& path, Capture* out);

// Starts GDI+ for the lifetime of the object.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();

private:
    ULONG_PTR token_ = 0;
};

}  // namespace testing_win
