/*
 * Holds the single application object and hands the module instance to its Run.
 */
#include <windows.h>

#include "app/sigvane_app.h"

namespace {
CSigvaneApp theApp;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return theApp.Run(instance); }
