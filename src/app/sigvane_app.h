// The application: single instance, process-wide services, the signing window's modal run.
#pragma once

#include <windows.h>

class CSigvaneApp {
public:
    // Returns the process exit code.
    int Run(HINSTANCE instance);

    // False in every case: the process ends once the signing window has closed.
    bool InitInstance();
    int ExitInstance();

private:
    HINSTANCE instance_ = nullptr;
    HANDLE instanceMutex_ = nullptr;  // kept open until the process ends
    ULONG_PTR gdiplusToken_ = 0;
    bool servicesStarted_ = false;
};

// "Local\{Sigvane_By_Ko}": one instance per logon session.
extern const wchar_t kInstanceMutexName[];
