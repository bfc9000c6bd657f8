// The Java bindings: the native methods of com.zorun.api.ZorunApiNoneDriver, and one
// trampoline per callback kind that hands the library's deliveries to Java listeners.
#include "Sign.h"
#include "jni_exports.h"
#include "os.h"
#include "pad_identity.h"
#include "sign_library.h"

#include <jni.h>

#include <atomic>
#include <cstring>

namespace sign {
namespace {

// Connects Java listeners to the library's callbacks: each native register method adds one C
// trampoline per kind (status, touch, key) to the library's registry and keeps a global reference
// to the Java listener in that kind's list. When the library delivers, the trampoline attaches the
// delivering thread to the Java VM, walks the list and calls each listener's Java method. The
// lists, the looked-up classes and the registry all change under the registry lock, which
// deliveries also hold, so a delivery never sees a list half-updated. The VM and the classes are
// captured at the first registration, and nothing reaches Java before it.
struct JavaListenerList {
    jobject items[SIGN_MAX_CALLBACKS] = {};
    int count = 0;
    // The kind's interface, looked up on the registering thread (whose class loader knows
    // the application's classes, which a thread of ours would not find by name).
    jclass type = nullptr;
};

// Stays null until the first registration; until then every trampoline finds no environment and
// delivers nothing.
std::atomic<JavaVM*> cachedJavaVm{nullptr};
// Guarded by the registry lock, which deliveries hold too.
JavaListenerList statusListeners;
JavaListenerList touchListeners;
JavaListenerList keyListeners;
// Looked up at the first registration of any kind and then kept; while it is null, touches reach
// no Java listener.
jclass touchInfoClass = nullptr;

// Attaches the delivering thread for one delivery and detaches it afterwards; a thread that
// was attached already (a listener calling into the library) stays attached.
class AttachedThread {
public:
    explicit AttachedThread(const char* name)
    {
        vm_ = cachedJavaVm.load();
        if (!vm_)
            return;
        void* env = nullptr;
        // GetEnv succeeding means the thread is already attached, so it must not be detached when
        // this delivery ends.
        if (vm_->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) {
            env_ = static_cast<JNIEnv*>(env);
            return;
        }
        JavaVMAttachArgs args;
        args.version = JNI_VERSION_1_6;
        args.name = const_cast<char*>(name);
        args.group = nullptr;
        // If attaching fails, env_ stays null and each trampoline returns without calling Java.
        if (vm_->AttachCurrentThread(&env, &args) == JNI_OK) {
            env_ = static_cast<JNIEnv*>(env);
            attachedHere_ = true;
        }
    }
    ~AttachedThread()
    {
        if (attachedHere_)
            vm_->DetachCurrentThread();
    }
    JNIEnv* env() const { return env_; }

private:
    JavaVM* vm_ = nullptr;
    JNIEnv* env_ = nullptr;
    bool attachedHere_ = false;
};

template <typename Call>
void ForEachListener(JNIEnv* env, const JavaListenerList& list, Call call)
{
    // Null when the interface was not found at registration, and then no listener of this kind is
    // called.
    jclass type = list.type;
    if (!type)
        return;
    for (int i = 0; i < list.count; ++i) {
        jobject listener = list.items[i];
        // Checking the type first makes sure a method ID taken from the interface is only used on
        // an object that implements it.
        if (!listener || !env->IsInstanceOf(listener, type))
            continue;
        call(listener, type);
        // A listener's exception must not end the delivery or stay pending on this thread.
        if (env->ExceptionCheck())
            env->ExceptionClear();
    }
}

// One registry entry serves every Java status listener; each listener gets the same status.
void SIGN_CALL StatusTrampoline(int32_t status)
{
    AttachedThread thread("onDeviceStatusCallback");
    JNIEnv* env = thread.env();
    if (!env)
        return;
    ForEachListener(env, statusListeners, [&](jobject listener, jclass type) {
                        jmethodID method = env->GetMethodID(type, "onDeviceStatusChanged", "(I)V");
                        if (method)
                            env->CallVoidMethod(listener, method, static_cast<jint>(status));
                    });
}

int32_t SIGN_CALL TouchTrampoline(int32_t x, int32_t y, int32_t pressure, int32_t btnId)
{
    AttachedThread thread("onTouchInfoCallback");
    JNIEnv* env = thread.env();
    if (!env)
        return 0;
    // Read while the delivery holds the registry lock, which registration also takes before
    // setting it.
    jclass touchClass = touchInfoClass;
    if (!touchClass)
        return 0;
    jmethodID init = env->GetMethodID(touchClass, "<init>", "()V");
    jfieldID fx = env->GetFieldID(touchClass, "x", "I");
    jfieldID fy = env->GetFieldID(touchClass, "y", "I");
    jfieldID fp = env->GetFieldID(touchClass, "pressure", "I");
    jfieldID fb = env->GetFieldID(touchClass, "btnId", "I");
    // A failed lookup leaves a Java exception pending; it is cleared so that it does not stay on
    // this thread.
    if (!init || !fx || !fy || !fp || !fb) {
        env->ExceptionClear();
        return 0;
    }
    ForEachListener(env, touchListeners, [&](jobject listener, jclass type) {
                        jmethodID method = env->GetMethodID(type, "onTouchInfo",
                                                            "(Lcom/zorun/api/TouchInfo;)I");
                        if (!method)
                            return;
                        // Each listener gets its own TouchInfo, so changes one listener makes to
                        // it are not seen by the next; its local reference is dropped after each
                        // call so that references do not pile up.
                        jobject info = env->NewObject(touchClass, init);
                        if (!info)
                            return;
                        env->SetIntField(info, fx, x);
                        env->SetIntField(info, fy, y);
                        env->SetIntField(info, fp, pressure);
                        env->SetIntField(info, fb, btnId);
                        // The listener's int answer is not used; the trampoline answers 0 whatever
                        // it is.
                        env->CallIntMethod(listener, method, info);
                        env->DeleteLocalRef(info);
                    });
    // Java listeners have the last word on a touch.
    return 0;
}

int32_t SIGN_CALL KeyTrampoline(int32_t keyCode)
{
    AttachedThread thread("onKeyPressCallback");
    JNIEnv* env = thread.env();
    if (!env)
        return 0;
    ForEachListener(env, keyListeners, [&](jobject listener, jclass type) {
                        jmethodID method = env->GetMethodID(type, "onKeyPressed", "(I)V");
                        if (method)
                            env->CallVoidMethod(listener, method, static_cast<jint>(keyCode));
                    });
    return 0;
}

// Only the first VM is kept: compare_exchange stores it only while the slot is still null, so two
// threads registering at once cannot overwrite each other.
void CacheVm(JNIEnv* env)
{
    if (cachedJavaVm.load())
        return;
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) == JNI_OK && vm) {
        JavaVM* expected = nullptr;
        cachedJavaVm.compare_exchange_strong(expected, vm);
    }
}

// FindClass runs on the calling Java thread; on failure its exception is cleared and null is
// returned, so the next registration tries the lookup again.
jclass GlobalClass(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    if (!local) {
        env->ExceptionClear();
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

template <typename Register>
jint RegisterListener(JNIEnv* env, jobject listener, JavaListenerList& list,
                      const char* interfaceName, Register reg)
{
    CacheVm(env);
    CallbackRegistry& registry = TheLibrary().registry();
    // The lock is re-entrant, so a listener that registers from inside a delivery, on the
    // delivering thread, does not block itself.
    os::LockGuard guard(registry.lock());
    if (!list.type)
        list.type = GlobalClass(env, interfaceName);
    if (!touchInfoClass)
        touchInfoClass = GlobalClass(env, "com/zorun/api/TouchInfo");
    // The Java listener is kept only when the registry accepts the trampoline; any other answer is
    // returned unchanged and the listener is not stored.
    int32_t result = reg(registry);
    if (result != SIGN_SUCCESS)
        return result;
    // A null listener, or a ninth one, is not stored while the answer stays SIGN_SUCCESS.
    if (list.count < SIGN_MAX_CALLBACKS && listener) {
        jobject global = env->NewGlobalRef(listener);
        if (global)
            list.items[list.count++] = global;
    }
    return SIGN_SUCCESS;
}

// Drops every Java listener of the kind, whatever object the caller passed, but only once the
// registry has removed the trampoline; on any other answer the list is kept.
template <typename Unregister>
jint UnregisterListeners(JNIEnv* env, JavaListenerList& list, Unregister unreg)
{
    CallbackRegistry& registry = TheLibrary().registry();
    os::LockGuard guard(registry.lock());
    int32_t result = unreg(registry);
    if (result != SIGN_SUCCESS)
        return result;
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i])
            env->DeleteGlobalRef(list.items[i]);
        list.items[i] = nullptr;
    }
    list.count = 0;
    return SIGN_SUCCESS;
}

// The field is copied into a zeroed 64-byte buffer, at most 63 bytes, so the text always ends in a
// NUL even when it fills its field; a full 32-byte field, for example, becomes 32 bytes and a NUL.
jstring OemString(JNIEnv* env, const char* text, size_t field)
{
    char bounded[64] = {};
    std::memcpy(bounded, text, field < sizeof bounded - 1 ? field : sizeof bounded - 1);
    char16_t wide[64] = {};
    size_t n = os::OemToUtf16(bounded, wide, 63);
    return env->NewString(reinterpret_cast<const jchar*>(wide), static_cast<jsize>(n));
}

}  // namespace
}  // namespace sign

using namespace sign;

#define ZORUN_NATIVE(name) SIGN_JAVA_NATIVE(jint, name)

extern "C" {

SIGN_JAVA_NATIVE(jstring, GetErrorMessage)(JNIEnv* env, jclass, jint code)
{
    const char16_t* text = ErrorTextFor(static_cast<int32_t>(code));
    jsize length = 0;
    // NewString takes a count of units, not a terminated string, so the length is counted up to
    // the NUL.
    while (text[length])
        ++length;
    return env->NewString(reinterpret_cast<const jchar*>(text), length);
}

ZORUN_NATIVE(GetDeviceStatus)(JNIEnv*, jclass) { return TheLibrary().GetDeviceStatus(); }

ZORUN_NATIVE(GetDeviceInfo)(JNIEnv* env, jclass, jobject target)
{
    DeviceInfo info;
    // The library's status is answered whether or not the Java fields get filled; each failing
    // lookup returns early, keeping the fields already set and leaving the Java exception pending.
    jint status = TheLibrary().GetDeviceInfo(&info);
    if (!target)
        return status;
    jclass type = env->GetObjectClass(target);
    jclass rectClass = env->FindClass("com/zorun/api/RECT");
    if (!type || !rectClass)
        return status;  // the pending exception tells the caller
    struct TextField {
        const char* name;
        const char* text;
        size_t size;
    } texts[] = {
        {"VendorName", info.VendorName, sizeof info.VendorName},
        {"ProductName", info.ProductName, sizeof info.ProductName},
        {"DllVersion", info.DllVersion, sizeof info.DllVersion},
        {"serial", info.serial, sizeof info.serial},
    };
    for (const TextField& t : texts) {
        jfieldID field = env->GetFieldID(type, t.name, "Ljava/lang/String;");
        if (!field)
            return status;
        jstring value = OemString(env, t.text, t.size);
        if (!value)
            return status;
        env->SetObjectField(target, field, value);
        env->DeleteLocalRef(value);
    }
    jmethodID rectInit = env->GetMethodID(rectClass, "<init>", "()V");
    jfieldID bounds = env->GetFieldID(type, "MonitorBounds", "Lcom/zorun/api/RECT;");
    if (!rectInit || !bounds)
        return status;
    jobject rect = env->NewObject(rectClass, rectInit);
    if (!rect)
        return status;
    const char* sides[] = {"left", "top", "right", "bottom"};
    // MonitorBounds is read in the order left, top, right, bottom.
    for (int i = 0; i < 4; ++i) {
        jfieldID side = env->GetFieldID(rectClass, sides[i], "I");
        if (!side)
            return status;
        env->SetIntField(rect, side, info.MonitorBounds[i]);
    }
    env->SetObjectField(target, bounds, rect);
    jfieldID pressure = env->GetFieldID(type, "pressureLevel", "I");
    // Each lookup runs only if the one before it succeeded, so at most one exception is pending,
    // and if any field is absent none of the four is set.
    jfieldID deviceType = pressure ? env->GetFieldID(type, "DeviceType", "I") : nullptr;
    jfieldID vendor = deviceType ? env->GetFieldID(type, "vendorID", "S") : nullptr;
    jfieldID product = vendor ? env->GetFieldID(type, "productID", "S") : nullptr;
    if (!product)
        return status;
    env->SetIntField(target, pressure, info.pressureLevel);
    env->SetIntField(target, deviceType, info.DeviceType);
    // Java's short is signed: a 16-bit ID of 0x8000 or more reads as negative in Java.
    env->SetShortField(target, vendor, static_cast<jshort>(info.vendorID));
    env->SetShortField(target, product, static_cast<jshort>(info.productID));
    return status;
}

ZORUN_NATIVE(RegisterDeviceStatusCallBack)(JNIEnv* env, jclass, jobject listener)
{
    // The same trampoline address is registered for every Java status listener.
    return RegisterListener(env, listener, statusListeners, "com/zorun/api/DeviceStatusCallback", [](CallbackRegistry& r) {
        return r.RegisterStatus(&StatusTrampoline);
    });
}

ZORUN_NATIVE(UnregisterDeviceStatusCallBack)(JNIEnv* env, jclass, jobject)
{
    return UnregisterListeners(env, statusListeners, [](CallbackRegistry& r) {
        return r.UnregisterStatus(&StatusTrampoline);
    });
}

ZORUN_NATIVE(RegisterTouchInfoCallBack)(JNIEnv* env, jclass, jobject listener)
{
    return RegisterListener(env, listener, touchListeners, "com/zorun/api/TouchInfoCallback", [](CallbackRegistry& r) {
        return r.RegisterTouch(&TouchTrampoline);
    });
}

ZORUN_NATIVE(UnregisterTouchInfoCallBack)(JNIEnv* env, jclass, jobject)
{
    return UnregisterListeners(env, touchListeners, [](CallbackRegistry& r) {
        return r.UnregisterTouch(&TouchTrampoline);
    });
}

ZORUN_NATIVE(RegisterKeyPressCallback)(JNIEnv* env, jclass, jobject listener)
{
    return RegisterListener(env, listener, keyListeners, "com/zorun/api/KeyPressCallback", [](CallbackRegistry& r) {
        return r.RegisterKey(&KeyTrampoline);
    });
}

ZORUN_NATIVE(UnregisterKeyPressCallback)(JNIEnv* env, jclass, jobject)
{
    return UnregisterListeners(env, keyListeners, [](CallbackRegistry& r) {
        return r.UnregisterKey(&KeyTrampoline);
    });
}

}  // extern "C"
