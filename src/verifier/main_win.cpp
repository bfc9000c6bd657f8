// sigvane-verify on Windows: the arguments as UTF-8, COM for the packaging API and XmlLite.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "verifier/verifier_cli.h"
#include "verifier/win_text.h"

int wmain(int argc, wchar_t** argv) {
    // No library is looked for in the current folder (the examiner's evidence folder).
    SetDllDirectoryW(L"");
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(sigverify::Utf8FromWide(argv[i], wcslen(argv[i])));
    const int code = sigverify::RunVerifier(args);
    if (SUCCEEDED(com)) CoUninitialize();
    return code;
}
