/*
 * Implements FingerprintHost for Windows. ZAZAPIt.dll is bound separately by each host instance,
 * while Ridgeon.dll and Ridgal.dll are bound into process-wide tables that every host shares. Each
 * forwarding call checks its function pointer and returns a fixed fallback when that pointer is
 * unbound. Libraries load from the chosen folder, or from the executable's folder, with
 * LOAD_WITH_ALTERED_SEARCH_PATH, so their own dependencies are searched for beside them. Window
 * events go out through PostMessageW, and diagnostics go to the debugger output through WriteLine.
 */
#include "fingerprint/fingerprint_host_win.h"

#include <cstdio>
#include <vector>

#include "app/messages.h"
#include "fingerprint/livescan_api.h"
#include "fingerprint/ridgal.h"

namespace fingerprint {

// The engine header keeps its own copy of the message number so that it stays free of windows.h;
// this assert keeps the two numbers equal.
static_assert(kFpEventMessage == WM_FP_EVENT, "one number for the fingerprint message");
static_assert(sizeof(ZAZHANDLE) == sizeof(void*), "a ZAZ handle is pointer-sized");

namespace {

// Ridgeon.dll and Ridgal.dll are bound once for the process.
struct LivescanApi {
    // Set only by BindLivescan, and only once all five required entry points have resolved;
    // getDesc may stay null.
    HMODULE module = nullptr;
    LivescanInitFn init = nullptr;
    LivescanCloseFn close = nullptr;
    LivescanGetFPRawDataFn getRawData = nullptr;
    LivescanGetDescFn getDesc = nullptr;
    LivescanBeginCaptureFn beginCapture = nullptr;
    LivescanEndCaptureFn endCapture = nullptr;
};
struct QualityApi {
    HMODULE module = nullptr;
    FpBeginFn begin = nullptr;
    FpGetQualityScoreFn score = nullptr;
    FpEndFn end = nullptr;
};
// Shared by every WindowsFingerprintHost in the process, so UnloadAll on any one host clears them
// for all hosts.
LivescanApi g_livescan;
QualityApi g_quality;

// Held per host in zaz_ and released by that host's destructor or UnloadAll.
struct ZazApi {
    HMODULE module = nullptr;
    ZazOpenDeviceExFn open = nullptr;
    ZazCloseDeviceExFn close = nullptr;
    ZazGetImageFn getImage = nullptr;
    ZazUpImageFn upImage = nullptr;
    ZazErr2StrFn err2Str = nullptr;
};

// Adds "\r\n" only when the line lacks it, so "abc" and "abc\r\n" both come out as one line; a
// line shorter than two characters always gets it.
void WriteLine(const std::wstring& line) {
    OutputDebugStringW(line.c_str());
    if (line.size() < 2 || line.compare(line.size() - 2, 2, L"\r\n") != 0)
        OutputDebugStringW(L"\r\n");
}

// Passes GetProcAddress's result through void* to reach the typed pointer; a missing export gives
// null, which the callers test.
template <class Fn>
Fn Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class WindowsFingerprintHost : public FingerprintHost {
public:
    // Ensures a trailing separator so that PathOf can append a file name directly: "C:\\libs"
    // becomes "C:\\libs\\".
    explicit WindowsFingerprintHost(std::wstring folder) : folder_(std::move(folder)) {
        if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
    }
    ~WindowsFingerprintHost() override { UnloadZaz(); }

    // Returns at once when all five exports are bound. Otherwise it releases any earlier partial
    // binding and loads again, which is how a failed binding gets retried by the next call.
    bool BindZaz() override {
        if (zaz_.module && zaz_.open && zaz_.close && zaz_.getImage && zaz_.upImage && zaz_.err2Str)
            return true;
        UnloadZaz();
        const std::wstring path = PathOf(L"ZAZAPIt.dll");
        if (path.empty()) {
            WriteLine(L"[ZAZ288] Cannot resolve the executable directory.\r\n");
            return false;
        }
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            const DWORD error = GetLastError();
            wchar_t line[MAX_PATH + 160];
            // ERROR_BAD_EXE_FORMAT gets its own message because it means the DLL was built for the
            // other bitness.
            if (error == ERROR_BAD_EXE_FORMAT)
                std::swprintf(line, sizeof line / sizeof line[0],
                              L"[ZAZ288] Cannot load %ls: architecture mismatch (Win32 DLL "
                              L"required, error %lu)\r\n",
                              path.c_str(), error);
            else
                std::swprintf(line, sizeof line / sizeof line[0],
                              L"[ZAZ288] Cannot load optional DLL %ls (error %lu)\r\n",
                              path.c_str(), error);
            WriteLine(line);
            return false;
        }
        zaz_.module = module;
        zaz_.open = Resolve<ZazOpenDeviceExFn>(module, "ZAZOpenDeviceEx");
        zaz_.close = Resolve<ZazCloseDeviceExFn>(module, "ZAZCloseDeviceEx");
        zaz_.getImage = Resolve<ZazGetImageFn>(module, "ZAZGetImage");
        zaz_.upImage = Resolve<ZazUpImageFn>(module, "ZAZUpImage");
        zaz_.err2Str = Resolve<ZazErr2StrFn>(module, "ZAZErr2Str");
        // All five exports are required. If any one is missing, the whole module is released and
        // zaz_ is cleared, so the Zaz* calls return 1.
        if (!zaz_.open || !zaz_.close || !zaz_.getImage || !zaz_.upImage || !zaz_.err2Str) {
            WriteLine(L"[ZAZ288] ZAZAPIt.dll is missing one or more required exports.\r\n");
            UnloadZaz();
            return false;
        }
        WriteLine(
            L"[ZAZ288] Loaded optional Win32 ZAZAPIt.dll and resolved all required "
            L"exports.\r\n");
        return true;
    }
    int ZazOpenDevice(int deviceType, ZAZHANDLE* handle) override {
        return zaz_.open ? zaz_.open(handle, deviceType, 0, 0, 2, 0) : 1;
    }
    int ZazCloseDevice(ZAZHANDLE handle) override { return zaz_.close ? zaz_.close(handle) : 1; }
    int ZazGetImage(ZAZHANDLE handle) override {
        return zaz_.getImage ? zaz_.getImage(handle, ZAZ_ADDRESS_ALL) : 1;
    }
    int ZazUpImage(ZAZHANDLE handle, uint8_t* image, int* byteCount) override {
        return zaz_.upImage ? zaz_.upImage(handle, ZAZ_ADDRESS_ALL, image, byteCount) : 1;
    }
    // Zero-fills the buffer and forces its last byte to zero so that the conversion stops within
    // the buffer. The first MultiByteToWideChar call counts units including the terminator. A
    // result of 0 (failure) or 1 (empty text) yields an empty string. For "abc" it counts 4,
    // converts into 4 units, then resizes to 3.
    std::wstring ZazErrorText(int code) override {
        if (!zaz_.err2Str) return std::wstring();
        std::vector<char> text(ZAZ_ERROR_TEXT_BYTES, 0);
        zaz_.err2Str(code, text.data());
        text.back() = '\0';  // the library's text may fill the whole buffer
        const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), -1, nullptr, 0);
        if (units <= 1) return std::wstring();
        std::wstring wide(static_cast<size_t>(units), L'\0');
        MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), -1, &wide[0], units);
        wide.resize(static_cast<size_t>(units - 1));
        return wide;
    }

    // Ridgal.dll is tried only after Ridgeon.dll is bound, so QualityBound can be false while
    // LivescanBound is true.
    void BindScannerLibraries() override {
        if (!BindLivescan()) return;
        BindQuality();
    }
    bool LivescanBound() override {
        return g_livescan.init && g_livescan.close && g_livescan.getRawData &&
               g_livescan.beginCapture && g_livescan.endCapture;
    }
    bool QualityBound() override { return g_quality.begin && g_quality.score && g_quality.end; }
    // The fallback 0 differs from LIVESCAN_OK (1), so an unbound call reads as a failure.
    int LivescanInit() override { return g_livescan.init ? g_livescan.init() : 0; }
    int LivescanClose() override { return g_livescan.close ? g_livescan.close() : 0; }
    void LivescanGetDesc(uint8_t* desc) override {
        if (g_livescan.getDesc) g_livescan.getDesc(desc);
    }
    int LivescanBeginCapture(int channel) override {
        return g_livescan.beginCapture ? g_livescan.beginCapture(channel) : 0;
    }
    int LivescanGetRawData(int channel, uint8_t* image) override {
        return g_livescan.getRawData ? g_livescan.getRawData(channel, image) : 0;
    }
    int LivescanEndCapture(int channel) override {
        return g_livescan.endCapture ? g_livescan.endCapture(channel) : 0;
    }
    int QualityBegin() override { return g_quality.begin ? g_quality.begin() : 0; }
    int QualityScore(const uint8_t* image, uint8_t* score) override {
        return g_quality.score ? g_quality.score(image, score) : 0;
    }
    int QualityEnd() override { return g_quality.end ? g_quality.end() : 0; }

    // Frees this host's ZAZ module and the shared Ridgeon and Ridgal modules, then resets the
    // tables; the *Bound checks then fail and the Bind* calls load afresh.
    void UnloadAll() override {
        UnloadZaz();
        if (g_livescan.module) FreeLibrary(g_livescan.module);
        g_livescan = LivescanApi{};
        if (g_quality.module) FreeLibrary(g_quality.module);
        g_quality = QualityApi{};
    }

    bool IsLiveWindow(void* window) override { return IsWindow(static_cast<HWND>(window)) != 0; }
    void PostEvent(void* window, unsigned message, uintptr_t wParam, intptr_t lParam) override {
        PostMessageW(static_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                     static_cast<LPARAM>(lParam));
    }
    void Log(const std::wstring& line) override { WriteLine(line); }

private:
    // An empty result, from ModulePath failing, leads Load to report ERROR_PATH_NOT_FOUND without
    // calling LoadLibraryExW.
    std::wstring PathOf(const wchar_t* name) const {
        return folder_.empty() ? ModulePath(name) : folder_ + name;
    }

    HMODULE Load(const wchar_t* name) {
        const std::wstring path = PathOf(name);
        HMODULE module = path.empty()
                             ? nullptr
                             : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            // When the path is empty, no load was attempted, so GetLastError would hold an
            // unrelated code.
            const DWORD error = path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
            wchar_t line[128];
            std::swprintf(line, sizeof line / sizeof line[0],
                          L"[Fingerprint] Load %ls failed (%lu)", name, error);
            WriteLine(line);
        }
        return module;
    }

    // Resolves into a local table and copies it to the global only when all five required exports
    // resolved, so the global is never partly bound. Once a module is held, later calls return
    // true without resolving again.
    bool BindLivescan() {
        if (g_livescan.module) return true;
        HMODULE module = Load(L"Ridgeon.dll");
        if (!module) return false;
        LivescanApi api;
        api.module = module;
        api.init = Resolve<LivescanInitFn>(module, "LIVESCAN_Init");
        api.close = Resolve<LivescanCloseFn>(module, "LIVESCAN_Close");
        api.getRawData = Resolve<LivescanGetFPRawDataFn>(module, "LIVESCAN_GetFPRawData");
        api.getDesc = Resolve<LivescanGetDescFn>(module, "LIVESCAN_GetDesc");
        api.beginCapture = Resolve<LivescanBeginCaptureFn>(module, "LIVESCAN_BeginCapture");
        api.endCapture = Resolve<LivescanEndCaptureFn>(module, "LIVESCAN_EndCapture");
        if (!api.init || !api.close || !api.getRawData || !api.beginCapture || !api.endCapture) {
            WriteLine(L"[Fingerprint] Ridgeon.dll is missing required entry points");
            FreeLibrary(module);
            g_livescan = LivescanApi{};
            return false;
        }
        g_livescan = api;
        return true;
    }

    // Same pattern as BindLivescan. The caller is not told of a failure; it learns of it from
    // QualityBound.
    void BindQuality() {
        if (g_quality.module) return;
        HMODULE module = Load(L"Ridgal.dll");
        if (!module) return;
        QualityApi api;
        api.module = module;
        api.begin = Resolve<FpBeginFn>(module, "FP_Begin");
        api.score = Resolve<FpGetQualityScoreFn>(module, "FP_GetQualityScore");
        api.end = Resolve<FpEndFn>(module, "FP_End");
        if (!api.begin || !api.score || !api.end) {
            WriteLine(L"[Fingerprint] Ridgal.dll is missing required entry points");
            FreeLibrary(module);
            g_quality = QualityApi{};
            return;
        }
        g_quality = api;
    }

    void UnloadZaz() {
        if (zaz_.module) FreeLibrary(zaz_.module);
        zaz_ = ZazApi{};
    }

    std::wstring folder_;
    ZazApi zaz_;
};

}  // namespace

// A result of n == MAX_PATH means the path was cut short, so it is refused. The cut keeps the
// backslash: "C:\\app\\x.exe" with "Ridgeon.dll" gives "C:\\app\\Ridgeon.dll".
std::wstring ModulePath(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(path, n);
    const size_t cut = folder.find_last_of(L'\\');
    if (cut == std::wstring::npos) return std::wstring();
    return folder.substr(0, cut + 1) + name;
}

// The concrete host type stays inside this file; callers see only the FingerprintHost interface.
std::unique_ptr<FingerprintHost> MakeWindowsFingerprintHost(const std::wstring& folder) {
    return std::make_unique<WindowsFingerprintHost>(folder);
}

}  // namespace fingerprint
