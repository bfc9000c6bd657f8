/*
 * Starts the program: Run calls InitInstance, which returns only after the signing window closes,
 * then ExitInstance, whose 0 is the exit code. A second start in the same session finds the named
 * mutex, says so in a message box and returns before any service starts. Otherwise common
 * controls, restart registration, COM and GDI+ come up, and the signing window runs hidden in a
 * modal loop.
 */
#include "app/sigvane_app.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <objbase.h>

#include <cwchar>

#include "app/profile_store_win.h"
#include "signing/dlg_sign.h"

const wchar_t kInstanceMutexName[] = L"Local\\{Sigvane_By_Ko}";

int CSigvaneApp::Run(HINSTANCE instance) {
    instance_ = instance;
    InitInstance();
    return ExitInstance();
}

bool CSigvaneApp::InitInstance() {
    wchar_t name[64];
    swprintf(name, 64, L"Local\\%ls", L"{Sigvane_By_Ko}");
    instanceMutex_ = CreateMutexW(nullptr, FALSE, name);
    // Read right after CreateMutexW; the call still returns a handle to the existing mutex, which
    // is closed here.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(instanceMutex_);
        instanceMutex_ = nullptr;
        MessageBoxW(nullptr, L"应用程序已在运行", L"提示", MB_ICONINFORMATION | MB_OK);
        return false;
    }

    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // Ask to be restarted after a crash or an update (no command line is read).
    RegisterApplicationRestart(L"", 0);
    CoInitialize(nullptr);
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
    servicesStarted_ = true;

    {
        // Store and window live only in this block, so both are destroyed before ExitInstance
        // shuts GDI+ and COM down.
        PrivateProfileStore store;
        CDlgSign signingWindow(store, CreateProgramDevices());
        signingWindow.DoModal(nullptr, /*show=*/false);
    }
    return false;
}

int CSigvaneApp::ExitInstance() {
    // False after the second-instance return, so nothing is shut down that never started.
    if (servicesStarted_) {
        Gdiplus::GdiplusShutdown(gdiplusToken_);
        CoUninitialize();
    }
    return 0;
}
