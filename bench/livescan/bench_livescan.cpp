// The whole production of a 256 x 360 frame with a finger (finger test, mirrored window,
// tone map), against memcpy of the same 92160 bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "livescan/image.h"
#include "livescan/transport_sim.h"

using namespace ridgeon;
using Clock = std::chrono::steady_clock;

namespace {

// Each timed lambda stores one output byte into this volatile, so the measured work has an
// observable result and is not dropped.
volatile uint8_t g_sink;

// Runs f 200 times per round for 30 rounds and returns the fastest round's mean time per call in
// microseconds. Taking the minimum discards rounds slowed by other activity.
template <typename F>
double BestMicroseconds(F&& f) {
    double best = 1e30;
    for (int round = 0; round < 30; ++round) {
        constexpr int kRuns = 200;
        auto start = Clock::now();
        for (int i = 0; i < kRuns; ++i) f();
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRuns;
        best = std::min(best, us);
    }
    return best;
}

}  // namespace

int main() {
    const std::vector<uint8_t> frame = FingerFrame();
    std::vector<uint8_t> out(kSensorBytes), copy(kSensorBytes);
    ToneMap map;  // the defaults
    const CaptureWindow window{};
    // A frame without a finger would not measure the full path. Inside the timed lambda, a failed
    // finger test aborts the run.
    if (!FingerPresent(frame.data())) {
        std::printf("livescan frame: the test frame shows no finger\n");
        return 1;
    }
    const double frameUs = BestMicroseconds([&] {
        if (!FingerPresent(frame.data())) std::abort();
        ProduceWindow(frame.data(), window, map, out.data());
        g_sink = out[kSensorBytes / 2];
    });
    const double memcpyUs = BestMicroseconds([&] {
        std::memcpy(copy.data(), frame.data(), kSensorBytes);
        g_sink = copy[kSensorBytes / 2];
    });
    // A ratio above 1 means producing a frame costs more than copying its bytes.
    std::printf("livescan frame: %.1f us, memcpy %.1f us, ratio %.2f\n", frameUs, memcpyUs,
                frameUs / memcpyUs);
    return 0;
}
