// The one object that receives an outside library's callbacks, which carry no context, and
// the callbacks running inside it, so that its release can wait them out.
#pragma once

#include <atomic>
#include <thread>

namespace velqorn {

template <typename T>
class CallbackOwner {
public:
    // Takes the place for `self`; false when another object holds it.
    bool Claim(T* self) {
        T* expected = nullptr;
        return owner_.compare_exchange_strong(expected, self);
    }

    // Gives the place up when `self` holds it. A callback that read the owner before may
    // still be running on the library's thread, and nothing may be pulled from under it:
    // callbacks that begin from now on find no owner and return at once, so the count drops
    // to 0 between two reports, and the release waits for that.
    void Release(T* self) {
        if (!owner_.compare_exchange_strong(self, nullptr)) return;
        while (running_.load() != 0) std::this_thread::yield();
    }

    T* Current() const { return owner_.load(); }

    // Runs `call` on the owner, if there is one; the callback counts as running from before
    // the owner is read until `call` has returned.
    template <typename Call>
    void Dispatch(Call&& call) {
        running_.fetch_add(1);
        if (T* owner = owner_.load()) call(*owner);
        running_.fetch_sub(1);
    }

private:
    std::atomic<T*> owner_{nullptr};
    std::atomic<int> running_{0};
};

}  // namespace velqorn
