// The UGEE UG05 pad. Its SDK (UG05Sign.dll, loaded from a SHA-256-verified copy under
// LocalAppData) runs the session on the pad and hands over the finished picture; meanwhile
// a reader thread reads the pad's HID interface "MI_01 Col02" so that the strokes are drawn
// live and the pad's clear and cancel keys act. Events go into the session's queue and are
// announced with WM_SIGN_UG05; the signing window drains them with PopEvent.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "devices/adapters.h"
#include "devices/utf8.h"
#include "devices/hid_device_list.h"
#include "devices/hid_probe.h"
#include "devices/ug05/ug05_session.h"
#include "devices/ug05/ug05sign_api.h"

// Opens the pad's HID interface for overlapped reading: the device in the program; test
// and demo builds link a scripted report channel instead.
HANDLE OpenUg05ReportChannel(const std::wstring& devicePath);

namespace velqorn {

// The session picture's path as the SDK takes it: in the system's ANSI code page
// `codePage` (the program passes GetACP()), each character exactly, without best-fit
// substitutes. False when a character has no exact form there. With UTF-8 as the ANSI code
// page (65001) every character has one, except an unpaired surrogate.
bool ToSdkCodePage(const std::wstring& text, UINT codePage, std::string* out);

class Ug05Adapter : public IUg05Adapter {
public:
    // What the adapter needs from its surroundings; the program's defaults use the HID
    // device list, the HID interface, the debugger output and the system's folders.
    struct Environment {
        std::function<std::vector<HidDeviceRecord>()> enumerate;
        // An overlapped handle, or INVALID_HANDLE_VALUE (the system error left set).
        std::function<HANDLE(const std::wstring& devicePath)> openInterface;
        // One diagnostic text, without the "[UG05] " tag and the line end.
        std::function<void(const std::wstring&)> log;
        // Where UG05Sign.dll is taken from; empty: the running executable's folder.
        std::wstring executableFolder;
        // The per-user folder the runtime directory goes under; empty: LocalAppData.
        std::wstring localAppData;
        // Called with the verified copy's path just before it is loaded; may be empty.
        std::function<void(const std::wstring& sdkPath)> beforeLoad;
        // The reader's wait for the stop event or a finished read: a WAIT_OBJECT_0 result
        // (or another, with the system error set). Empty: WaitForMultipleObjects on both
        // without limit.
        std::function<DWORD(HANDLE stopEvent, HANDLE readEvent)> waitForReport;
    };
    // `hid`: the device list the other presence probes share (one reading per poll);
    // without it the adapter reads the HID devices itself.
    static Environment ProgramEnvironment(std::shared_ptr<SharedHidDevices> hid = nullptr);

    Ug05Adapter();
    explicit Ug05Adapter(Environment environment);
    ~Ug05Adapter() override;
    Ug05Adapter(const Ug05Adapter&) = delete;
    Ug05Adapter& operator=(const Ug05Adapter&) = delete;

    void SetWindow(WindowHandle window) override { window_.store(window); }
    bool UpdatePresence() override;
    bool StartSession(int penWidth) override;
    bool RestartSession() override;
    void CloseSession() override;
    void StopSession() override;
    bool IsSessionActive() override { return session_.state() == kUg05Active; }
    bool PopEvent(PenEvent& out) override { return session_.PopEvent(out); }
    void Shutdown() override;
    PadDescription Describe() override {
        return DescribeUg05(WideToUtf8(product_), WideToUtf8(serial_));
    }

    bool connected() const { return connected_.load(); }
    int penWidth() const { return penWidth_; }
    const std::wstring& devicePath() const { return devicePath_; }
    const std::wstring& product() const { return product_; }
    const std::wstring& serial() const { return serial_; }
    const std::wstring& runtimeDir() const { return runtimeDir_; }
    const std::wstring& sdkPath() const { return sdkPath_; }
    const std::wstring& sessionPng() const { return session_.picturePath(); }
    bool ReaderRunning() const;

private:
    bool PrepareRuntime();
    bool LoadSdk();
    void UnloadSdk();
    // Lower-case hex SHA-256 of an open file, read in 64 KiB chunks.
    bool HashOpenFile(HANDLE file, std::wstring* hex);
    bool FileSha256(const std::wstring& path, std::wstring* hex);
    void DeleteSessionFiles();
    void StopReader();
    void CloseVerifiedCopy();
    static DWORD WINAPI ReaderMain(void* self);
    void ReaderLoop();
    void Announce();
    void DropWaitingMessages();
    void Log(const std::wstring& text) const;
    void LogWin32(const wchar_t* step, DWORD error) const;
    void LogSdk(const wchar_t* entryPoint, int result) const;

    Environment env_;
    std::atomic<WindowHandle> window_{nullptr};
    std::atomic<bool> connected_{false};
    Ug05Session session_;
    bool sdkOpen_ = false;
    int penWidth_ = 5;
    std::wstring devicePath_, product_, serial_;
    std::wstring runtimeDir_, sdkPath_;
    HANDLE hidHandle_ = INVALID_HANDLE_VALUE;
    HANDLE stopEvent_ = nullptr;
    HANDLE readEvent_ = nullptr;
    HANDLE readerThread_ = nullptr;
    // The verified copy, held open against writers until it has been loaded.
    HANDLE verifiedCopy_ = INVALID_HANDLE_VALUE;
    HMODULE sdkModule_ = nullptr;
    Ug05SignApi api_;
};

}  // namespace velqorn
