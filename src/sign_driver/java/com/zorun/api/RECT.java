package com.zorun.api;

public class RECT {
    public int left;
    public int top;
    public int right;
    public int bottom;

    public RECT() {}
}
