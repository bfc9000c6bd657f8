/*
 * Applies the dpi rules over a DpiSystem: the window's own dpi, then its device context's, then
 * 96; rescaling is switched off per child before the dialog.
 */
#include "signing/window_dpi.h"

int WindowDpiOf(DpiSystem& system, NativeWindow window) {
    const int own = system.PerWindowDpi(window);
    if (own > 0) return own;
    const int context = system.DeviceContextDpi(window);
    return context > 0 ? context : 96;
}

bool KeepOwnLayoutOnDpiChange(DpiSystem& system, NativeWindow dialog) {
    if (!dialog) return false;
    // Children are switched regardless of the dialog switch's result.
    for (NativeWindow control : system.ChildWindows(dialog)) system.DisableControlRescaling(control);
    return system.DisableDialogRescaling(dialog);
}
