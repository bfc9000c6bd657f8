// sign lib: decoding throughput of the library over a scripted pad that streams reports as
// fast as the reader takes them (10 s, natively), reports lost beyond the ring's rule, and
// the idle cost of the HID reader with no pad (20 s under Wine, the release's Sign.dll from
// build/win32 unless SIGN_BENCH_WIN_DIR names another build): the prefix's processes over the
// probe's span with the library loaded, minus the same without it.
#include "scripted_pad.h"
#include "sign_library.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::atomic<uint64_t> g_generated{0};
std::atomic<uint64_t> g_delivered{0};
std::atomic<uint64_t> g_outOfOrder{0};
uint64_t g_lastSeq = 0;

int32_t SIGN_CALL CountTouch(int32_t x, int32_t y, int32_t, int32_t)
{
    uint64_t seq = static_cast<uint64_t>(x) | static_cast<uint64_t>(y) << 24;
    if (seq <= g_lastSeq)
        g_outOfOrder.fetch_add(1, std::memory_order_relaxed);
    g_lastSeq = seq;
    g_delivered.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

struct Throughput {
    double perSecond = 0;
    long long lost = 0;
};

Throughput MeasureThroughput(double seconds)
{
    sign::ScriptedPad pad;
    pad.SetModelString(u"RemoteGo A5H");
    pad.SetParameters(42000, 29600, 8191);
    pad.SetGenerator([](uint8_t r[12]) {
        uint64_t seq = g_generated.fetch_add(1, std::memory_order_relaxed) + 1;
        std::memset(r, 0, 12);
        r[0] = 0x02;
        r[1] = 0x80;
        r[2] = uint8_t(seq);
        r[3] = uint8_t(seq >> 8);
        r[8] = uint8_t(seq >> 16);
        r[4] = uint8_t(seq >> 24);
        r[5] = uint8_t(seq >> 32);
        r[9] = uint8_t(seq >> 40);
        r[6] = 0x00;
        r[7] = 0x10;
    });
    pad.SetAttached(true);
    sign::SignLibrary lib(pad);
    lib.Start();
    lib.registry().RegisterTouch(&CountTouch);
    // Measure from the first delivery on.
    for (int i = 0; i < 5000 && g_delivered.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint64_t before = g_delivered.load();
    auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    uint64_t after = g_delivered.load();
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    lib.Stop();

    // Every report the pad produced is committed to the ring; every ring position is decoded
    // or skipped by the ring's rule; every decoded report is delivered (except slot 0 of the
    // open, which holds none), in order. Anything else is lost.
    sign::ReportRing& ring = lib.ring();
    long long committed = static_cast<long long>(ring.WriteIndex()) - 1;
    long long read = ring.ReadIndex();
    long long decoded = static_cast<long long>(lib.reader().dispatcher().Decoded());
    long long skipped = static_cast<long long>(ring.Skipped());
    long long delivered = static_cast<long long>(g_delivered.load());
    Throughput t;
    t.perSecond = static_cast<double>(after - before) / elapsed;
    t.lost = std::llabs(static_cast<long long>(g_generated.load()) - committed) +
             std::llabs(read - (decoded + skipped)) +
             std::max(0LL, decoded - delivered - 1) + static_cast<long long>(g_outOfOrder.load());
    std::fprintf(stderr, "sign lib: %lld committed, %lld decoded, %lld skipped by the ring rule\n",
                 committed, decoded, skipped);
    return t;
}

// ---- idle cost under Wine

long long ProcessCpuTicks(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atoll(f.c_str());
        if (i == 15)
            stime = std::atoll(f.c_str());
    }
    return utime + stime;
}

// CPU time of the Wine prefix's processes (the probe, the server and Wine's own services).
long long PrefixCpuTicks(const std::string& prefix)
{
    long long total = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    std::string wanted = "WINEPREFIX=" + prefix;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream environ(std::string("/proc/") + entry->d_name + "/environ");
        std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        size_t at = 0;
        bool match = false;
        while (at < env.size()) {
            size_t end = env.find('\0', at);
            if (end == std::string::npos)
                end = env.size();
            if (env.compare(at, end - at, wanted) == 0)
                match = true;
            at = end + 1;
        }
        if (!match || std::to_string(getpid()) == entry->d_name)
            continue;
        total += ProcessCpuTicks(entry->d_name);
    }
    closedir(proc);
    return total;
}

// One run of the probe: the CPU time the prefix's processes (the probe, the server and Wine's
// own services) spent in the probe's measured span, which its "measuring" and "cpu_ms" lines
// mark; the probe's own count is taken from Linux like the others', over the same span.
double RunProbeMs(const std::string& wine, const std::string& exe, const std::string& prefix,
                  const char* mode, int seconds)
{
    std::string command = "'" + wine + "' '" + exe + "' " + mode + " " + std::to_string(seconds);
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return -1;
    char line[256];
    long long ticksBefore = -1, ticksAfter = -1;
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "measuring", 9) == 0)
            ticksBefore = PrefixCpuTicks(prefix);
        else if (std::strncmp(line, "cpu_ms ", 7) == 0 && ticksBefore >= 0)
            ticksAfter = PrefixCpuTicks(prefix);
    }
    pclose(out);
    if (ticksBefore < 0 || ticksAfter < 0)
        return -1;
    return static_cast<double>(ticksAfter - ticksBefore) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// Run inside a shell that has brought the Wine prefix up (see IdleCost).
int MeasureIdleInsideWine(const std::string& winDir, int seconds)
{
    const char* wine = std::getenv("WINE64");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!wine || !prefix) {
        std::fprintf(stderr, "sign lib idle: WINE64 and WINEPREFIX must be set\n");
        return 1;
    }
    std::string exe = winDir + "/bin/sign_idle_probe.exe";
    double baseline = RunProbeMs(wine, exe, prefix, "baseline", seconds);
    double loaded = RunProbeMs(wine, exe, prefix, "load", seconds);
    if (baseline < 0 || loaded < 0) {
        std::fprintf(stderr, "sign lib idle: the probe did not report (%s)\n", exe.c_str());
        return 1;
    }
    // Not clamped: a negative figure says the difference is within the noise of the machine.
    double percent = (loaded - baseline) / (seconds * 1000.0) * 100.0;
    std::printf("idle_percent %.3f\n", percent);
    std::fprintf(stderr, "sign lib idle: baseline %.0f ms, with Sign.dll %.0f ms over %d s\n",
                 baseline, loaded, seconds);
    return 0;
}

std::string IdleCost(const char* self, int seconds)
{
    const char* dirEnv = std::getenv("SIGN_BENCH_WIN_DIR");
    std::string winDir = dirEnv ? dirEnv : "build/win32";
    char absolute[4096];
    if (!realpath(winDir.c_str(), absolute))
        return "n/a (no " + winDir + ")";
    winDir = absolute;
    if (access((winDir + "/bin/sign_idle_probe.exe").c_str(), R_OK) != 0 ||
        access((winDir + "/bin/Sign.dll").c_str(), R_OK) != 0)
        return "n/a (build sign_idle_probe and Sign in " + winDir + ")";
    char selfPath[4096];
    if (!realpath(self, selfPath))
        return "n/a";
    std::string command = "bash -c 'source scripts/wine-env && sigvane_wine_up \"" + winDir +
                          "\" >/dev/null 2>&1 && WINE64=\"$WINE64\" \"" + selfPath + "\" --idle-inside-wine \"" +
                          winDir + "\" " + std::to_string(seconds) + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return "n/a";
    char line[256];
    std::string result = "n/a (Wine run failed)";
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "idle_percent ", 13) == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", std::atof(line + 13));
            result = text;
        }
    }
    pclose(out);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--idle-inside-wine") == 0)
        return MeasureIdleInsideWine(argv[2], std::atoi(argv[3]));
    Throughput t = MeasureThroughput(10.0);
    std::string idle = IdleCost(argv[0], 20);
    std::printf("sign lib: %.0f reports/s decoded (native), %lld lost beyond ring rule, idle %s %% "
                "of one core\n",
                t.perSecond, t.lost, idle.c_str());
    if (idle.compare(0, 3, "n/a") == 0) {
        std::printf("sign lib: FAILED, the idle cost could not be measured\n");
        return 1;
    }
    return 0;
}
