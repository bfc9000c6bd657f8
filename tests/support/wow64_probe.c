/* Whether this machine runs 32-bit Windows programs: scripts/test starts this under the Wine
   of the 32-bit build before running its tests. Prints one line and exits 0 when it ran as a
   32-bit program. */
#include <windows.h>
#include <stdio.h>

int main(void) {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) wow64 = FALSE;
    printf("wow64_probe: running, pointer size %u, WoW64 %d\n", (unsigned)sizeof(void*), (int)wow64);
    return sizeof(void*) == 4 ? 0 : 1;
}
