package com.zorun.api;

/** Key codes: 0x82 and 0x84 pen buttons; 0x1E0, 0x2E0, 0x10E0 the pad's keys. */
public interface KeyPressCallback {
    void onKeyPressed(int keyCode);
}
