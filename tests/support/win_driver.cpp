/*
 * Support for the end-to-end tests: temporary folders and whole files, laying out the program
 * folder, starting and ending child processes, waiting while this thread's messages keep being
 * dispatched, finding another process's top-level windows and reading their text, clicking buttons
 * and typing keys from outside, capturing screen pixels, and saving and loading PNG pictures. A
 * Capture holds top-down rows of 32-bit pixels, blue in the low byte and alpha in the high byte.
 * SavePng, BitmapPixels and LoadPicture use GDI+, so a GdiplusSession must be alive around them.
 */
#include "win_driver.h"

#include <gdiplus.h>
#include <shellapi.h>

#include <utility>

namespace testing_win {

// The folder of the running test executable, cut at the last backslash or slash. SigvaneDemo.exe,
// the pad libraries and ../dist/res are all taken from it.
std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // Shared by every TempFolder of the process. InterlockedIncrement keeps the number distinct
    // across threads; the process id keeps names apart between parallel test processes.
    static LONG counter = 0;
    wchar_t name[64];
    swprintf(name, 64, L"sigvane-test-%lu-%ld-%lu", GetCurrentProcessId(),
             InterlockedIncrement(&counter), GetTickCount());
    path_ = std::wstring(base) + name;
    CreateDirectoryW(path_.c_str(), nullptr);
}

// Removes the whole tree, so files the programs wrote into the folder go with it.
TempFolder::~TempFolder() {
    RemoveTree(path_);
}

// Depth first: the files are deleted and the subfolders emptied before RemoveDirectoryW, which
// removes only an empty folder. Failures are not reported.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Every folder lists these two entries; following them would recurse into the folder
            // itself or into its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// CREATE_ALWAYS truncates an existing file. True only when every byte was written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads from `offset` to the end. Read and write sharing lets it read a file that another process
// still holds open for writing, such as Wine's output. It answers empty when the file is missing
// or the offset cannot be set, and also when the offset lies at or past the end, since ReadFile
// then gets 0 bytes.
std::string ReadFileBytes(const std::wstring& path, long long offset) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char buffer[65536];
        DWORD got = 0;
        // Reads 64 KiB at a time until ReadFile fails or reports 0 bytes, which marks the end of
        // the file.
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

bool WriteUtf16File(const std::wstring& path, const std::wstring& text) {
    // A little-endian UTF-16 byte order mark. wchar_t is two bytes on Windows, so the text's bytes
    // follow as they are.
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return WriteFileBytes(path, bytes);
}

// Copies SigvaneDemo.exe in as Sigvane.exe and adds the named libraries, the cfg, pic and res
// folders and six button pictures from dist/res beside bin. Only the exe and library copies decide
// the result; the folders and pictures are not checked.
bool LayOutProgramFolder(const TempFolder& folder,
                         std::initializer_list<const wchar_t*> libraries) {
    const std::wstring bin = ExecutableFolder();
    if (!CopyFileW((bin + L"\\SigvaneDemo.exe").c_str(), (folder / L"Sigvane.exe").c_str(), FALSE))
        return false;
    for (const wchar_t* library : libraries)
        if (!CopyLibrary(library, folder)) return false;
    for (const wchar_t* sub : {L"cfg", L"pic", L"res"})
        CreateDirectoryW((folder / sub).c_str(), nullptr);
    const std::wstring res = bin + L"\\..\\dist\\res\\";
    for (const wchar_t* name :
         {L"set.png", L"set1.png", L"min.png", L"min1.png", L"close.png", L"close1.png"})
        CopyFileW((res + name).c_str(), (folder / (std::wstring(L"res\\") + name)).c_str(), FALSE);
    return true;
}

// `library` may carry a path relative to bin; it is copied under its last part only, so
// L"sub\\libSign.dll" becomes folder\\libSign.dll. The FALSE argument lets the copy overwrite an
// existing file.
bool CopyLibrary(const std::wstring& library, const TempFolder& folder) {
    std::wstring name = library;
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    return CopyFileW((ExecutableFolder() + L"\\" + library).c_str(), (folder / name).c_str(),
                     FALSE) != FALSE;
}

std::string Narrow(const std::wstring& text) {
    // With length -1, the size counts the terminating null. L"ab" gives n = 3 and a string of 2
    // bytes; an empty text or a failed conversion gives n <= 1 and an empty string.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// --- Process ---------------------------------------------------------------------------

Process::~Process() {
    // A process still running when its object goes is terminated.
    Kill();
}

// The other object is left without a handle, so only one of the two closes it.
Process::Process(Process&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The process this object held is ended before the other's is taken over.
        Kill();
        process_ = std::exchange(other.process_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool Process::Start(const std::wstring& exe, const std::wstring& workingDirectory,
                    const std::wstring& arguments) {
    // The exe path is quoted so that spaces in it survive. CreateProcessW may write into the
    // command line, hence the writable buffer.
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        workingDirectory.c_str(), &startup, &info))
        return false;
    // Only the process handle is kept; the thread handle is not needed.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    return true;
}

bool Process::Running() const {
    // Running while a handle is held and the process is not yet signalled.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Answers -1 when there is no process or it is still running after `milliseconds`; otherwise its
// exit code.
long Process::WaitExit(DWORD milliseconds) {
    if (!process_) return -1;
    if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
}

void Process::Kill() {
    if (!process_) return;
    // Only a process still running is terminated, with exit code 99, and given up to 5 s to be
    // gone. The handle is closed either way.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
}

// Each round dispatches everything queued for this thread before calling `done`, so the condition
// sees the effect of those messages. Between rounds it waits at most 10 ms, less when input
// arrives. The unsigned tick difference still measures correctly across a GetTickCount wrap.
bool Pump(DWORD ms, const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start >= ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds, DWORD stepMs) {
    DWORD start = GetTickCount();
    for (;;) {
        // The condition is checked before the clock, so it is tried at least once even with a
        // timeout of 0.
        if (condition()) return true;
        if (GetTickCount() - start >= milliseconds) return false;
        // Keep this thread's own windows alive while waiting.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(stepMs);
    }
}

// --- Windows ---------------------------------------------------------------------------

namespace {
// An empty class name or title matches any window.
struct WindowQuery {
    DWORD processId;
    std::wstring className;
    std::wstring title;
    std::vector<HWND> found;
};

// EnumWindows visits top-level windows only. Returning TRUE every time keeps the enumeration
// going, so every match is collected.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != query->processId) return TRUE;
    if (!query->className.empty()) {
        wchar_t cls[256];
        GetClassNameW(hwnd, cls, 256);
        if (query->className != cls) return TRUE;
    }
    if (!query->title.empty() && WindowText(hwnd) != query->title) return TRUE;
    query->found.push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK CollectChildText(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(WindowText(hwnd));
    return TRUE;
}
}  // namespace

std::vector<HWND> WindowsOfProcess(DWORD processId, const std::wstring& className,
                                   const std::wstring& title) {
    WindowQuery query{processId, className, title, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// Answers the first matching window (a visible one when `visible`), or null if none came within
// `milliseconds`.
HWND WaitForWindow(DWORD processId, const std::wstring& className, const std::wstring& title,
                   DWORD milliseconds, bool visible) {
    HWND result = nullptr;
    WaitUntil(
        [&] {
            for (HWND hwnd : WindowsOfProcess(processId, className, title)) {
                if (!visible || IsWindowVisible(hwnd)) {
                    result = hwnd;
                    return true;
                }
            }
            return false;
        },
        milliseconds);
    return result;
}

std::wstring WindowText(HWND hwnd) {
    // WM_GETTEXT works across processes, unlike GetWindowText for controls.
    wchar_t text[1024] = {};
    DWORD_PTR length = 0;
    // SMTO_ABORTIFHUNG and the 2 s limit keep a hung program from blocking the test. On failure
    // `length` stays 0 and the text is empty; text is read up to the 1024-character buffer.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &length);
    return std::wstring(text, length);
}

std::wstring ControlText(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

std::vector<std::wstring> ChildTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
    // EnumChildWindows visits descendants at every depth, not only direct children.
    EnumChildWindows(hwnd, CollectChildText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Imitates a button click: WM_COMMAND with the id, BN_CLICKED and the control's handle. It is
// posted, so the test goes on without waiting for the handler.
void PostCommand(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // Falls back to `window` itself when its thread's GUI state cannot be read or no window of it
    // has focus.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus)
        return window;
    return info.hwndFocus;
}

// A press and a release. They go to whichever window has the keyboard focus, not to a chosen one.
void TypeKey(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

// Changing nothing of an icon succeeds only for an icon that is there.
bool TrayIconShown(HWND window) {
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    // NIM_MODIFY finds the icon by window and id, so 1 must be the id the program added it with.
    // Its flags are 0, so nothing is changed.
    icon.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

// --- Pixels ----------------------------------------------------------------------------

Capture CaptureDrawing(int width, int height, const std::function<void(HDC)>& paint) {
    Capture capture;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top row, in the order Capture
    // keeps.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The DIB section hands out `bits`, the memory that drawing into `memory` fills.
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) {
        DeleteDC(memory);
        return capture;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    paint(memory);
    // GDI may batch drawing calls, so they are flushed before the bits are read.
    GdiFlush();
    capture.width = width;
    capture.height = height;
    auto* source = static_cast<const uint32_t*>(bits);
    capture.pixels.assign(source, source + static_cast<size_t>(width) * height);
    for (uint32_t& p : capture.pixels) p |= 0xFF000000u;  // GDI leaves alpha at 0
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return capture;
}

Capture CaptureScreenRect(const RECT& rect) {
    // `rect` is in screen coordinates; what is on the screen there is copied, including any window
    // that overlaps it.
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    return CaptureDrawing(width, height, [&](HDC dc) {
        HDC screen = GetDC(nullptr);
        BitBlt(dc, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
    });
}

Capture CaptureWindowClient(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    // The client area moved into screen coordinates. An overlapping window shows in the capture.
    RECT screen = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return CaptureScreenRect(screen);
}

namespace {
// Encoders are asked for in two steps: their size, then into a buffer of that size. The PNG one is
// found by its MIME type.
bool PngEncoder(CLSID* clsid) {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    if (size == 0) return false;
    std::vector<BYTE> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, encoders);
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(encoders[i].MimeType, L"image/png") == 0) {
            *clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}
}  // namespace

bool SavePng(const Capture& capture, const std::wstring& path) {
    CLSID clsid;
    // An empty capture, or no PNG encoder, gives false.
    if (capture.width <= 0 || !PngEncoder(&clsid)) return false;
    // The Bitmap reads the capture's own pixels as ARGB rows of width*4 bytes. The capture has to
    // stay unchanged until Save returns.
    Gdiplus::Bitmap bitmap(capture.width, capture.height, capture.width * 4, PixelFormat32bppARGB,
                           reinterpret_cast<BYTE*>(const_cast<uint32_t*>(capture.pixels.data())));
    return bitmap.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}

Capture BitmapPixels(Gdiplus::Bitmap& bitmap) {
    Capture c;
    const int width = static_cast<int>(bitmap.GetWidth());
    const int height = static_cast<int>(bitmap.GetHeight());
    Gdiplus::Rect all(0, 0, width, height);
    Gdiplus::BitmapData data;
    // LockBits converts any source format to 32-bit ARGB. A failure leaves an empty capture.
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) !=
        Gdiplus::Ok)
        return c;
    c.width = width;
    c.height = height;
    c.pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride);
        c.pixels.insert(c.pixels.end(), row, row + width);
    }
    bitmap.UnlockBits(&data);
    return c;
}

bool LoadPicture(const std::wstring& path, Capture* out) {
    Gdiplus::Bitmap bitmap(path.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;
    *out = BitmapPixels(bitmap);
    // False when the file cannot be loaded or its pixels cannot be read.
    return out->width > 0;
}

// GDI+ runs for this object's lifetime; every Gdiplus::Bitmap has to be gone before the destructor
// shuts it down.
GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

GdiplusSession::~GdiplusSession() {
    Gdiplus::GdiplusShutdown(token_);
}

}  // namespace testing_win
