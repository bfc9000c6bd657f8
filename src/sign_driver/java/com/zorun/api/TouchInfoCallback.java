package com.zorun.api;

public interface TouchInfoCallback {
    /** Called once per pen report; the result is not used. */
    int onTouchInfo(TouchInfo info);
}
