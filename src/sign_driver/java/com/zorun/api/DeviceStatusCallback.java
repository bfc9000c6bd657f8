package com.zorun.api;

/** 0: a pad is connected; -2: the pad was lost; 1: the library's reader stopped. */
public interface DeviceStatusCallback {
    void onDeviceStatusChanged(int status);
}
