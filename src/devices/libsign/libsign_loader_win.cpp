/*
 * Loads libSign.dll once per loader and hands out its entry points. Load resolves the path (the
 * given folder, or the executable's own), loads the library, binds the nine session exports and,
 * when asked, the two screen ones, and keeps the module only if every lookup succeeded. Later Load
 * calls copy the cached table; Unload clears it and frees the module, and the destructor does the
 * same.
 */
#include "devices/libsign/libsign_loader_win.h"

#include <windows.h>

#include <cstdio>
#include <type_traits>

namespace velqorn {

namespace {

class WinLibSignLoader : public ILibSignLoader {
public:
    WinLibSignLoader(std::wstring folder, bool screenExports, std::wstring missingExportsText)
        : folder_(std::move(folder)),
          screenExports_(screenExports),
          missingExportsText_(std::move(missingExportsText)) {}
    ~WinLibSignLoader() override { Unload(); }

    bool Load(LibSignApi& api, const DiagSink& log) override {
        if (module_ != nullptr) {
            // Repeated loads return the cached table without loading the library again, so it is
            // held once per loader.
            api = api_;
            return true;
        }
        // Cleared first so that every failure path below leaves the caller's table with null
        // entries.
        api = LibSignApi();
        auto say = [&](const std::wstring& message) {
            if (log) log(message);
        };
        std::wstring path;
        if (folder_.empty()) {
            wchar_t exe[MAX_PATH];
            const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
            // A length equal to MAX_PATH means the path was truncated, so the folder taken from it
            // would be wrong.
            if (length == 0 || length >= MAX_PATH) {
                say(L"Could not resolve the executable directory for libSign.dll.");
                return false;
            }
            path.assign(exe, length);
            const size_t cut = path.find_last_of(L"\\/");
            // With no separator there is no folder to take; this failure returns without a log
            // message.
            if (cut == std::wstring::npos) return false;
            path.resize(cut + 1);
        } else {
            path = folder_ + L"\\";
        }
        path += L"libSign.dll";
        // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own dependencies resolve from its
        // folder first rather than from the executable's.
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
        // Each lookup runs even after one has failed, but any missing name clears `complete`; the
        // address is converted through void* to the entry's own pointer type.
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
        if (screenExports_) {
            bind(resolved.signGetScreenRect, "signGetScreenRect");
            bind(resolved.signMouseControl, "signMouseControl");
        }
        // A library lacking any export is freed at once; `api` stays empty from the reset above.
        if (!complete) {
            say(missingExportsText_);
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
        // The table is emptied before the module is freed, so this object keeps no pointer into a
        // freed library.
        api_ = LibSignApi();
        if (module_ != nullptr) {
            FreeLibrary(module_);
            module_ = nullptr;
        }
    }

private:
    const std::wstring folder_;
    const bool screenExports_;
    const std::wstring missingExportsText_;
    HMODULE module_ = nullptr;
    LibSignApi api_;
};

}  // namespace

std::unique_ptr<ILibSignLoader> CreateWinLibSignLoader(std::wstring folder, bool screenExports,
                                                      std::wstring missingExportsText) {
    return std::make_unique<WinLibSignLoader>(std::move(folder), screenExports,
                                              std::move(missingExportsText));
}

}  // namespace velqorn
