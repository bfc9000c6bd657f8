// The UG1040 adapter's Windows pieces: libSign.dll with its eleven exports from the
// program's own folder, the signing window through user32, the system tick and the
// debugger output.
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "app/messages.h"
#include "devices/ug1040/ug1040_adapter.h"

namespace velqorn {

namespace {

class Ug1040LibSignLoader : public ILibSignLoader {
public:
    explicit Ug1040LibSignLoader(std::wstring folder) : folder_(std::move(folder)) {}
    ~Ug1040LibSignLoader() override { Unload(); }

    bool Load(LibSignApi& api, const DiagSink& log) override {
        if (module_ != nullptr) {
            api = api_;
            return true;
        }
        api = LibSignApi();
        auto say = [&](const std::wstring& message) {
            if (log) log(message);
        };
        std::wstring path;
        if (folder_.empty()) {
            wchar_t exe[MAX_PATH];
            const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
            if (length == 0 || length >= MAX_PATH) {
                say(L"Could not resolve the executable directory for libSign.dll.");
                return false;
            }
            path.assign(exe, length);
            const size_t cut = path.find_last_of(L"\\/");
            if (cut == std::wstring::npos) return false;
            path.resize(cut + 1);
        } else {
            path = folder_ + L"\\";
        }
        path += L"libSign.dll";
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) {
            const DWORD error = GetLastError();
            wchar_t line[600];
            std::swprintf(line, 600, L"Could not load %ls (Win32 error=%lu).", path.c_str(),
                          static_cast<unsigned long>(error));
            say(line);
            return false;
        }
        LibSignApi resolved;
        bool complete = true;
        auto bind = [&](auto& entry, const char* name) {
            FARPROC proc = GetProcAddress(module, name);
            if (proc == nullptr) complete = false;
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
                reinterpret_cast<void*>(proc));
        };
        bind(resolved.signInitialize, "signInitialize");
        bind(resolved.signClean, "signClean");
        bind(resolved.signGetDeviceStatus, "signGetDeviceStatus");
        bind(resolved.signOpenDevice, "signOpenDevice");
        bind(resolved.signCloseDevice, "signCloseDevice");
        bind(resolved.signGetDeviceInfo, "signGetDeviceInfo");
        bind(resolved.signRegisterDataCallBack, "signRegisterDataCallBack");
        bind(resolved.signUnregisterDataCallBack, "signUnregisterDataCallBack");
        bind(resolved.signChangeDeviceMode, "signChangeDeviceMode");
        bind(resolved.signGetScreenRect, "signGetScreenRect");
        bind(resolved.signMouseControl, "signMouseControl");
        if (!complete) {
            say(L"libSign.dll is missing one or more required exports.");
            FreeLibrary(module);
            return false;
        }
        module_ = module;
        api_ = resolved;
        api = api_;
        return true;
    }

    bool IsLoaded() const override { return module_ != nullptr; }

    void Unload() override {
        api_ = LibSignApi();
        if (module_ != nullptr) {
            FreeLibrary(module_);
            module_ = nullptr;
        }
    }

private:
    const std::wstring folder_;
    HMODULE module_ = nullptr;
    LibSignApi api_;
};

class WinUg1040WindowLink : public IUg1040WindowLink {
public:
    bool IsWindow(WindowHandle window) override { return ::IsWindow(window) != FALSE; }
    bool PostWake(WindowHandle window) override {
        return PostMessageW(window, WM_SIGN_UG1040, 0, 0) != FALSE;
    }
    void RemovePendingWakes(WindowHandle window) override {
        if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return;
        MSG msg;
        while (PeekMessageW(&msg, window, WM_SIGN_UG1040, WM_SIGN_UG1040, PM_REMOVE)) {
        }
    }
};

}  // namespace

std::unique_ptr<ILibSignLoader> CreateUg1040LibSignLoader(const std::wstring& folder) {
    return std::make_unique<Ug1040LibSignLoader>(folder);
}

std::unique_ptr<IUg1040WindowLink> CreateUg1040WindowLink() {
    return std::make_unique<WinUg1040WindowLink>();
}

Ug1040Adapter::Ug1040Adapter(std::shared_ptr<SharedHidDevices> hid)
    : Ug1040Adapter(
          CreateUg1040LibSignLoader(),
          std::make_unique<InstanceIdsFollowingHid>(std::move(hid), CreateDeviceInstanceIdSource()),
          CreateUg1040WindowLink(), []() { return static_cast<uint64_t>(GetTickCount64()); },
          [](const std::wstring& message) {
              OutputDebugStringW((kLogPrefix + message + L"\r\n").c_str());
          }) {}

Ug1040Adapter::Ug1040Adapter()
    : Ug1040Adapter(
          CreateUg1040LibSignLoader(), CreateDeviceInstanceIdSource(), CreateUg1040WindowLink(),
          []() { return static_cast<uint64_t>(GetTickCount64()); },
          [](const std::wstring& message) {
              OutputDebugStringW((kLogPrefix + message + L"\r\n").c_str());
          }) {}

}  // namespace velqorn
