package com.zorun.api;

/** The pad's description, filled by {@link ZorunApiNoneDriver#GetDeviceInfo}. */
public class DeviceInfo {
    public String VendorName;
    public String ProductName;
    public String DllVersion;
    /** 0, 0, largest x, largest y in pad units. */
    public RECT MonitorBounds;
    public int pressureLevel;
    /** 0 while a pad is open, -1 when none is. */
    public int DeviceType;
    public short vendorID;
    public short productID;
    public String serial;
}
