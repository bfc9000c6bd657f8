// SigvaneSetup.exe as an administrator deploys it: silent per-user and per-machine installs,
// the program started the way its shortcut starts it, a reinstall over a changed setting, the
// per-user step Active Setup runs at logon, the uninstaller.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"
#include "sigvane_version.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr DWORD kSetupTimeout = 60000;
constexpr DWORD kStartTimeout = 15000;
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sigvane";
const wchar_t kActiveSetupKey[] =
    L"Software\\Microsoft\\Active Setup\\Installed Components\\"
    L"{8A17D52F-5357-41DE-B02D-4F8139612C30}";

std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : path;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
    CoTaskMemFree(path);
    return result;
}

// Relative path (with '\') to size of every file below `root`.
void ListFiles(const std::wstring& root, const std::wstring& relative,
               std::map<std::wstring, ULONGLONG>& out) {
    WIN32_FIND_DATAW data;
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(root, path, out);
        else
            out[path] = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::map<std::wstring, ULONGLONG> FilesBelow(const std::wstring& root) {
    std::map<std::wstring, ULONGLONG> files;
    ListFiles(root, L"", files);
    return files;
}

bool ReadRegText(HKEY root, const wchar_t* path, const wchar_t* name, std::wstring& value) {
    wchar_t buffer[1024];
    DWORD size = sizeof(buffer);
    if (RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    value = buffer;
    return true;
}

bool ReadUninstallValue(const wchar_t* name, std::wstring& value) {
    return ReadRegText(HKEY_CURRENT_USER, kUninstallKey, name, value);
}

bool KeyExists(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool UninstallKeyExists() { return KeyExists(HKEY_CURRENT_USER, kUninstallKey); }

std::wstring ProfileText(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[260] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 260, file.c_str());
    return buffer;
}

std::wstring Expand(const std::wstring& text) {
    wchar_t buffer[2048];
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), buffer, 2048);
    return n > 0 && n <= 2048 ? std::wstring(buffer) : text;
}

// A command line split into its program (quoted first) and the rest.
bool SplitCommand(const std::wstring& command, std::wstring& program, std::wstring& arguments) {
    if (command.size() < 2 || command[0] != L'"') return false;
    size_t end = command.find(L'"', 1);
    if (end == std::wstring::npos) return false;
    program = command.substr(1, end - 1);
    arguments = command.substr(end + 1);
    while (!arguments.empty() && arguments[0] == L' ') arguments.erase(0, 1);
    return true;
}

// "a.b.c.d" from the file's version resource.
std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return L"";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return L"";
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return L"";
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

struct Shortcut {
    bool loaded = false;
    std::wstring target;
    std::wstring workingDirectory;
};

Shortcut ReadShortcut(const std::wstring& path) {
    Shortcut result;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return result;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t buffer[MAX_PATH] = {};
            result.loaded = true;
            if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0))) result.target = buffer;
            buffer[0] = 0;
            if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH)))
                result.workingDirectory = buffer;  // as stored: environment names unexpanded
        }
        file->Release();
    }
    link->Release();
    return result;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(FullPath(a).c_str(), -1, FullPath(b).c_str(), -1, TRUE) ==
           CSTR_EQUAL;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        setup_ = FullPath(ExecutableFolder() + L"\\..\\SigvaneSetup.exe");
        msi_ = FullPath(ExecutableFolder() + L"\\..\\SigvaneSetup.msi");
        dist_ = FullPath(ExecutableFolder() + L"\\..\\dist");
        ASSERT_TRUE(FileExists(setup_))
            << "no installer at " << std::string(setup_.begin(), setup_.end());
        ASSERT_TRUE(FileExists(dist_ + L"\\Sigvane.exe"));
        installDir_ = KnownFolder(FOLDERID_LocalAppData) + L"\\Programs\\Sigvane";
        menuShortcut_ = KnownFolder(FOLDERID_Programs) + L"\\Sigvane.lnk";
        logonShortcut_ = KnownFolder(FOLDERID_Startup) + L"\\Sigvane.lnk";
        machineDir_ = KnownFolder(FOLDERID_ProgramFiles) + L"\\Sigvane";
        userFolder_ = KnownFolder(FOLDERID_LocalAppData) + L"\\Sigvane";
        commonMenuShortcut_ = KnownFolder(FOLDERID_CommonPrograms) + L"\\Sigvane.lnk";
        commonLogonShortcut_ = KnownFolder(FOLDERID_CommonStartup) + L"\\Sigvane.lnk";
        ASSERT_FALSE(installDir_.empty());
        ASSERT_NE(machineDir_, L"\\Sigvane");
        RemoveEarlierInstallation();
    }
    void TearDown() override {
        RemoveEarlierInstallation();
        CoUninitialize();
    }

    // A run that failed half-way must not decide the next one.
    void RemoveEarlierInstallation() {
        RemoveTree(installDir_);
        RemoveTree(machineDir_);
        RemoveTree(userFolder_);
        for (const std::wstring& path :
             {menuShortcut_, logonShortcut_, commonMenuShortcut_, commonLogonShortcut_})
            DeleteFileW(path.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kActiveSetupKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, kActiveSetupKey);
        // Products of the MSI (any build's) still installed.
        for (const std::wstring& product : MsiProductsNamedSigvane())
            RunMsiexec(L"/x " + product + L" /qn");
    }

    long RunSetup(const std::wstring& arguments) {
        Process setup;
        if (!setup.Start(setup_, ExecutableFolder(), arguments)) return -1000;
        return setup.WaitExit(kSetupTimeout);
    }

    // The uninstaller hands over to a copy of itself and returns at once; its last step is
    // removing its registration.
    bool RunUninstaller() {
        Process uninstaller;
        if (!uninstaller.Start(installDir_ + L"\\Uninstall.exe", installDir_, L"/S")) return false;
        if (uninstaller.WaitExit(kSetupTimeout) != 0) return false;
        return WaitUntil(
            [&] { return !UninstallKeyExists() && !FileExists(installDir_ + L"\\Uninstall.exe"); },
            kSetupTimeout, 50);
    }

    // Starts the installed program as the Start menu shortcut does (the shell expands the
    // environment names in its working directory); returns its window.
    HWND StartFromShortcut(Process& program, const std::wstring& path) {
        Shortcut shortcut = ReadShortcut(path);
        if (!shortcut.loaded ||
            !program.Start(shortcut.target, Expand(shortcut.workingDirectory)))
            return nullptr;
        return WaitForWindow(program.Id(), L"#32770", L"Sigvane", kStartTimeout);
    }
    HWND StartFromShortcut(Process& program) { return StartFromShortcut(program, menuShortcut_); }

    static void Close(Process& program, HWND window) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.WaitExit(kStartTimeout), 0);
    }

    std::wstring setup_, dist_, installDir_, menuShortcut_, logonShortcut_;
    std::wstring machineDir_, userFolder_, commonMenuShortcut_, commonLogonShortcut_, msi_;

    long RunMsiexec(const std::wstring& arguments) {
        wchar_t system[MAX_PATH];
        UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return -1000;
        Process msiexec;
        if (!msiexec.Start(std::wstring(system) + L"\\msiexec.exe", ExecutableFolder(), arguments))
            return -1000;
        return msiexec.WaitExit(kSetupTimeout * 2);
    }

    // Runs the Active Setup step for this user, as Windows does at logon.
    long RunActiveSetupStep() {
        std::wstring stub, program, arguments;
        if (!ReadRegText(HKEY_LOCAL_MACHINE, kActiveSetupKey, L"StubPath", stub) ||
            !SplitCommand(Expand(stub), program, arguments))
            return -1000;
        Process step;
        if (!step.Start(program, machineDir_, arguments)) return -1000;
        return step.WaitExit(kSetupTimeout);
    }

    // The product codes of the machine's uninstall entries that the MSI wrote.
    static std::vector<std::wstring> MsiProductsNamedSigvane() {
        std::vector<std::wstring> products;
        HKEY root = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ, &root) != ERROR_SUCCESS)
            return products;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            std::wstring display;
            if (name[0] == L'{' && ReadRegText(root, name, L"DisplayName", display) &&
                display == L"Sigvane")
                products.push_back(name);
        }
        RegCloseKey(root);
        return products;
    }

    // The machine's uninstall entries (NSIS's and the MSI's) named Sigvane.
    static int MachineEntriesNamedSigvane() {
        HKEY root = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ, &root) != ERROR_SUCCESS)
            return 0;
        int count = 0;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            std::wstring display;
            if (ReadRegText(root, name, L"DisplayName", display) && display == L"Sigvane") ++count;
        }
        RegCloseKey(root);
        return count;
    }
};

TEST_F(Installer, SilentInstallRunsKeepsSettingsOnReinstallAndUninstalls) {
    ASSERT_EQ(RunSetup(L"/S"), 0);

    // Exactly the delivery folder, plus the uninstaller.
    std::map<std::wstring, ULONGLONG> expected = FilesBelow(dist_);
    expected[L"Uninstall.exe"] = 0;
    std::map<std::wstring, ULONGLONG> installed = FilesBelow(installDir_);
    for (const auto& file : expected) {
        auto found = installed.find(file.first);
        ASSERT_NE(found, installed.end())
            << "not installed: " << std::string(file.first.begin(), file.first.end());
        if (file.first != L"Uninstall.exe") {
            EXPECT_EQ(found->second, file.second);
        }
    }
    EXPECT_EQ(installed.size(), expected.size());
    for (const wchar_t* folder : {L"cfg", L"pic", L"res", L"sdk\\include"}) {
        EXPECT_TRUE(FileExists(installDir_ + L"\\" + folder)) << folder;
    }

    // Shortcuts: Start menu and logon, both starting the program in its own folder.
    for (const std::wstring& path : {menuShortcut_, logonShortcut_}) {
        Shortcut shortcut = ReadShortcut(path);
        ASSERT_TRUE(shortcut.loaded) << std::string(path.begin(), path.end());
        EXPECT_TRUE(SamePath(shortcut.target, installDir_ + L"\\Sigvane.exe"));
        EXPECT_TRUE(SamePath(shortcut.workingDirectory, installDir_));
    }

    // The per-user uninstall registration, with the program's own version.
    std::wstring value;
    ASSERT_TRUE(ReadUninstallValue(L"DisplayName", value));
    EXPECT_EQ(value, L"Sigvane");
    ASSERT_TRUE(ReadUninstallValue(L"DisplayVersion", value));
    EXPECT_EQ(value, SIGVANE_VERSION_WTEXT);
    EXPECT_EQ(value, FileVersion(installDir_ + L"\\Sigvane.exe"));
    EXPECT_EQ(value, FileVersion(dist_ + L"\\Sigvane.exe"));
    ASSERT_TRUE(ReadUninstallValue(L"InstallLocation", value));
    EXPECT_TRUE(SamePath(value, installDir_));
    ASSERT_TRUE(ReadUninstallValue(L"QuietUninstallString", value));
    EXPECT_EQ(value, L"\"" + installDir_ + L"\\Uninstall.exe\" /S _?=" + installDir_);

    // Started as the shortcut starts it, the program reads the installed settings: the
    // interface language changed there shows on its buttons after a restart.
    const std::wstring ini = installDir_ + L"\\cfg\\vq_sign.ini";
    {
        Process program;
        HWND window = StartFromShortcut(program);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ControlText(window, 201), L"确认");
        Close(program, window);
    }
    ASSERT_TRUE(WritePrivateProfileStringW(L"lang", L"lang", L"1", ini.c_str()));
    {
        Process program;
        HWND window = StartFromShortcut(program);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ControlText(window, 201), L"Confirm");
        Close(program, window);
    }

    // A reinstall replaces the program and keeps the changed settings file.
    const std::string changedIni = ReadFileBytes(ini);
    ASSERT_TRUE(DeleteFileW((installDir_ + L"\\res\\set.png").c_str()));
    ASSERT_EQ(RunSetup(L"/S"), 0);
    EXPECT_TRUE(FileExists(installDir_ + L"\\res\\set.png"));
    EXPECT_TRUE(ReadFileBytes(ini) == changedIni) << "the reinstall replaced the settings file";
    {
        Process program;
        HWND window = StartFromShortcut(program);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ControlText(window, 201), L"Confirm");
        Close(program, window);
    }

    // An upgrade renews the interface texts and keeps the user's settings.
    ASSERT_TRUE(WritePrivateProfileStringW(L"lang_en", L"opt_btn_ok", L"Old text", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"sign", L"pen_size", L"3", ini.c_str()));
    ASSERT_EQ(RunSetup(L"/S"), 0);
    EXPECT_EQ(ProfileText(ini, L"sign", L"pen_size"), L"3");
    EXPECT_EQ(ProfileText(ini, L"lang", L"lang"), L"1");
    {
        Process program;
        HWND window = StartFromShortcut(program);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ControlText(window, 201), L"Confirm");
        Close(program, window);
    }

    // The uninstaller removes what the installer wrote and its registration; a pad maker's
    // library that the user put beside the program stays, with its folder.
    ASSERT_TRUE(WriteFileBytes(installDir_ + L"\\libSign.dll", "user's file"));
    ASSERT_TRUE(WriteFileBytes(installDir_ + L"\\pic\\sign.png", "last signature"));
    // The quiet uninstall command, as a deployment tool runs it: when it returns, the removal
    // has finished; only the uninstaller itself goes a moment later.
    {
        std::wstring quiet, program, arguments;
        ASSERT_TRUE(ReadUninstallValue(L"QuietUninstallString", quiet));
        ASSERT_TRUE(SplitCommand(quiet, program, arguments));
        Process uninstaller;
        ASSERT_TRUE(uninstaller.Start(program, installDir_, arguments));
        ASSERT_EQ(uninstaller.WaitExit(kSetupTimeout), 0);
        EXPECT_FALSE(UninstallKeyExists());
        EXPECT_FALSE(FileExists(installDir_ + L"\\Sigvane.exe"));
        EXPECT_FALSE(FileExists(installDir_ + L"\\cfg"));
        EXPECT_TRUE(WaitUntil([&] { return !FileExists(installDir_ + L"\\Uninstall.exe"); },
                              kSetupTimeout, 50));
    }
    std::map<std::wstring, ULONGLONG> left = FilesBelow(installDir_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, L"libSign.dll");
    for (const wchar_t* folder : {L"cfg", L"pic", L"res", L"sdk"}) {
        EXPECT_FALSE(FileExists(installDir_ + L"\\" + folder)) << folder;
    }
    EXPECT_FALSE(FileExists(menuShortcut_));
    EXPECT_FALSE(FileExists(logonShortcut_));
    EXPECT_FALSE(UninstallKeyExists());
}

// A signature, end to end, in the installation: the pad maker's library (the CS06's stand-in)
// copied beside Sigvane.exe as the guide says, Sigvane started as its shortcut starts it, the
// signature inserted into the stand-in Word. The installed Sigvane.exe is replaced by the
// demo build of the same program, whose HID presence probe sees the stand-in's pad (the
// release's sees only the machine's devices, and Wine has none).
TEST_F(Installer, InstalledProgramSignsIntoWordWithTheCs06) {
    ASSERT_EQ(RunSetup(L"/S"), 0);
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"\\SigvaneDemo.exe").c_str(),
                          (installDir_ + L"\\Sigvane.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"\\libSign.dll").c_str(),
                          (installDir_ + L"\\libSign.dll").c_str(), FALSE));
    ASSERT_TRUE(WriteFileBytes(installDir_ + L"\\libSign.scenario", Cs06Scenario(LibSignWave())));

    TempFolder temp;
    const std::wstring calls = temp / L"calls.log";
    Process word;
    ASSERT_TRUE(word.Start(ExecutableFolder() + L"\\OfficeStandIn.exe", temp.Path(),
                           L"app=word \"log=" + calls + L"\""));
    ASSERT_NE(WaitForWindow(word.Id(), L"OpusApp", L"", kStartTimeout * 4, true), nullptr);

    Process program;
    HWND window = StartFromShortcut(program);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kTimeout, 50))
        << "the window did not appear for the pad";
    // The canvas made for the CS06 (620 pixels wide for its ranges): the person can write.
    ASSERT_TRUE(WaitUntil([&] {
        RECT canvas = {};
        GetClientRect(GetDlgItem(window, kCanvasControl), &canvas);
        return canvas.right == 620;
    }, kTimeout, 50));
    ASSERT_TRUE(WriteFileBytes(installDir_ + L"\\" + kPenGate, "go"));
    ASSERT_TRUE(WaitUntil([&] { return FileExists(installDir_ + L"\\libSign.finished"); }, kTimeout, 50));
    PostCommand(window, kConfirmButton);
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(calls).find("InlineShapes call") != std::string::npos; },
                          kTimeout, 50))
        << ReadFileBytes(calls);
    EXPECT_NE(ReadFileBytes(calls).find(Narrow(installDir_ + L"\\pic\\sign.png")), std::string::npos)
        << ReadFileBytes(calls);
    EXPECT_TRUE(FileExists(installDir_ + L"\\pic\\sign.png"));
    EXPECT_TRUE(program.Running());
    Close(program, window);
    word.Kill();

    ASSERT_TRUE(RunUninstaller());
    // What the user added stays: the pad library and its scenario files.
    EXPECT_TRUE(FileExists(installDir_ + L"\\libSign.dll"));
    EXPECT_FALSE(FileExists(installDir_ + L"\\Sigvane.exe"));
    EXPECT_FALSE(FileExists(installDir_ + L"\\pic\\sign.png"));
}

TEST_F(Installer, OptionsLeaveOutTheLogonStartAndTheSdk) {
    ASSERT_EQ(RunSetup(L"/S /AUTOSTART=0 /SDK=0"), 0);
    EXPECT_TRUE(FileExists(installDir_ + L"\\Sigvane.exe"));
    EXPECT_TRUE(FileExists(menuShortcut_));
    EXPECT_FALSE(FileExists(logonShortcut_));
    EXPECT_FALSE(FileExists(installDir_ + L"\\sdk"));

    // Over an installation with both, the same options take them away again.
    ASSERT_EQ(RunSetup(L"/S"), 0);
    ASSERT_TRUE(FileExists(logonShortcut_));
    ASSERT_TRUE(FileExists(installDir_ + L"\\sdk\\include\\Sign.h"));
    ASSERT_EQ(RunSetup(L"/S /AUTOSTART=0 /SDK=0"), 0);
    EXPECT_FALSE(FileExists(logonShortcut_));
    EXPECT_FALSE(FileExists(installDir_ + L"\\sdk"));

    ASSERT_TRUE(RunUninstaller());
    EXPECT_FALSE(FileExists(installDir_));
}

// The signing window of a Sigvane other than `except`, or null.
HWND OtherSigvaneWindow(DWORD except) {
    HWND found = nullptr;
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", L"Sigvane"); window;
         window = FindWindowExW(nullptr, window, L"#32770", L"Sigvane")) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (id != except) found = window;
    }
    return found;
}

TEST_F(Installer, UpgradeEndsARunningSigvaneAndStartsItAgain) {
    ASSERT_EQ(RunSetup(L"/S"), 0);
    Process program;
    HWND window = StartFromShortcut(program);
    ASSERT_NE(window, nullptr);

    // The silent installation ends it the way its window's close command does, replaces the
    // files and starts it again in its working folder.
    ASSERT_EQ(RunSetup(L"/S"), 0);
    EXPECT_EQ(program.WaitExit(kStartTimeout), 0);
    HWND restarted = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (restarted = OtherSigvaneWindow(program.Id())) != nullptr; },
                          kStartTimeout, 50));
    DWORD restartedId = 0;
    GetWindowThreadProcessId(restarted, &restartedId);
    HANDLE restartedProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                          restartedId);
    ASSERT_NE(restartedProcess, nullptr);
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(restartedProcess, 0, image, &length));
    EXPECT_TRUE(SamePath(image, installDir_ + L"\\Sigvane.exe"));

    // The uninstaller run in place (_?=) answers itself instead of handing over to a copy;
    // it does not end a running Sigvane.
    Process uninstaller;
    ASSERT_TRUE(
        uninstaller.Start(installDir_ + L"\\Uninstall.exe", installDir_, L"/S _?=" + installDir_));
    EXPECT_EQ(uninstaller.WaitExit(kSetupTimeout), 2);
    EXPECT_TRUE(UninstallKeyExists());
    EXPECT_TRUE(FileExists(installDir_ + L"\\Sigvane.exe"));
    EXPECT_EQ(WaitForSingleObject(restartedProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    PostMessageW(restarted, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(restartedProcess, kStartTimeout), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(restartedProcess);
    ASSERT_TRUE(RunUninstaller());
    EXPECT_FALSE(FileExists(installDir_));
}

TEST_F(Installer, PerMachineInstallMakesEachUsersFolderThroughActiveSetupAndUninstalls) {
    // The administrator's settings: the delivered file, English interface.
    TempFolder temp;
    const std::wstring adminIni = temp / L"admin settings.ini";
    ASSERT_TRUE(CopyFileW((dist_ + L"\\cfg\\vq_sign.ini").c_str(), adminIni.c_str(), FALSE));
    ASSERT_TRUE(WritePrivateProfileStringW(L"lang", L"lang", L"1", adminIni.c_str()));
    EXPECT_EQ(RunSetup(L"/S /ALLUSERS /CFG=\"" + temp / L"missing.ini" + L"\""), 5);
    EXPECT_FALSE(FileExists(machineDir_));
    ASSERT_EQ(RunSetup(L"/S /ALLUSERS /CFG=\"" + adminIni + L"\""), 0);

    // The program in Program Files, registered for the machine, nothing for the user.
    std::wstring value;
    ASSERT_TRUE(ReadRegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", value));
    EXPECT_TRUE(SamePath(value, machineDir_));
    ASSERT_TRUE(ReadRegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", value));
    EXPECT_EQ(value, SIGVANE_VERSION_WTEXT);
    EXPECT_FALSE(UninstallKeyExists());
    EXPECT_FALSE(FileExists(installDir_));
    std::map<std::wstring, ULONGLONG> expected = FilesBelow(dist_);
    std::map<std::wstring, ULONGLONG> installed = FilesBelow(machineDir_);
    for (const auto& file : expected) {
        auto found = installed.find(file.first);
        ASSERT_NE(found, installed.end())
            << "not installed: " << std::string(file.first.begin(), file.first.end());
        if (file.first != L"cfg\\vq_sign.ini") {
            EXPECT_EQ(found->second, file.second);
        }
    }
    EXPECT_TRUE(installed.count(L"Uninstall.exe"));
    // Each user's settings start from the administrator's file.
    EXPECT_EQ(ProfileText(machineDir_ + L"\\cfg\\vq_sign.ini", L"lang", L"lang"), L"1");

    // Active Setup runs the per-user step at each user's logon; the installing user got it.
    std::wstring stub, version;
    ASSERT_TRUE(ReadRegText(HKEY_LOCAL_MACHINE, kActiveSetupKey, L"StubPath", stub));
    ASSERT_TRUE(ReadRegText(HKEY_LOCAL_MACHINE, kActiveSetupKey, L"Version", version));
    std::wstring dotted = version;
    std::replace(dotted.begin(), dotted.end(), L',', L'.');
    EXPECT_EQ(dotted, SIGVANE_VERSION_WTEXT);
    DWORD installedFlag = 0, size = sizeof(installedFlag);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kActiveSetupKey, L"IsInstalled", RRF_RT_REG_DWORD,
                           nullptr, &installedFlag, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(installedFlag, 1u);
    EXPECT_TRUE(FileExists(userFolder_ + L"\\cfg\\vq_sign.ini"));

    // A user who never logged on since: the step Windows would run makes the working folder.
    RemoveTree(userFolder_);
    ASSERT_FALSE(FileExists(userFolder_));
    {
        std::wstring program, arguments;
        ASSERT_TRUE(SplitCommand(Expand(stub), program, arguments))
            << std::string(stub.begin(), stub.end());
        Process step;
        ASSERT_TRUE(step.Start(program, machineDir_, arguments));
        ASSERT_EQ(step.WaitExit(kSetupTimeout), 0);
    }
    EXPECT_EQ(ProfileText(userFolder_ + L"\\cfg\\vq_sign.ini", L"lang", L"lang"), L"1");
    EXPECT_EQ(ProfileText(userFolder_ + L"\\cfg\\vq_sign.ini", L"lang_en", L"opt_btn_ok"),
              L"Confirm");
    EXPECT_TRUE(FileExists(userFolder_ + L"\\pic"));
    for (const wchar_t* picture :
         {L"set.png", L"set1.png", L"min.png", L"min1.png", L"close.png", L"close1.png"}) {
        EXPECT_TRUE(FileExists(userFolder_ + L"\\res\\" + picture)) << picture;
    }
    // A second run (a newer version's) keeps the user's own settings and renews the texts.
    const std::wstring ini = userFolder_ + L"\\cfg\\vq_sign.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"sign", L"pen_size", L"3", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"lang_en", L"opt_btn_ok", L"Old text", ini.c_str()));
    {
        std::wstring program, arguments;
        ASSERT_TRUE(SplitCommand(Expand(stub), program, arguments));
        Process step;
        ASSERT_TRUE(step.Start(program, machineDir_, arguments));
        ASSERT_EQ(step.WaitExit(kSetupTimeout), 0);
    }
    EXPECT_EQ(ProfileText(ini, L"sign", L"pen_size"), L"3");
    EXPECT_EQ(ProfileText(ini, L"lang_en", L"opt_btn_ok"), L"Confirm");

    // The shortcuts for all users start the program in the user's own folder.
    for (const std::wstring& path : {commonMenuShortcut_, commonLogonShortcut_}) {
        Shortcut shortcut = ReadShortcut(path);
        ASSERT_TRUE(shortcut.loaded) << std::string(path.begin(), path.end());
        EXPECT_TRUE(SamePath(shortcut.target, machineDir_ + L"\\Sigvane.exe"));
        EXPECT_EQ(shortcut.workingDirectory, L"%LOCALAPPDATA%\\Sigvane");
        EXPECT_TRUE(SamePath(Expand(shortcut.workingDirectory), userFolder_));
    }
    {
        Process program;
        HWND window = StartFromShortcut(program, commonMenuShortcut_);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ControlText(window, 201), L"Confirm");  // the user's own settings
        Close(program, window);
    }

    // The uninstaller leaves nothing of ours: program, shortcuts, registrations, the
    // uninstalling user's working folder.
    {
        Process uninstaller;
        ASSERT_TRUE(uninstaller.Start(machineDir_ + L"\\Uninstall.exe", machineDir_, L"/S"));
        ASSERT_EQ(uninstaller.WaitExit(kSetupTimeout), 0);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return !KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey) && !FileExists(machineDir_);
            },
            kSetupTimeout, 50));
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kActiveSetupKey));
    EXPECT_FALSE(FileExists(commonMenuShortcut_));
    EXPECT_FALSE(FileExists(commonLogonShortcut_));
    EXPECT_FALSE(FileExists(userFolder_));
}

TEST_F(Installer, MsiInstallsPerMachineWithActiveSetupAndUninstalls) {
    ASSERT_TRUE(FileExists(msi_)) << "no SigvaneSetup.msi";
    TempFolder temp;
    const std::wstring adminIni = temp / L"admin.ini";
    ASSERT_TRUE(CopyFileW((dist_ + L"\\cfg\\vq_sign.ini").c_str(), adminIni.c_str(), FALSE));
    ASSERT_TRUE(WritePrivateProfileStringW(L"lang", L"lang", L"1", adminIni.c_str()));

    ASSERT_EQ(RunMsiexec(L"/i \"" + msi_ + L"\" /qn SIGVANE_CFG=\"" + adminIni + L"\""), 0);

    std::map<std::wstring, ULONGLONG> expected = FilesBelow(dist_);
    std::map<std::wstring, ULONGLONG> installed = FilesBelow(machineDir_);
    for (const auto& file : expected) {
        auto found = installed.find(file.first);
        ASSERT_NE(found, installed.end())
            << "not installed: " << std::string(file.first.begin(), file.first.end());
        if (file.first != L"cfg\\vq_sign.ini") {
            EXPECT_EQ(found->second, file.second);
        }
    }
    EXPECT_EQ(installed.size(), expected.size());
    EXPECT_EQ(ProfileText(machineDir_ + L"\\cfg\\vq_sign.ini", L"lang", L"lang"), L"1");
    EXPECT_EQ(MachineEntriesNamedSigvane(), 1);

    std::wstring version;
    ASSERT_TRUE(ReadRegText(HKEY_LOCAL_MACHINE, kActiveSetupKey, L"Version", version));
    std::replace(version.begin(), version.end(), L',', L'.');
    EXPECT_EQ(version, SIGVANE_VERSION_WTEXT);
    for (const std::wstring& path : {commonMenuShortcut_, commonLogonShortcut_}) {
        Shortcut shortcut = ReadShortcut(path);
        ASSERT_TRUE(shortcut.loaded) << std::string(path.begin(), path.end());
        EXPECT_TRUE(SamePath(shortcut.target, machineDir_ + L"\\Sigvane.exe"));
        EXPECT_EQ(shortcut.workingDirectory, L"%LOCALAPPDATA%\\Sigvane");
    }

    // The user's first logon, then a start from the Start menu in the user's own folder.
    ASSERT_FALSE(FileExists(userFolder_));
    ASSERT_EQ(RunActiveSetupStep(), 0);
    EXPECT_EQ(ProfileText(userFolder_ + L"\\cfg\\vq_sign.ini", L"lang", L"lang"), L"1");
    EXPECT_TRUE(FileExists(userFolder_ + L"\\res\\close.png"));
    EXPECT_TRUE(FileExists(userFolder_ + L"\\pic"));
    {
        Process program;
        HWND window = StartFromShortcut(program, commonMenuShortcut_);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ControlText(window, 201), L"Confirm");
        Close(program, window);
    }

    // Removal: nothing of the installation stays; the user's working folder is the user's.
    ASSERT_EQ(RunMsiexec(L"/x \"" + msi_ + L"\" /qn"), 0);
    EXPECT_FALSE(FileExists(machineDir_));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
    EXPECT_FALSE(FileExists(commonMenuShortcut_));
    EXPECT_FALSE(FileExists(commonLogonShortcut_));
    EXPECT_EQ(MachineEntriesNamedSigvane(), 0);
}

}  // namespace
