/*
 * Keeps the three callback lists and calls them. Every registration and delivery takes the one
 * lock_, so deliveries and registrations from different threads never overlap. Status deliveries
 * are filtered against the last status delivered, and touch deliveries form a chain that a
 * callback can stop.
 */
#include "callback_registry.h"

namespace sign {

namespace {
// A pass goes over the list as it stood when the pass began; an entry that an earlier
// callback of the same pass removed is skipped, one it added waits for the next pass.
template <typename Fn, typename Call>
void ForEach(const CallbackList<Fn>& list, Call call)
{
    // The copy lets a callback add or remove entries during the pass without shifting the indices
    // walked here.
    Fn snapshot[SIGN_MAX_CALLBACKS];
    int count = list.Count();
    for (int i = 0; i < count; ++i)
        snapshot[i] = list.At(i);
    for (int i = 0; i < count; ++i) {
        if (!list.Contains(snapshot[i]))
            continue;
        if (!call(snapshot[i]))
            break;
    }
}
}  // namespace

int32_t CallbackRegistry::RegisterStatus(DeviceStatusCallback fn)
{
    os::LockGuard guard(lock_);
    return status_.Add(fn);
}

int32_t CallbackRegistry::UnregisterStatus(DeviceStatusCallback fn)
{
    os::LockGuard guard(lock_);
    return status_.Remove(fn);
}

int32_t CallbackRegistry::RegisterTouch(TouchInfoCallback fn)
{
    os::LockGuard guard(lock_);
    return touch_.Add(fn);
}

int32_t CallbackRegistry::UnregisterTouch(TouchInfoCallback fn)
{
    os::LockGuard guard(lock_);
    return touch_.Remove(fn);
}

int32_t CallbackRegistry::RegisterKey(KeyPressCallback fn)
{
    os::LockGuard guard(lock_);
    return key_.Add(fn);
}

int32_t CallbackRegistry::UnregisterKey(KeyPressCallback fn)
{
    os::LockGuard guard(lock_);
    return key_.Remove(fn);
}

void CallbackRegistry::DeliverStatus(int32_t status)
{
    os::LockGuard guard(lock_);
    // A repeated status is dropped, so two 0s in a row reach the callbacks once. Reset sets the
    // last status to 1, so a 1 just after a reset is not delivered, while a 0 is.
    if (status == lastNotifiedStatus_)
        return;
    lastNotifiedStatus_ = status;
    ForEach(status_, [status](DeviceStatusCallback fn) {
        fn(status);
        return true;
    });
}

void CallbackRegistry::DeliverTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId)
{
    os::LockGuard guard(lock_);
    // A touch callback that returns 0 ends the pass, so later callbacks never see that sample.
    ForEach(touch_, [&](TouchInfoCallback fn) { return fn(x, y, pressure, btnId) != 0; });
}

void CallbackRegistry::DeliverKey(int32_t keyCode)
{
    os::LockGuard guard(lock_);
    ForEach(key_, [keyCode](KeyPressCallback fn) {
        fn(keyCode);
        return true;
    });
}

int32_t CallbackRegistry::LastNotifiedStatus()
{
    os::LockGuard guard(lock_);
    return lastNotifiedStatus_;
}

void CallbackRegistry::Reset()
{
    os::LockGuard guard(lock_);
    status_.Clear();
    touch_.Clear();
    key_.Clear();
    lastNotifiedStatus_ = 1;
}

}  // namespace sign
