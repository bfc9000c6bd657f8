// SigvaneUserSetup.exe: a user's working folder for Sigvane, and settings files brought up to
// a new installation without losing the user's choices.
//
//   SigvaneUserSetup.exe
//       makes %LOCALAPPDATA%\Sigvane (cfg, pic, res) for the user who runs it, from the
//       installation folder this program lies in: the title-bar pictures are copied, the
//       settings file is copied when the user has none and merged into the user's otherwise.
//       Windows' Active Setup runs it at each user's logon after a per-machine installation.
//   SigvaneUserSetup.exe /MERGE <shipped settings file> <user's settings file>
//       merges the one into the other (creates it when missing).
//   SigvaneUserSetup.exe /INSTALLCFG <settings file>
//       makes the given file the installation's settings file (cfg\vq_sign.ini beside this
//       program), which every user's folder then starts from.
//   SigvaneUserSetup.exe /CLOSE <path of Sigvane.exe>
//       ends the Sigvane started from that file in this logon session the way its window's
//       close command does, and waits for it (at most 20 seconds); exit code 0 when none ran,
//       10 when one was ended, 3 when one did not end.
//   SigvaneUserSetup.exe /REMOVEAFTER <process id> <installation folder>
//       waits for that process (the uninstaller, run in place so that its exit code is the
//       uninstallation's) to end, then removes its Uninstall.exe and the folder when empty.
//   SigvaneUserSetup.exe /SHORTCUTS | /REMOVESHORTCUTS
//       makes or removes the Start menu and logon shortcuts for all users: Sigvane.exe beside
//       this program, started in %LOCALAPPDATA%\Sigvane (left unexpanded, so that each user's
//       own), and the guides' entries when the doc folder holds them.
//
// Exit codes: 0 done, 1 wrong command line, 2 a settings file cannot be read, 3 a file or
// folder cannot be written.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "app/settings_merge.h"

namespace {

constexpr int kDone = 0;
constexpr int kUsage = 1;
constexpr int kCannotRead = 2;
constexpr int kCannotWrite = 3;

void Log(const std::wstring& text) {
    OutputDebugStringW((L"[UserSetup] " + text + L"\r\n").c_str());
}

void LogFailure(const wchar_t* call, const std::wstring& path) {
    wchar_t line[600];
    swprintf(line, 600, L"%ls failed (Win32 error=%lu): %ls", call, GetLastError(), path.c_str());
    Log(line);
}

bool ReadBytes(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) {
        bytes.append(buffer, got);
        if (bytes.size() > 16 * 1024 * 1024) {  // no settings file is this large
            ok = false;
            break;
        }
    }
    CloseHandle(file);
    return ok;
}

bool IsUtf16(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

// The profile functions' encodings: UTF-16 with its byte order mark, UTF-8 with one, else
// the system's code page.
std::wstring Decode(const std::string& bytes) {
    if (IsUtf16(bytes)) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        if (!text.empty()) memcpy(&text[0], bytes.data() + 2, text.size() * 2);
        return text;
    }
    UINT codePage = CP_ACP;
    size_t skip = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        codePage = CP_UTF8;
        skip = 3;
    }
    int n = MultiByteToWideChar(codePage, 0, bytes.data() + skip,
                                static_cast<int>(bytes.size() - skip), nullptr, 0);
    std::wstring text(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip),
                            &text[0], n);
    return text;
}

// Written beside the target and moved over it, so that a failure leaves the old file whole.
bool WriteUtf16(const std::wstring& path, const std::wstring& text) {
    const std::wstring temporary = path + L".new";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogFailure(L"CreateFileW", temporary);
        return false;
    }
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool wrote =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    if (!wrote) LogFailure(L"WriteFile", temporary);
    CloseHandle(file);
    if (wrote && MoveFileExW(temporary.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (wrote) LogFailure(L"MoveFileExW", path);
    DeleteFileW(temporary.c_str());
    return false;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int Merge(const std::wstring& shipped, const std::wstring& user) {
    std::string shippedBytes;
    if (!ReadBytes(shipped, shippedBytes)) {
        LogFailure(L"ReadFile", shipped);
        return kCannotRead;
    }
    std::string userBytes;
    const bool hasUser = Exists(user);
    if (hasUser && !ReadBytes(user, userBytes)) {
        LogFailure(L"ReadFile", user);
        return kCannotRead;
    }
    const std::wstring before = hasUser ? Decode(userBytes) : std::wstring();
    const std::wstring merged = MergeSettingsFile(before, Decode(shippedBytes));
    if (hasUser && IsUtf16(userBytes) && merged == before) return kDone;  // nothing new: left untouched
    return WriteUtf16(user, merged) ? kDone : kCannotWrite;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"";
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

bool MakeFolder(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    LogFailure(L"CreateDirectoryW", path);
    return false;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
    CoTaskMemFree(path);
    return result;
}

int SetUpUserFolder() {
    const std::wstring program = ProgramFolder();
    const std::wstring localAppData = KnownFolder(FOLDERID_LocalAppData);
    if (program.empty() || localAppData.empty()) {
        Log(L"the program's or the user's folder is unknown");
        return kCannotWrite;
    }
    const std::wstring folder = localAppData + L"\\Sigvane";
    for (const wchar_t* sub : {L"", L"\\cfg", L"\\pic", L"\\res"}) {
        if (!MakeFolder(folder + sub)) return kCannotWrite;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((program + L"\\res\\*.png").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const std::wstring from = program + L"\\res\\" + data.cFileName;
            const std::wstring to = folder + L"\\res\\" + data.cFileName;
            if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
                LogFailure(L"CopyFileW", to);
                FindClose(find);
                return kCannotWrite;
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return Merge(program + L"\\cfg\\vq_sign.ini", folder + L"\\cfg\\vq_sign.ini");
}

int InstallSettings(const std::wstring& source) {
    std::string bytes;
    if (!ReadBytes(source, bytes)) {
        LogFailure(L"ReadFile", source);
        return kCannotRead;
    }
    const std::wstring program = ProgramFolder();
    if (program.empty() || !MakeFolder(program + L"\\cfg")) return kCannotWrite;
    return WriteUtf16(program + L"\\cfg\\vq_sign.ini", Decode(bytes)) ? kDone : kCannotWrite;
}

bool MakeShortcut(const std::wstring& link, const std::wstring& target,
                  const std::wstring& workingDirectory) {
    IShellLinkW* shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell))))
        return false;
    bool ok = SUCCEEDED(shell->SetPath(target.c_str()));
    if (ok && !workingDirectory.empty()) ok = SUCCEEDED(shell->SetWorkingDirectory(workingDirectory.c_str()));
    if (ok) ok = SUCCEEDED(shell->SetIconLocation(target.c_str(), 0));
    IPersistFile* file = nullptr;
    if (ok) ok = SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    if (ok) {
        ok = SUCCEEDED(file->Save(link.c_str(), TRUE));
        file->Release();
    }
    shell->Release();
    if (!ok) Log(L"cannot write the shortcut " + link);
    return ok;
}

struct ShortcutPlan {
    std::wstring link;
    std::wstring target;
    std::wstring workingDirectory;
};

std::vector<ShortcutPlan> MachineShortcuts() {
    const std::wstring program = ProgramFolder();
    const std::wstring menu = KnownFolder(FOLDERID_CommonPrograms);
    const std::wstring logon = KnownFolder(FOLDERID_CommonStartup);
    std::vector<ShortcutPlan> plan;
    if (program.empty() || menu.empty() || logon.empty()) return plan;
    const std::wstring userFolder = L"%LOCALAPPDATA%\\Sigvane";
    plan.push_back({menu + L"\\Sigvane.lnk", program + L"\\Sigvane.exe", userFolder});
    plan.push_back({logon + L"\\Sigvane.lnk", program + L"\\Sigvane.exe", userFolder});
    plan.push_back({menu + L"\\Sigvane \u4F7F\u7528\u6307\u5357.lnk",
                    program + L"\\doc\\guide-zh.html", L""});
    plan.push_back({menu + L"\\Sigvane Guide (English).lnk", program + L"\\doc\\guide-en.html", L""});
    return plan;
}

int Shortcuts(bool make) {
    std::vector<ShortcutPlan> plan = MachineShortcuts();
    if (plan.empty()) {
        Log(L"the program's or the shortcuts' folder is unknown");
        return kCannotWrite;
    }
    if (!make) {
        for (const ShortcutPlan& shortcut : plan) DeleteFileW(shortcut.link.c_str());
        return kDone;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return kCannotWrite;
    bool ok = true;
    for (const ShortcutPlan& shortcut : plan) {
        if (!Exists(shortcut.target)) continue;  // a guide this release does not have
        ok = MakeShortcut(shortcut.link, shortcut.target, shortcut.workingDirectory) && ok;
    }
    CoUninitialize();
    return ok ? kDone : kCannotWrite;
}

constexpr int kClosedOne = 10;

struct CloseRequest {
    DWORD processId;
    int posted;
};

BOOL CALLBACK PostCloseToMainWindow(HWND window, LPARAM context) {
    auto* request = reinterpret_cast<CloseRequest*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    // The signing window: a dialog without an owner (the settings dialog is owned by it).
    if (owner == request->processId && wcscmp(className, L"#32770") == 0 &&
        GetWindow(window, GW_OWNER) == nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        ++request->posted;
    }
    return TRUE;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    wchar_t fullA[MAX_PATH], fullB[MAX_PATH];
    if (!GetFullPathNameW(a.c_str(), MAX_PATH, fullA, nullptr) ||
        !GetFullPathNameW(b.c_str(), MAX_PATH, fullB, nullptr))
        return false;
    return CompareStringOrdinal(fullA, -1, fullB, -1, TRUE) == CSTR_EQUAL;
}

int CloseProgram(const std::wstring& executable) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return kCannotWrite;
    struct Running {
        DWORD id;
        HANDLE process;
    };
    std::vector<Running> running;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, L"Sigvane.exe", -1, TRUE) != CSTR_EQUAL) continue;
        DWORD processSession = 0;
        if (!ProcessIdToSessionId(entry.th32ProcessID, &processSession) || processSession != session)
            continue;
        // One handle from the check to the wait: the process id cannot pass to another
        // process in between.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                     entry.th32ProcessID);
        if (!process) continue;
        wchar_t image[MAX_PATH];
        DWORD length = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, image, &length) && SamePath(image, executable))
            running.push_back({entry.th32ProcessID, process});
        else
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    int result = kDone;
    for (const Running& program : running) {
        CloseRequest request{program.id, 0};
        EnumWindows(PostCloseToMainWindow, reinterpret_cast<LPARAM>(&request));
        if (request.posted > 0 && WaitForSingleObject(program.process, 20000) == WAIT_OBJECT_0) {
            Log(L"Sigvane ended for the installation");
            if (result == kDone) result = kClosedOne;
        } else {
            Log(L"Sigvane did not end");
            result = kCannotWrite;
        }
        CloseHandle(program.process);
    }
    return result;
}

int RemoveAfter(const std::wstring& processId, const std::wstring& folder) {
    wchar_t* end = nullptr;
    unsigned long id = wcstoul(processId.c_str(), &end, 10);
    if (id == 0 || !end || *end != L'\0' || folder.empty()) return kUsage;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    bool ok = DeleteFileW(uninstaller.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!ok) LogFailure(L"DeleteFileW", uninstaller);
    RemoveDirectoryW(folder.c_str());  // stays when the user put files of his own there
    // This copy in the temporary folder goes at the next restart.
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n > 0 && n < MAX_PATH) MoveFileExW(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return ok ? kDone : kCannotWrite;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return kUsage;
    std::vector<std::wstring> arguments(args + 1, args + count);
    LocalFree(args);
    if (arguments.empty()) return SetUpUserFolder();
    auto is = [&](const wchar_t* command, size_t count) {
        return arguments.size() == count &&
               CompareStringOrdinal(arguments[0].c_str(), -1, command, -1, TRUE) == CSTR_EQUAL;
    };
    if (is(L"/MERGE", 3)) return Merge(arguments[1], arguments[2]);
    if (is(L"/INSTALLCFG", 2)) return InstallSettings(arguments[1]);
    if (is(L"/REMOVEAFTER", 3)) return RemoveAfter(arguments[1], arguments[2]);
    if (is(L"/CLOSE", 2)) return CloseProgram(arguments[1]);
    if (is(L"/SHORTCUTS", 1)) return Shortcuts(true);
    if (is(L"/REMOVESHORTCUTS", 1)) return Shortcuts(false);
    Log(L"usage: SigvaneUserSetup.exe [/MERGE shipped.ini user.ini | /INSTALLCFG settings.ini | "
        L"/CLOSE Sigvane.exe | /SHORTCUTS | /REMOVESHORTCUTS]");
    return kUsage;
}
