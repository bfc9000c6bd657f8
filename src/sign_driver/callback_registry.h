// The three ordered callback lists of the library (status, touch, key), each of at most
// eight entries, under one re-entrant lock that is also held while callbacks run.
#pragma once

#include "Sign.h"
#include "os.h"

#include <cstdint>

namespace sign {

template <typename Fn>
class CallbackList {
public:
    static constexpr int kCapacity = SIGN_MAX_CALLBACKS;

    int32_t Add(Fn fn)
    {
        // A null callback is nothing to register; it would be called at the next delivery.
        if (!fn)
            return SIGN_CALLBACK_NOT_FOUND;
        if (Contains(fn))
            return SIGN_CALLBACK_EXISTS;
        if (count_ >= kCapacity)
            return SIGN_TOO_MANY_CALLBACKS;
        items_[count_++] = fn;
        return SIGN_SUCCESS;
    }

    int32_t Remove(Fn fn)
    {
        for (int i = 0; i < count_; ++i) {
            if (items_[i] != fn)
                continue;
            for (int j = i + 1; j < count_; ++j)
                items_[j - 1] = items_[j];
            items_[--count_] = nullptr;
            return SIGN_SUCCESS;
        }
        return SIGN_CALLBACK_NOT_FOUND;
    }

    bool Contains(Fn fn) const
    {
        for (int i = 0; i < count_; ++i)
            if (items_[i] == fn)
                return true;
        return false;
    }

    int Count() const { return count_; }
    Fn At(int i) const { return items_[i]; }
    void Clear()
    {
        for (auto& item : items_)
            item = nullptr;
        count_ = 0;
    }

private:
    Fn items_[kCapacity] = {};
    int count_ = 0;
};

class CallbackRegistry {
public:
    int32_t RegisterStatus(DeviceStatusCallback fn);
    int32_t UnregisterStatus(DeviceStatusCallback fn);
    int32_t RegisterTouch(TouchInfoCallback fn);
    int32_t UnregisterTouch(TouchInfoCallback fn);
    int32_t RegisterKey(KeyPressCallback fn);
    int32_t UnregisterKey(KeyPressCallback fn);

    // A status equal to the last one delivered is not delivered again.
    void DeliverStatus(int32_t status);
    // In list order until a callback answers 0.
    void DeliverTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId);
    void DeliverKey(int32_t keyCode);

    int32_t LastNotifiedStatus();
    // Back to the state at load: empty lists, last status 1.
    void Reset();

    // The registry lock, for callers that must keep the lists still across several steps.
    os::Lock& lock() { return lock_; }

private:
    os::Lock lock_;
    CallbackList<DeviceStatusCallback> status_;
    CallbackList<TouchInfoCallback> touch_;
    CallbackList<KeyPressCallback> key_;
    int32_t lastNotifiedStatus_ = 1;
};

}  // namespace sign
