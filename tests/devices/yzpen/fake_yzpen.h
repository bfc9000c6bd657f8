// A scripted YZPen.dll for native tests: the eight entry points as free functions over one
// global script, the calls they received, and the messages the adapter posted.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/yzpen/yzpen_adapter.h"

namespace fake_yz {

// The three result fields are atomics because the adapter's threads read them without the lock.
// The lock guards calls, both callbacks and info. A value of 1 means success for attached, open
// and info.
struct Script {
    std::atomic<int32_t> attached{1};
    std::atomic<int32_t> openResult{1};
    std::atomic<int32_t> infoResult{1};
    YzInfo info{};
    // The hooks run without the lock held, so they may call Send, Calls or DataRegistered without
    // deadlocking.
    std::function<void()> duringOpen;   // runs inside ordinal 2
    std::function<void()> duringClose;  // runs inside ordinal 4
    std::mutex lock;
    std::vector<int> calls;  // ordinals, in order
    YzDataCallback data = nullptr;
    YzDeviceChangeCallback deviceChange = nullptr;
};

// A function-local static gives one script shared by every test in the process, so each test must
// call Reset first.
inline Script& S() {
    static Script s;
    return s;
}

inline void Note(int ordinal) {
    std::lock_guard<std::mutex> g(S().lock);
    S().calls.push_back(ordinal);
}

inline void Reset(const char* model = "YZ1560", uint32_t xMax = 1000, uint32_t yMax = 500,
                  uint32_t pressureMax = 100) {
    Script& s = S();
    s.attached = 1;
    s.openResult = 1;
    s.infoResult = 1;
    s.duringOpen = nullptr;
    s.duringClose = nullptr;
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.clear();
    s.data = nullptr;
    s.deviceChange = nullptr;
    // Zeroing the whole record first leaves every field but the three ranges and the model at
    // zero.
    std::memset(&s.info, 0, sizeof s.info);
    s.info.xMax = xMax;
    s.info.yMax = yMax;
    s.info.pressureMax = pressureMax;
    std::strncpy(s.info.model, model, sizeof s.info.model);
}

// Whether a data callback is registered now.
inline bool DataRegistered() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().data != nullptr;
}

inline std::vector<int> Calls() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().calls;
}

inline int32_t IsAttached() {
    Note(1);
    return S().attached;
}
inline int32_t Open() {
    Note(2);
    if (S().duringOpen) S().duringOpen();
    return S().openResult;
}
inline int32_t GetInfo(YzInfo* info) {
    Note(3);
    // Any result other than 1 is returned without writing to *info.
    if (S().infoResult != 1) return S().infoResult;
    std::lock_guard<std::mutex> g(S().lock);
    *info = S().info;
    return 1;
}
inline int32_t Close() {
    Note(4);
    if (S().duringClose) S().duringClose();
    return 0;
}
inline int32_t RegisterData(YzDataCallback cb) {
    Note(6);
    std::lock_guard<std::mutex> g(S().lock);
    S().data = cb;
    return 0;
}
inline int32_t RegisterDeviceChange(YzDeviceChangeCallback cb) {
    Note(7);
    std::lock_guard<std::mutex> g(S().lock);
    S().deviceChange = cb;
    return 0;
}
inline int32_t UnregisterData(YzDataCallback, int32_t) {
    Note(8);
    std::lock_guard<std::mutex> g(S().lock);
    S().data = nullptr;
    return 0;
}
inline int32_t Resign() {
    Note(16);
    return 0;
}

// What the library would send on its thread.
inline void Send(int32_t type, int32_t status, int32_t keyState, int32_t keyLow, int32_t keyHigh,
                 int32_t x, int32_t y, int32_t pressure) {
    // The callback is copied under the lock and called outside it, so the adapter's callback can
    // register or unregister without deadlocking. The fourth argument is always 0.
    YzDataCallback cb;
    {
        std::lock_guard<std::mutex> g(S().lock);
        cb = S().data;
    }
    if (cb) cb(type, status, keyState, 0, keyLow, keyHigh, x, y, pressure);
}
inline void Pen(int32_t x, int32_t y, int32_t pressure, int32_t status = 1) {
    Send(0, status, 0, 0, 0, x, y, pressure);
}
// The code is split into a low part and a high part: 5000 becomes low 904 and high 1.
inline void Key(int32_t code, bool pressed) {
    Send(1, 0, pressed ? 1 : 0, code % 4096, code / 4096, 0, 0, 0);
}

class Loader : public IYzPenLoader {
public:
    bool fail = false;
    bool incomplete = false;
    int loads = 0;
    // When fail is set, it logs and returns false without filling api. When incomplete is set,
    // resign stays null, giving the adapter a partial table. loads counts every call.
    bool Load(YzPenApi& api, const std::function<void(const std::wstring&)>& log) override {
        ++loads;
        if (fail) {
            if (log) log(L"Could not load YZPen.dll.");
            return false;
        }
        api.isAttached = &IsAttached;
        api.open = &Open;
        api.getInfo = &GetInfo;
        api.close = &Close;
        api.registerData = &RegisterData;
        api.registerDeviceChange = &RegisterDeviceChange;
        api.unregisterData = &UnregisterData;
        api.resign = incomplete ? nullptr : &Resign;
        return true;
    }
};

// The posted messages and the diagnostics.
struct Window {
    std::mutex lock;
    std::vector<uintptr_t> posts;  // wParam of each WM_SIGN_YZPEN
    std::vector<std::wstring> logs;
    std::atomic<bool> postFails{false};

    velqorn::YzPenAdapter::Environment Environment(std::shared_ptr<Loader> loader) {
        velqorn::YzPenAdapter::Environment env;
        env.loader = std::move(loader);
        // A failing post returns false and records nothing, so posts holds only delivered
        // messages.
        env.post = [this](WindowHandle, uintptr_t wParam, intptr_t) {
            if (postFails) return false;
            std::lock_guard<std::mutex> g(lock);
            posts.push_back(wParam);
            return true;
        };
        env.log = [this](const std::wstring& text) {
            std::lock_guard<std::mutex> g(lock);
            logs.push_back(text);
        };
        return env;
    }
    size_t Count(uintptr_t wParam) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (uintptr_t p : posts) n += p == wParam;
        return n;
    }
};

}  // namespace fake_yz
