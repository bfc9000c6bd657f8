// Holds Sign.dll (the HID build beside this program) loaded for a while with no pad. After a
// settling time it prints "measuring" when its span begins and "cpu_ms N" (the CPU time this
// process used in the span) when it ends, so that whoever reads the lines can measure the other
// processes over exactly this span. With "baseline" it does not load the library, to measure
// what an idle process costs by itself.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    bool load = !(argc > 1 && std::strcmp(argv[1], "baseline") == 0);
    int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (load) {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/')
            --n;
        path[n] = 0;
        wcscat_s(path, L"Sign.dll");
        if (!LoadLibraryW(path)) {
            std::printf("error cannot load Sign.dll (%lu)\n", GetLastError());
            return 1;
        }
    }
    // The load itself (first enumeration, the reader's setup) is not idle time.
    Sleep(2000);
    FILETIME start, exit, kernel0, user0, kernel1, user1;
    GetProcessTimes(GetCurrentProcess(), &start, &exit, &kernel0, &user0);
    std::printf("measuring\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    GetProcessTimes(GetCurrentProcess(), &start, &exit, &kernel1, &user1);
    auto ticks = [](const FILETIME& f) {
        return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    unsigned long long used =
        (ticks(kernel1) - ticks(kernel0)) + (ticks(user1) - ticks(user0));  // 100 ns units
    std::printf("cpu_ms %llu\n", used / 10000);
    std::fflush(stdout);
    return 0;
}
