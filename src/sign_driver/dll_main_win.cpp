// Loading and unloading of Sign.dll.
//
// Attach: the library object is built and the reader thread is created. CreateThread is the
// only thing done under the loader lock: the new thread cannot run before DllMain returns and
// nothing here waits for it. The thread takes its own reference to the module before it is
// created (released by FreeLibraryAndExitThread as it ends), so a client's FreeLibrary never
// unloads the library under its threads: the reader keeps it loaded until the process ends.
//
// Detach therefore only happens when the process ends. By then Windows has already ended
// every other thread, and waiting for a thread, or calling back a client, under the loader
// lock could only hang; the threads are merely told to stop and nothing is waited for.
#include "sign_library.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        sign::TheLibrary().Start();
        break;
    case DLL_PROCESS_DETACH:
        sign::TheLibrary().AbandonAtExit();
        break;
    default:
        break;
    }
    return TRUE;
}
