package com.zorun.api;

/**
 * Native methods of the Sign pad library. Load the library first, for example with
 * {@code System.loadLibrary("Sign")}; loading it starts its reader. Listeners are called on
 * the library's own threads.
 */
public final class ZorunApiNoneDriver {
    private ZorunApiNoneDriver() {}

    /** The text of a result code; empty for a code without one. */
    public static native String GetErrorMessage(int code);

    /** Fills info from the pad's record; 0 while a pad is open, else 1. */
    public static native int GetDeviceInfo(DeviceInfo info);

    /** 0 while a pad is open, else 1. */
    public static native int GetDeviceStatus();

    /** 0 registered, 2 too many, 4 a status listener is already registered. */
    public static native int RegisterDeviceStatusCallBack(DeviceStatusCallback listener);

    /** Removes every status listener; 0, or 3 when none was registered. */
    public static native int UnregisterDeviceStatusCallBack(Object ignored);

    public static native int RegisterTouchInfoCallBack(TouchInfoCallback listener);

    public static native int UnregisterTouchInfoCallBack(Object ignored);

    public static native int RegisterKeyPressCallback(KeyPressCallback listener);

    public static native int UnregisterKeyPressCallback(Object ignored);
}
