/*
 * Runs signature sessions on the UG05 pad through its vendor library, which is copied into a
 * LocalAppData folder named by its SHA-256, checked again there and loaded from that copy.
 * UpdatePresence tracks the pad through the environment's HID enumeration. StartSession prepares
 * and loads the copy, reserves a unique PNG path and opens the pad's HID interface. It then opens
 * the device, claims the picture callback for session_, arms it, starts the reader thread,
 * registers the callback and starts signing. The reader thread hands each full report to session_,
 * which calls Announce to post WM_SIGN_UG05. CloseSession and Shutdown undo these steps.
 */
#include "devices/ug05/ug05_adapter.h"

#include <bcrypt.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <memory>
#include <utility>

#include "app/debug_log.h"
#include "app/messages.h"

namespace velqorn {

namespace {

// Bytes read per ReadFile call while hashing.
constexpr DWORD kHashChunk = 65536;
// Appended to the LocalAppData path; PrepareRuntime adds the source digest as the last folder, so
// each distinct library build gets its own folder.
constexpr wchar_t kRuntimeFolder[] = L"\\VE Zuzuri Duzadazav\\ug05\\";

// The library's picture callback: it forwards the Base64 PNG text to DeliverUg05Picture and always
// returns 0.
int32_t WINAPI OnBase64Picture(const char* base64Png) {
    DeliverUg05Picture(base64Png);
    return 0;
}

// Treats both null and INVALID_HANDLE_VALUE as no handle, since events use one and files the
// other, and always leaves null behind.
void CloseIfValid(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// False both for a missing path and for a directory.
bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file copied from a read-only source is read-only too, and could then not be replaced
// when it no longer verifies.
void ClearReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return;
    const DWORD rest = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Clearing the only attribute would leave 0, so FILE_ATTRIBUTE_NORMAL is set instead.
    SetFileAttributesW(path.c_str(), rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

// Ug05PathConversionFor uses its own constants; this compile-time check ties them to the Win32
// values passed to WideCharToMultiByte.
static_assert(kCodePageUtf8 == CP_UTF8 && kWcNoBestFitChars == WC_NO_BEST_FIT_CHARS &&
                  kWcErrInvalidChars == WC_ERR_INVALID_CHARS,
              "the conversion's constants are the system's");

// Converts to the library's code page without substituting characters. A default character used,
// or a size mismatch between the sizing and converting calls, returns false and leaves out
// unchanged.
bool ToSdkCodePage(const std::wstring& text, UINT codePage, std::string* out) {
    const Ug05PathConversion how = Ug05PathConversionFor(codePage);
    const DWORD flags = how.flags;
    BOOL usedDefault = FALSE;
    // Default-character reporting is requested only where the conversion allows it, since
    // WideCharToMultiByte rejects that argument for UTF-8; otherwise usedDefault stays FALSE.
    BOOL* used = how.askUsedDefault ? &usedDefault : nullptr;
    const int size =
        WideCharToMultiByte(codePage, flags, text.c_str(), -1, nullptr, 0, nullptr, used);
    if (size <= 0 || usedDefault) return false;
    std::string converted(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, text.c_str(), -1, &converted[0], size, nullptr,
                            used) != size ||
        usedDefault)
        return false;
    // size includes the terminator because the input length is -1: a 4-character path gives size 5
    // and is cut to 4.
    converted.resize(static_cast<size_t>(size) - 1);  // without the terminator
    *out = std::move(converted);
    return true;
}

// With a shared list, the source is filtered to the vendor id; otherwise the adapter gets its own.
// The enumerate lambda shares ownership of it.
Ug05Adapter::Environment Ug05Adapter::ProgramEnvironment(std::shared_ptr<SharedHidDevices> hid) {
    Environment env;
    std::shared_ptr<IHidDeviceSource> source =
        hid ? hid->Source({kUgeeVendorId}) : CreateHidDeviceSource();
    env.enumerate = [source] { return source->Enumerate(kUgeeVendorId); };
    env.openInterface = [](const std::wstring& path) { return OpenUg05ReportChannel(path); };
    env.log = [](const std::wstring& text) { DebugLog(L"[UG05] %ls\r\n", text.c_str()); };
    return env;
}

Ug05Adapter::Ug05Adapter() : Ug05Adapter(ProgramEnvironment()) {}

// session_ calls back into this adapter to announce new events and to log.
Ug05Adapter::Ug05Adapter(Environment environment)
    : env_(std::move(environment)),
      session_([this] { Announce(); }, [this](const std::wstring& text) { Log(text); }) {}

// Shutdown ends any session and stops the reader before the library module is freed.
Ug05Adapter::~Ug05Adapter() {
    Shutdown();
    UnloadSdk();
}

void Ug05Adapter::Log(const std::wstring& text) const {
    if (env_.log) env_.log(text);
}

void Ug05Adapter::LogWin32(const wchar_t* step, DWORD error) const {
    wchar_t line[512];
    std::swprintf(line, 512, L"%ls failed (Win32 error=%lu).", step,
                  static_cast<unsigned long>(error));
    Log(line);
}

void Ug05Adapter::LogSdk(const wchar_t* entryPoint, int result) const {
    wchar_t line[256];
    std::swprintf(line, 256, L"%ls failed (result=%d).", entryPoint, result);
    Log(line);
}

// Nothing is posted when no window is set or the window has been destroyed.
void Ug05Adapter::Announce() {
    const HWND window = window_.load();
    if (window != nullptr && IsWindow(window)) PostMessageW(window, WM_SIGN_UG05, 0, 0);
}

// PeekMessageW removes messages only for windows of the calling thread, so other threads return at
// once; called after the queue is cleared, so no notification is left pointing at dropped events.
void Ug05Adapter::DropWaitingMessages() {
    const HWND window = window_.load();
    if (window == nullptr || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return;
    MSG msg;
    while (PeekMessageW(&msg, window, WM_SIGN_UG05, WM_SIGN_UG05, PM_REMOVE)) {
    }
}

// On presence, refreshes the path, product and serial on every poll, but logs only the change to
// connected. On absence, fails an active session, closes any session and clears the pad's details.
// Returns whether the pad is present.
bool Ug05Adapter::UpdatePresence() {
    const Ug05Presence found = env_.enumerate ? FindUg05(env_.enumerate()) : Ug05Presence();
    if (found.present) {
        // exchange returns the previous state, so the connection is logged once per arrival.
        const bool was = connected_.exchange(true);
        devicePath_ = found.devicePath;
        product_ = found.product;
        serial_ = found.serial;
        if (!was) {
            wchar_t line[700];
            std::swprintf(line, 700,
                          L"Connected (VID=28BD PID=600C, product=\"%ls\", serial=\"%ls\").",
                          product_.empty() ? L"unknown" : product_.c_str(),
                          serial_.empty() ? L"unknown" : serial_.c_str());
            Log(line);
        }
        return true;
    }
    const bool was = connected_.exchange(false);
    // Only a disconnection seen during an active session is reported as a session failure.
    if (was && session_.state() == kUg05Active)
        session_.EndSession(kUg05Failure,
                            L"UG05 was disconnected during an active signature session.");
    CloseSession();
    devicePath_.clear();
    product_.clear();
    serial_.clear();
    return false;
}

// Hashes from the handle's current position to the end in 64 KiB chunks, so callers pass a freshly
// opened file. The result is 64 lowercase hex digits; byte 0xA3 becomes "a3".
bool Ug05Adapter::HashOpenFile(HANDLE file, std::wstring* hex) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
    unsigned char digest[32] = {};
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        // With nothrow, a failed allocation counts as a hashing failure instead of throwing.
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kHashChunk]);
        ok = buffer != nullptr;
        while (ok) {
            DWORD got = 0;
            if (!ReadFile(file, buffer.get(), kHashChunk, &got, nullptr)) {
                LogWin32(L"Reading UG05Sign.dll for SHA-256", GetLastError());
                ok = false;
                break;
            }
            // A successful read of 0 bytes marks the end of the file.
            if (got == 0) break;
            ok = BCryptHashData(hash, buffer.get(), got, 0) == 0;
        }
        // ok stays true only if every read and hash step succeeded.
        ok = ok && BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0;
    }
    // Both handles are released on every path.
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) {
        Log(L"Could not calculate the SHA-256 of UG05Sign.dll.");
        return false;
    }
    static const wchar_t kDigits[] = L"0123456789abcdef";
    hex->clear();
    for (unsigned char byte : digest) {
        hex->push_back(kDigits[byte >> 4]);
        hex->push_back(kDigits[byte & 0x0F]);
    }
    return true;
}

bool Ug05Adapter::FileSha256(const std::wstring& path, std::wstring* hex) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogWin32(L"Opening UG05Sign.dll for SHA-256", GetLastError());
        return false;
    }
    const bool ok = HashOpenFile(file, hex);
    CloseHandle(file);
    return ok;
}

// For verifiedCopy_, INVALID_HANDLE_VALUE rather than null means no handle.
void Ug05Adapter::CloseVerifiedCopy() {
    if (verifiedCopy_ != INVALID_HANDLE_VALUE) CloseHandle(verifiedCopy_);
    verifiedCopy_ = INVALID_HANDLE_VALUE;
}

// Hashes UG05Sign.dll from the executable's folder (or env_.executableFolder) and makes sure a
// byte-identical copy sits in the LocalAppData folder named by that hash, leaving verifiedCopy_
// open on the copy. A matching copy is reused; otherwise it is overwritten and checked again. Any
// failure returns false with no handle held.
bool Ug05Adapter::PrepareRuntime() {
    // Drops a handle left by an earlier call that never reached LoadSdk.
    CloseVerifiedCopy();
    std::wstring folder = env_.executableFolder;
    if (folder.empty()) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // n equal to MAX_PATH means truncation, which is reported as ERROR_INSUFFICIENT_BUFFER.
        if (n == 0 || n >= MAX_PATH) {
            LogWin32(L"Resolving the executable directory for UG05Sign.dll",
                     n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        folder.assign(path, n);
        const size_t cut = folder.find_last_of(L"\\/");
        if (cut == std::wstring::npos) return false;
        folder.resize(cut + 1);
    } else if (folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    const std::wstring source = folder + L"UG05Sign.dll";
    if (!IsFile(source)) {
        Log(L"UG05Sign.dll is missing from the executable directory.");
        return false;
    }
    std::wstring digest;
    if (!FileSha256(source, &digest)) return false;

    std::wstring base = env_.localAppData;
    if (base.empty()) {
        PWSTR known = nullptr;
        // The returned string must be freed even when the call fails.
        if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &known))) {
            if (known != nullptr) CoTaskMemFree(known);
            Log(L"Could not resolve LocalAppData for the UG05 runtime directory.");
            return false;
        }
        base = known;
        CoTaskMemFree(known);
    }
    runtimeDir_ = base + kRuntimeFolder + digest;
    // SHCreateDirectoryExW creates every missing level and returns its error code directly.
    const int created = SHCreateDirectoryExW(nullptr, runtimeDir_.c_str(), nullptr);
    // An existing folder is expected: the same digest maps to the same folder on every run.
    if (created != ERROR_SUCCESS && created != ERROR_FILE_EXISTS &&
        created != ERROR_ALREADY_EXISTS) {
        LogWin32(L"Creating the UG05 AppData runtime directory", static_cast<DWORD>(created));
        return false;
    }
    sdkPath_ = runtimeDir_ + L"\\UG05Sign.dll";

    // The copy is held open against writers from its check until it is loaded, so the bytes
    // that passed are the bytes that run.
    auto openCopy = [&] {
        return CreateFileW(sdkPath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    };
    // A copy whose hash already matches is reused; a mismatched or unreadable one falls through
    // and is replaced.
    if (IsFile(sdkPath_)) {
        HANDLE existing = openCopy();
        std::wstring copyDigest;
        if (existing != INVALID_HANDLE_VALUE && HashOpenFile(existing, &copyDigest) &&
            copyDigest == digest) {
            verifiedCopy_ = existing;
            return true;
        }
        if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    }
    ClearReadOnly(sdkPath_);
    // FALSE lets the copy overwrite an existing file.
    if (!CopyFileW(source.c_str(), sdkPath_.c_str(), FALSE)) {
        LogWin32(L"Copying UG05Sign.dll to its AppData runtime directory", GetLastError());
        return false;
    }
    // Cleared again so a later replacement can overwrite this copy.
    ClearReadOnly(sdkPath_);
    HANDLE copy = openCopy();
    std::wstring copyDigest;
    bool verified = false;
    if (copy == INVALID_HANDLE_VALUE)
        LogWin32(L"Opening UG05Sign.dll for SHA-256", GetLastError());
    else
        verified = HashOpenFile(copy, &copyDigest) && copyDigest == digest;
    // On failure the unverified file stays in place but no handle is kept, so StartSession fails.
    if (!verified) {
        if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
        Log(L"The AppData copy of UG05Sign.dll failed SHA-256 verification.");
        return false;
    }
    verifiedCopy_ = copy;
    return true;
}

// Resets every entry point together with the module, so complete() is false afterwards.
void Ug05Adapter::UnloadSdk() {
    if (sdkModule_ != nullptr) FreeLibrary(sdkModule_);
    sdkModule_ = nullptr;
    api_ = Ug05SignApi();
}

// Loads the copy PrepareRuntime verified. The verified handle is closed only after LoadLibraryExW
// has mapped the file, so the check covers the loaded bytes.
bool Ug05Adapter::LoadSdk() {
    // When the library is already loaded, the fresh check is not needed and its handle is just
    // released.
    if (sdkModule_ != nullptr && api_.complete()) {
        CloseVerifiedCopy();
        return true;
    }
    UnloadSdk();
    // When the environment sets it, this hook receives the path just before loading.
    if (env_.beforeLoad) env_.beforeLoad(sdkPath_);
    sdkModule_ = LoadLibraryExW(sdkPath_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read immediately, before CloseVerifiedCopy can change the last error.
    const DWORD error = GetLastError();
    CloseVerifiedCopy();
    if (sdkModule_ == nullptr) {
        // ERROR_BAD_EXE_FORMAT signals a DLL built for a different bitness than the process.
        if (error == ERROR_BAD_EXE_FORMAT)
            Log(L"DLL bitness mismatch while loading UG05Sign.dll.");
        else
            LogWin32(L"Loading the AppData copy of UG05Sign.dll", error);
        return false;
    }
    api_.openDevice = reinterpret_cast<decltype(api_.openDevice)>(
        reinterpret_cast<void*>(GetProcAddress(sdkModule_, "UgeeOpenDevice")));
    api_.startSign = reinterpret_cast<decltype(api_.startSign)>(
        reinterpret_cast<void*>(GetProcAddress(sdkModule_, "UgeeStartSign")));
    api_.getBase64CallBack = reinterpret_cast<decltype(api_.getBase64CallBack)>(
        reinterpret_cast<void*>(GetProcAddress(sdkModule_, "UgeeGetBase64CallBack")));
    api_.closeDevice = reinterpret_cast<decltype(api_.closeDevice)>(
        reinterpret_cast<void*>(GetProcAddress(sdkModule_, "UgeeCloseDevice")));
    if (!api_.complete()) {
        Log(L"UG05Sign.dll is missing one or more required exports: UgeeOpenDevice, "
            L"UgeeStartSign, UgeeGetBase64CallBack, UgeeCloseDevice.");
        UnloadSdk();
        return false;
    }
    return true;
}

// Deletes this session's PNG and a sign.bmp in the runtime folder, then forgets the PNG path;
// DeleteFileW failures are ignored.
void Ug05Adapter::DeleteSessionFiles() {
    const std::wstring png = session_.picturePath();
    if (!png.empty()) {
        DeleteFileW(png.c_str());
        session_.SetPicturePath(std::wstring());
    }
    if (!runtimeDir_.empty()) DeleteFileW((runtimeDir_ + L"\\sign.bmp").c_str());
}

// With a zero-timeout wait, WAIT_TIMEOUT means the thread has not yet ended.
bool Ug05Adapter::ReaderRunning() const {
    return readerThread_ != nullptr && WaitForSingleObject(readerThread_, 0) == WAIT_TIMEOUT;
}

// Signals stop, cancels the pending read so the reader's wait ends, joins the thread, then closes
// the HID handle and events. Every step checks its handle, so with no reader this only resets the
// fields.
void Ug05Adapter::StopReader() {
    if (stopEvent_ != nullptr) SetEvent(stopEvent_);
    if (hidHandle_ != INVALID_HANDLE_VALUE) CancelIoEx(hidHandle_, nullptr);
    if (readerThread_ != nullptr) {
        WaitForSingleObject(readerThread_, INFINITE);
        CloseHandle(readerThread_);
        readerThread_ = nullptr;
    }
    if (hidHandle_ != INVALID_HANDLE_VALUE) CloseHandle(hidHandle_);
    hidHandle_ = INVALID_HANDLE_VALUE;
    CloseIfValid(readEvent_);
    CloseIfValid(stopEvent_);
}

DWORD WINAPI Ug05Adapter::ReaderMain(void* self) {
    static_cast<Ug05Adapter*>(self)->ReaderLoop();
    return 0;
}

// Reads fixed-size reports with overlapped I/O until stopEvent_ is set, a read fails or
// ParseReport returns false. A failure while not stopping marks the pad disconnected and ends the
// session as a failure.
void Ug05Adapter::ReaderLoop() {
    auto stopping = [this] { return WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0; };
    auto fail = [this](const wchar_t* step, DWORD error) {
        LogWin32(step, error);
        connected_.store(false);
        session_.EndSession(kUg05Failure,
                            L"UG05 HID reading failed; the active signature was cancelled.");
    };
    uint8_t report[kUg05ReportSize];
    while (!stopping()) {
        // readEvent_ is manual-reset, so it is cleared before each read.
        ResetEvent(readEvent_);
        OVERLAPPED overlapped = {};
        overlapped.hEvent = readEvent_;
        DWORD got = 0;
        // A read that completes at once returns TRUE, and its byte count still comes from
        // GetOverlappedResult below.
        if (!ReadFile(hidHandle_, report, kUg05ReportSize, &got, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                if (!stopping()) fail(L"Reading the UG05 HID interface", error);
                return;
            }
            // The read fills `report` and `overlapped` in this frame: it is over, or cancelled
            // and waited for, before the loop leaves the frame.
            auto abandonRead = [&] {
                CancelIoEx(hidHandle_, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(hidHandle_, &overlapped, &ignored, TRUE);
            };
            DWORD which;
            if (env_.waitForReport) {
                // The environment may replace the wait; it must return WAIT_OBJECT_0 for stop and
                // WAIT_OBJECT_0 + 1 for a finished read.
                which = env_.waitForReport(stopEvent_, readEvent_);
            } else {
                const HANDLE waits[] = {stopEvent_, readEvent_};
                which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            }
            // Stop takes priority: the pending read is cancelled and awaited before the frame is
            // left.
            if (which == WAIT_OBJECT_0) {
                abandonRead();
                return;
            }
            // Any other wait result, or a read that finished with an error, ends the loop.
            if (which != WAIT_OBJECT_0 + 1 ||
                !GetOverlappedResult(hidHandle_, &overlapped, &got, FALSE)) {
                // Saved before abandonRead, whose calls would overwrite the last error.
                const DWORD waitError = GetLastError();
                abandonRead();
                if (!stopping()) fail(L"Completing the UG05 overlapped HID read", waitError);
                return;
            }
        } else if (!GetOverlappedResult(hidHandle_, &overlapped, &got, FALSE)) {
            // A completed read whose result cannot be fetched counts as no data.
            got = 0;
        }
        // Short reads are ignored; only a full-size report is parsed.
        if (got == kUg05ReportSize && !session_.ParseReport(report)) return;
    }
}

// Starts from scratch: any old session is closed and its queued events and messages dropped. A pen
// width below 1 becomes 5. Failures after the HID handle is opened tear down through StopReader or
// CloseSession, so false leaves no reader, HID handle or claimed callback.
bool Ug05Adapter::StartSession(int penWidth) {
    CloseSession();
    session_.ClearQueue();
    DropWaitingMessages();
    penWidth_ = penWidth < 1 ? 5 : penWidth;

    if (!UpdatePresence()) {
        Log(L"Cannot start signing because VID=28BD PID=600C is not present.");
        return false;
    }
    // The pad can be present without the interface path this session needs.
    if (devicePath_.empty()) {
        Log(L"Cannot start signing because the MI_01 Col02 HID interface was not found.");
        return false;
    }
    if (!PrepareRuntime() || !LoadSdk()) {
        CloseVerifiedCopy();
        return false;
    }
    // Removes files from an earlier session before a new name is chosen.
    DeleteSessionFiles();

    GUID guid;
    wchar_t guidText[64] = {};
    // StringFromGUID2 returns the count including the terminator, 39 for a braced GUID; anything
    // under 38 is treated as failure.
    if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, guidText, 64) < 38) {
        Log(L"Could not create a unique UG05 signature filename.");
        return false;
    }
    // Characters 1 to 36 are the GUID without its braces.
    const std::wstring unique(guidText + 1, guidText + 37);  // without the braces
    const std::wstring png = runtimeDir_ + L"\\sign-" + unique + L".png";
    // Creating and deleting the file proves the folder is writable before the device is opened;
    // the path itself is handed to startSign later.
    HANDLE probe = CreateFileW(png.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        LogWin32(L"Testing the UG05 AppData runtime directory", GetLastError());
        return false;
    }
    CloseHandle(probe);
    DeleteFileW(png.c_str());
    session_.SetPicturePath(png);

    // Any earlier reader and its handles are gone before new ones are stored.
    StopReader();
    hidHandle_ = env_.openInterface ? env_.openInterface(devicePath_) : INVALID_HANDLE_VALUE;
    if (hidHandle_ == INVALID_HANDLE_VALUE) {
        LogWin32(L"Opening the UG05 MI_01 Col02 HID interface", GetLastError());
        DeleteSessionFiles();
        return false;
    }
    // Both events are manual-reset and start unsignalled; the reader resets readEvent_ itself.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent_ == nullptr || readEvent_ == nullptr) {
        LogWin32(L"Creating UG05 HID reader events", GetLastError());
        StopReader();
        DeleteSessionFiles();
        return false;
    }

    const int opened = api_.openDevice();
    if (opened != 0) {
        LogSdk(L"UgeeOpenDevice", opened);
        // From here on, CloseSession also closes the opened device, releases the callback claim
        // and stops the reader.
        CloseSession();
        return false;
    }
    sdkOpen_ = true;
    // OnBase64Picture carries no context, so only one session can own the library's picture
    // callback at a time.
    if (!ClaimUg05Callback(&session_)) {
        Log(L"Another UG05 adapter instance is already using the SDK callback.");
        CloseSession();
        return false;
    }
    session_.Arm();
    // Reading starts only now that the session is armed, so a report already waiting is
    // read by this session instead of ending the reader (a pen still down from before
    // draws nothing until it has been lifted).
    readerThread_ = CreateThread(nullptr, 0, &Ug05Adapter::ReaderMain, this, 0, nullptr);
    if (readerThread_ == nullptr) {
        LogWin32(L"Creating the UG05 HID reader thread", GetLastError());
        CloseSession();
        return false;
    }

    const int registered = api_.getBase64CallBack(&OnBase64Picture);
    if (registered != 0) {
        LogSdk(L"UgeeGetBase64CallBack", registered);
        CloseSession();
        return false;
    }
    std::string ansi;
    // The library takes a narrow path in the ANSI code page; a path with characters that page
    // lacks is refused, not mangled.
    if (!ToSdkCodePage(session_.picturePath(), GetACP(), &ansi)) {
        Log(L"The UG05 AppData PNG path cannot be represented for the vendor SDK.");
        CloseSession();
        return false;
    }
    const int started = api_.startSign(penWidth_, ansi.c_str());
    if (started != 0) {
        LogSdk(L"UgeeStartSign", started);
        CloseSession();
        return false;
    }
    Log(L"Signature session started (800x420, pressure levels=1024).");
    return true;
}

// Reuses the last pen width; StartSession's first step closes the running session.
bool Ug05Adapter::RestartSession() {
    Log(L"Restarting the UG05 SDK session to clear both signature canvases.");
    return StartSession(penWidth_);
}

// Disarms the session, closes the device if it was opened, releases the callback, stops the
// reader, forgets pen-down state and deletes the session's files. Queued events are kept;
// StopSession also drops them.
void Ug05Adapter::CloseSession() {
    session_.Disarm();
    if (sdkOpen_) {
        const int closed = api_.closeDevice ? api_.closeDevice() : 0;
        if (closed != 0) LogSdk(L"UgeeCloseDevice", closed);
        sdkOpen_ = false;
    }
    ReleaseUg05Callback(&session_);
    StopReader();
    session_.ClearPenDown();
    DeleteSessionFiles();
}

void Ug05Adapter::StopSession() {
    CloseSession();
    session_.ClearQueue();
    DropWaitingMessages();
}

// Unlike StopSession, it also marks the pad gone and forgets its details; the library stays loaded
// until the destructor calls UnloadSdk.
void Ug05Adapter::Shutdown() {
    connected_.store(false);
    CloseSession();
    devicePath_.clear();
    product_.clear();
    serial_.clear();
    session_.ClearQueue();
    DropWaitingMessages();
}

}  // namespace velqorn
