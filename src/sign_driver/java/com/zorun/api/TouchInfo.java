package com.zorun.api;

/** One pen sample: position in pad units, pressure, and btnId (-1). */
public class TouchInfo {
    public int x;
    public int y;
    public int pressure;
    public int btnId;

    public TouchInfo() {}
}
