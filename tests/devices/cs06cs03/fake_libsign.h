// A scripted libSign for native tests: the nine entry points as plain functions over one
// process-wide state, a loader that binds them, a device list and a settable clock.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/hid_probe.h"
#include "devices/libsign/libsign_api.h"

namespace fake_sdk {

// Scripted return values for each fake entry point, plus what the entry points recorded. Register
// hands back registerHandle, which is 7 unless a test changes it. Unregister stores the handle it
// was given in unregisteredHandle, so a test can check that the backend gave back the same handle.
struct State {
    int32_t initializeResult = 0;
    int32_t statusResult = 0;
    int32_t openResult = 0;
    int32_t infoResult = 0;
    int32_t registerHandle = 7;
    int32_t modeResult = 0;
    LibSignDeviceInfo info{};
    LibSignDataCallback callback = nullptr;
    std::vector<std::string> calls;  // entry point names in call order
    std::vector<int32_t> modes;
    int32_t unregisteredHandle = 0;
};

// The function-local static makes one State per process, shared by every fake entry point and
// every backend built over them. A test must call Reset first, or results and recorded calls carry
// over from earlier tests.
inline State& S() {
    static State state;
    return state;
}

// Assigning a fresh State restores every result to zero and registerHandle to 7. It also empties
// calls and modes and drops any stored callback.
inline void Reset() {
    S() = State();
}

inline void SetDevice(const char* product, uint32_t xMin, uint32_t xMax, uint32_t yMin,
                      uint32_t yMax, uint32_t pressureMax, const char* serial = "") {
    LibSignDeviceInfo& info = S().info;
    // Zeroing first leaves every field this function does not set at zero, including the unused
    // tail of the product and serial arrays.
    std::memset(&info, 0, sizeof(info));
    info.xMin = xMin;
    info.xMax = xMax;
    info.yMin = yMin;
    info.yMax = yMax;
    info.pressureMax = pressureMax;
    std::strncpy(info.product, product, sizeof(info.product));
    std::strncpy(info.serial, serial, sizeof(info.serial));
}

inline int32_t Initialize() {
    S().calls.push_back("signInitialize");
    return S().initializeResult;
}
inline int32_t Clean() {
    S().calls.push_back("signClean");
    return 0;
}
inline int32_t Status() {
    S().calls.push_back("signGetDeviceStatus");
    return S().statusResult;
}
inline int32_t Open() {
    S().calls.push_back("signOpenDevice");
    return S().openResult;
}
inline int32_t CloseDevice() {
    S().calls.push_back("signCloseDevice");
    return 0;
}
inline int32_t Info(LibSignDeviceInfo* info) {
    S().calls.push_back("signGetDeviceInfo");
    // The caller's struct is filled only on success, so a nonzero infoResult leaves it untouched.
    if (S().infoResult == 0) *info = S().info;
    return S().infoResult;
}
inline int32_t Register(LibSignDataCallback callback) {
    S().calls.push_back("signRegisterDataCallBack");
    // The stored callback is what a test invokes to push Pen or Key data into the backend as if
    // the device had sent it.
    S().callback = callback;
    return S().registerHandle;
}
inline int32_t Unregister(int32_t handle) {
    S().calls.push_back("signUnregisterDataCallBack");
    S().unregisteredHandle = handle;
    // Clearing the callback lets a test see that the backend stopped listening.
    S().callback = nullptr;
    return 0;
}
inline int32_t Mode(int32_t mode) {
    S().calls.push_back("signChangeDeviceMode");
    // Each requested mode is kept in call order, so a test can check the whole sequence and not
    // just the last mode.
    S().modes.push_back(mode);
    return S().modeResult;
}

struct LoaderState {
    bool fail = false;
    int loads = 0;
    int unloads = 0;
};

class Loader : public ILibSignLoader {
public:
    explicit Loader(std::shared_ptr<LoaderState> state) : state_(std::move(state)) {}
    // On failure it logs a message and binds nothing. On success it rebinds all nine pointers on
    // every call, but loads counts only a change from unloaded to loaded, so a repeated Load while
    // loaded is not counted again.
    bool Load(LibSignApi& api, const DiagSink& log) override {
        if (state_->fail) {
            if (log) log(L"Could not load libSign.dll (Win32 error=126).");
            return false;
        }
        if (!loaded_) ++state_->loads;
        loaded_ = true;
        api.signInitialize = Initialize;
        api.signClean = Clean;
        api.signGetDeviceStatus = Status;
        api.signOpenDevice = Open;
        api.signCloseDevice = CloseDevice;
        api.signGetDeviceInfo = Info;
        api.signRegisterDataCallBack = Register;
        api.signUnregisterDataCallBack = Unregister;
        api.signChangeDeviceMode = Mode;
        return true;
    }
    bool IsLoaded() const override { return loaded_; }
    void Unload() override {
        // unloads counts only real unloads, so Unload on an unloaded loader changes nothing.
        if (loaded_) ++state_->unloads;
        loaded_ = false;
    }

private:
    std::shared_ptr<LoaderState> state_;
    bool loaded_ = false;
};

class Devices : public IHidDeviceSource {
public:
    explicit Devices(std::shared_ptr<std::vector<HidDeviceRecord>> list) : list_(std::move(list)) {}
    // The requested ids are ignored. Each call returns a copy of the shared list, so a test can
    // plug or unplug pads between polls by editing Rig::devices.
    std::vector<HidDeviceRecord> List(const std::vector<uint16_t>&) override { return *list_; }

private:
    std::shared_ptr<std::vector<HidDeviceRecord>> list_;
};

inline HidDeviceRecord Cs06Pad() {
    return {kUgeeVendorId, 0x0920, L"UGEE CS06 Signature Pad", L"CS06", L"HID-SERIAL"};
}

// In this header, type 1 marks pen data and type 2 marks key data.
inline LibSignData Pen(int32_t status, int32_t x, int32_t y, int32_t pressure) {
    LibSignData d{};
    d.type = 1;
    d.penStatus = status;
    d.x = x;
    d.y = y;
    d.pressure = pressure;
    return d;
}

inline LibSignData Key(uint16_t code, int32_t state) {
    LibSignData d{};
    d.type = 2;
    d.keyCode = code;
    d.keyState = state;
    return d;
}

// A backend over the fake SDK with everything a test wants to steer.
struct Rig {
    // Every field is a shared_ptr so the loader, device source, clock and log sink handed to the
    // backend still see what the test changes after Make.
    std::shared_ptr<LoaderState> loader = std::make_shared<LoaderState>();
    std::shared_ptr<std::vector<HidDeviceRecord>> devices =
        std::make_shared<std::vector<HidDeviceRecord>>(std::vector<HidDeviceRecord>{Cs06Pad()});
    // The clock starts at 100000 and is read on every call, so a test moves time forward by
    // writing *now.
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(100000);
    std::shared_ptr<std::vector<std::wstring>> log = std::make_shared<std::vector<std::wstring>>();
    std::shared_ptr<std::mutex> logLock = std::make_shared<std::mutex>();

    std::unique_ptr<velqorn::CS06CS03Backend> Make() {
        // The lambdas copy the shared_ptrs, not this, so the state they use stays alive even if
        // the backend outlives the Rig.
        auto now_ = now;
        auto log_ = log;
        auto lock_ = logLock;
        return std::make_unique<velqorn::CS06CS03Backend>(
            std::make_unique<Loader>(loader), std::make_unique<Devices>(devices),
            [now_]() { return *now_; },
            [log_, lock_](const std::wstring& m) {
                // The sink and Logged take the same mutex, so a message written while a test is
                // searching the log is never seen half-added.
                std::lock_guard<std::mutex> g(*lock_);
                log_->push_back(m);
            });
    }
    // Only an exact match of a whole message counts.
    bool Logged(const std::wstring& message) const {
        std::lock_guard<std::mutex> g(*logLock);
        for (const auto& m : *log)
            if (m == message) return true;
        return false;
    }
};

}  // namespace fake_sdk
