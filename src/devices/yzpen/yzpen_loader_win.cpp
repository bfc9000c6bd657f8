// The program's YZPen.dll: loaded from the executable's folder with the altered search path
// and bound by ordinal, so that Sigvane.exe starts without it.
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "app/debug_log.h"
#include "app/messages.h"
#include "devices/yzpen/yzpen_adapter.h"

namespace velqorn {

namespace {

class YzPenLoader : public IYzPenLoader {
public:
    ~YzPenLoader() override {
        // The library's threads may still call back while the process ends; it stays loaded.
    }

    // Clears api first so that each failure path leaves it empty; on success the module stays
    // loaded and its handle is not kept, in line with the destructor freeing nothing.
    bool Load(YzPenApi& api, const std::function<void(const std::wstring&)>& log) override {
        api = YzPenApi();
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // Zero means failure, and a result of MAX_PATH means the path was cut short, so in either
        // case no folder can be derived.
        if (n == 0 || n >= MAX_PATH) {
            if (log) log(L"Could not resolve the executable directory for YZPen.dll.");
            return false;
        }
        std::wstring file(path, n);
        // Both separators count. For example, C:\App\app.exe gives C:\App\YZPen.dll, and with no
        // separator the bare name YZPen.dll is used.
        size_t cut = file.find_last_of(L"\\/");
        file =
            (cut == std::wstring::npos ? std::wstring() : file.substr(0, cut + 1)) + L"YZPen.dll";
        // With a full path, the altered search path makes the library's own dependencies load from
        // its folder first.
        HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            if (log) {
                wchar_t line[MAX_PATH + 64];
                std::swprintf(line, MAX_PATH + 64, L"Could not load %ls (Win32 error=%lu).",
                              file.c_str(), GetLastError());
                log(line);
            }
            return false;
        }
        // Casts through void* to the exact pointer type of the slot; an ordinal the library lacks
        // leaves that slot null.
        auto bind = [module](auto& slot, int ordinal) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
        };
        bind(api.isAttached, kYzOrdinalIsAttached);
        bind(api.open, kYzOrdinalOpen);
        bind(api.getInfo, kYzOrdinalGetInfo);
        bind(api.close, kYzOrdinalClose);
        bind(api.registerData, kYzOrdinalRegisterData);
        bind(api.registerDeviceChange, kYzOrdinalRegisterDeviceChange);
        bind(api.unregisterData, kYzOrdinalUnregisterData);
        bind(api.resign, kYzOrdinalResign);
        // A partial set is rejected as a whole: api is emptied again and the module is freed, so
        // no caller gets a partly bound api.
        if (!api.Complete()) {
            if (log) log(L"YZPen.dll is missing one or more required entry points.");
            api = YzPenApi();
            FreeLibrary(module);
            return false;
        }
        return true;
    }
};

}  // namespace

YzPenAdapter::Environment YzPenAdapter::ProgramEnvironment() {
    Environment env;
    env.loader = std::make_shared<YzPenLoader>();
    env.post = [](WindowHandle window, uintptr_t wParam, intptr_t lParam) {
        return PostMessageW(window, WM_SIGN_YZPEN, static_cast<WPARAM>(wParam),
                            static_cast<LPARAM>(lParam)) != FALSE;
    };
    env.log = [](const std::wstring& text) { DebugLog(L"[YZPen] %ls\r\n", text.c_str()); };
    return env;
}

}  // namespace velqorn
