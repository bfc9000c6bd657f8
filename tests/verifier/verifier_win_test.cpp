// sigvane-verify.exe as an examiner runs it on Windows: wide paths, exit codes, the report.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Holds the outcome of one verifier run. code stays DWORD(-1) when the process cannot be started,
// so no expected exit code can match by accident. out holds standard output and standard error
// together.
struct Result {
    DWORD code = DWORD(-1);
    std::string out;
};

// Joins the fixture folder macro and a file name with a forward slash, which Windows file
// functions accept as a separator.
std::wstring Fixture(const wchar_t* name) { return std::wstring(SIGVANE_VERIFIER_FIXTURES) + L"/" + name; }

// GetTempPathW ends its result with a backslash, so the folder name is appended directly.
// CreateDirectoryW fails once the folder exists, and that failure is ignored so every call shares
// one folder. The returned path ends in a backslash so callers can append a file name.
std::wstring TempFolder() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    std::wstring folder = std::wstring(path) + L"verifier_win_test";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\";
}

// Returns the whole file, or an empty vector when it cannot be opened. It reads 64 KiB blocks
// until ReadFile reports zero bytes at the end of the file.
std::vector<char> Read(const std::wstring& path) {
    std::vector<char> bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n) bytes.insert(bytes.end(), buffer, buffer + n);
    CloseHandle(f);
    return bytes;
}

// ASSERT_NE in a void helper only returns from the helper, so the calling test goes on.
// CREATE_ALWAYS truncates an existing file, and the bytes go out in a single WriteFile call.
void Write(const std::wstring& path, const std::vector<char>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(f);
}

// Runs the verifier with its standard output in a file and waits for it to end.
Result Verify(const std::wstring& arguments) {
    // The counter gives each run its own output file, so text from an earlier run never mixes into
    // the next report.
    static int run = 0;
    const std::wstring outPath = TempFolder() + L"stdout" + std::to_wstring(++run) + L".txt";
    // The handle has to be inheritable, and CreateProcessW is called with inheritance on, for the
    // child to write into it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    // Standard error goes to the same file, so error messages appear in r.out alongside the
    // report.
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // The executable path is quoted in case it holds spaces. CreateProcessW may modify the command
    // buffer, so it gets a mutable string rather than a literal.
    std::wstring command = L"\"" + std::wstring(SIGVANE_VERIFY_EXE) + L"\" " + arguments;
    Result r;
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        // Waits up to two minutes. If the process is still running then, GetExitCodeProcess yields
        // STILL_ACTIVE and the code check fails.
        WaitForSingleObject(pi.hProcess, 120000);
        GetExitCodeProcess(pi.hProcess, &r.code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The parent closes its copy of the handle before reading the file back.
    CloseHandle(out);
    const std::vector<char> text = Read(outPath);
    // The report has Windows line ends; compared here as plain "\n".
    for (char c : text)
        if (c != '\r') r.out.push_back(c);
    return r;
}

// Wraps a path in double quotes so spaces survive the command line; quotes inside s are not
// escaped.
std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace

TEST(VerifierWin, EachFindingHasItsExitCode) {
    const std::wstring dir = TempFolder();
    // changed.png flips one bit at byte 200 so only the pixel data differs. cut.png drops the last
    // 100 bytes. notes.txt is a two-byte text file that is no known format.
    std::vector<char> changed = Read(Fixture(L"signed.png"));
    ASSERT_GT(changed.size(), 2000u);
    changed[200] ^= 1;  // inside the pixels
    Write(dir + L"changed.png", changed);
    std::vector<char> cut = Read(Fixture(L"signed.png"));
    cut.resize(cut.size() - 100);  // inside the record's chunk
    Write(dir + L"cut.png", cut);
    Write(dir + L"notes.txt", {'h', 'i'});
    // Messages ending in "\n" check that nothing follows on that line, which works because Verify
    // drops every '\r'. The missing-file message has no "\n" since the path follows it.
    struct Case {
        const char* name;
        std::wstring file, key;
        DWORD code;
        const char* message;
    } cases[] = {
        {"no record", Fixture(L"plain.png"), L"key-rsa.pem", 1, ": no record: the picture carries no evidence record\n"},
        {"one changed byte of the pixels", dir + L"changed.png", L"key-rsa.pem", 2,
         ": binding broken: the picture does not match its record"},
        {"wrong private key", Fixture(L"signed.png"), L"other-key-rsa.pem", 3,
         ": cannot decrypt: the record is encrypted for another key"},
        {"truncated chunk", dir + L"cut.png", L"key-rsa.pem", 4, ": malformed: the svEd chunk is cut short\n"},
        {"not a picture", dir + L"notes.txt", L"key-rsa.pem", 4,
         ": malformed: neither a PNG picture nor a Word, Excel or PowerPoint file\n"},
        {"missing file", dir + L"absent.png", L"key-rsa.pem", 5, ": input error: cannot read the file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Key names are fixture file names, while c.file is already a full path.
        const Result r = Verify(L"--key " + Quoted(Fixture(c.key.c_str())) + L" " + Quoted(c.file));
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(VerifierWin, PathsInAnyLanguageAndTheReportInUtf8) {
    // The file holds plain.png under a non-ASCII wide name, so the expected code is 1. The report
    // must print that name as UTF-8 bytes directly followed by ": no record".
    const std::wstring chinese = TempFolder() + L"\u7B7E\u540D.png";  // 签名.png
    Write(chinese, Read(Fixture(L"plain.png")));
    const Result r = Verify(L"--key " + Quoted(Fixture(L"key-rsa.pem")) + L" " + Quoted(chinese));
    EXPECT_EQ(r.code, 1u) << r.out;
    EXPECT_NE(r.out.find("\xE7\xAD\xBE\xE5\x90\x8D.png: no record"), std::string::npos) << r.out;
}

TEST(VerifierWin, UsageErrorsAndHelp) {
    // No arguments, or a key without a file, are usage errors with code 6. --help exits 0 and
    // prints the exit-code table, one line of which is checked here.
    EXPECT_EQ(Verify(L"").code, 6u);
    EXPECT_EQ(Verify(L"--key " + Quoted(Fixture(L"key-rsa.pem"))).code, 6u);
    const Result help = Verify(L"--help");
    EXPECT_EQ(help.code, 0u);
    EXPECT_NE(help.out.find("  2  binding broken"), std::string::npos) << help.out;
    // A PNG passed as the key is no usable key and gives the input-error code 5 instead of a
    // verdict on the picture.
    const Result badKey = Verify(L"--key " + Quoted(Fixture(L"plain.png")) + L" " + Quoted(Fixture(L"signed.png")));
    EXPECT_EQ(badKey.code, 5u) << badKey.out;
}
