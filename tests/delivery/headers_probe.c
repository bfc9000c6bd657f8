/* Both headers in one unit, compiled as C and C++ by several compilers; the record layout an
 * integrator relies on is checked at compile time (in a form every dialect accepts). */
#include <stddef.h>

#include "Ridgeon.h"
#include "Sign.h"

#define PROBE_CHECK(name, condition) typedef char probe_##name[(condition) ? 1 : -1]

PROBE_CHECK(device_info_size, sizeof(DeviceInfo) == 148);
PROBE_CHECK(vendor_name, offsetof(DeviceInfo, VendorName) == 0);
PROBE_CHECK(product_name, offsetof(DeviceInfo, ProductName) == 56);
PROBE_CHECK(dll_version, offsetof(DeviceInfo, DllVersion) == 88);
PROBE_CHECK(monitor_bounds, offsetof(DeviceInfo, MonitorBounds) == 100);
PROBE_CHECK(pressure_level, offsetof(DeviceInfo, pressureLevel) == 116);
PROBE_CHECK(device_type, offsetof(DeviceInfo, DeviceType) == 120);
PROBE_CHECK(vendor_id, offsetof(DeviceInfo, vendorID) == 124);
PROBE_CHECK(product_id, offsetof(DeviceInfo, productID) == 126);
PROBE_CHECK(serial, offsetof(DeviceInfo, serial) == 128);
PROBE_CHECK(bmp_buffer,
            LIVESCAN_BMP_HEADER_SIZE + LIVESCAN_MAX_WIDTH * LIVESCAN_MAX_HEIGHT == 93238);

int probe_callbacks(DeviceStatusCallback s, TouchInfoCallback t, KeyPressCallback k);
