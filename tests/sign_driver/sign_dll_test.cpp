// The Windows Sign.dll (over the scripted pad) loaded the way an integrator loads it: by
// name, its exports resolved with GetProcAddress, callbacks with the Windows API convention.
#include "Sign.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Holds the module handle and one typed pointer per export. The decltype of each declaration in
// Sign.h keeps its pointer's signature and calling convention in step with the header. The two
// simulator controls are not in that header, so they are typed by hand as __stdcall.
struct Exports {
    HMODULE module = nullptr;
    decltype(&GetErrorMessage) getErrorMessage = nullptr;
    decltype(&GetDeviceStatus) getDeviceStatus = nullptr;
    decltype(&GetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&RegisterDeviceStatusCallBack) registerStatus = nullptr;
    decltype(&UnregisterDeviceStatusCallBack) unregisterStatus = nullptr;
    decltype(&RegisterTouchInfoCallBack) registerTouch = nullptr;
    decltype(&UnregisterTouchInfoCallBack) unregisterTouch = nullptr;
    decltype(&RegisterKeyPressCallback) registerKey = nullptr;
    decltype(&UnregisterKeyPressCallback) unregisterKey = nullptr;
    decltype(&SetRunInDriverMode) setRunInDriverMode = nullptr;
    int(__stdcall* simRun)(const char*) = nullptr;
    int(__stdcall* simRequests)(int) = nullptr;
};

// Looks for the library in a signsim folder beside the running executable: a test binary in folder
// D loads D\signsim\Sign.dll.
std::wstring ScriptedLibraryPath()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // Cuts the path just after its last separator, keeping the separator. With no separator,
    // find_last_of gives npos, npos + 1 wraps to 0, and the folder becomes empty, so the relative
    // path is used.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + L"signsim\\Sign.dll";
}

// Looks up an export by name and casts it through void* to the pointer type. A missing export
// records a non-fatal failure naming it and leaves the pointer null, so the test checks HasFailure
// before any call through these pointers.
template <typename T>
void Resolve(HMODULE module, const char* name, T* out)
{
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    EXPECT_NE(reinterpret_cast<void*>(*out), nullptr) << name;
}

// The library calls back on its own thread, so every access to the event list goes through this
// mutex. g_callbackThread keeps the thread id of the most recent status callback.
std::mutex g_mutex;
std::vector<std::string> g_events;
std::atomic<DWORD> g_callbackThread{0};

void Add(const std::string& e)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_events.push_back(e);
}
std::vector<std::string> Events()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_events;
}
// Polls every 10 ms until at least n events have been recorded since the test began, giving up
// after ms milliseconds. The default allows at most 500 polls. Indices into Events() are
// cumulative, so n counts every earlier event too.
bool WaitEvents(size_t n, DWORD ms = 5000)
{
    for (DWORD waited = 0; waited < ms; waited += 10) {
        if (Events().size() >= n)
            return true;
        Sleep(10);
    }
    return false;
}

void __stdcall OnStatus(int32_t status)
{
    g_callbackThread = GetCurrentThreadId();
    Add("status " + std::to_string(status));
}
// Each callback records one line whose whole text the test compares. For example, a touch at 1000,
// 2000 with pressure 300 and button -1 becomes "touch 1000 2000 300 -1".
int32_t __stdcall OnTouch(int32_t x, int32_t y, int32_t p, int32_t b)
{
    Add("touch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(p) + " " +
        std::to_string(b));
    return 1;
}
int32_t __stdcall OnKey(int32_t code)
{
    Add("key " + std::to_string(code));
    return 0;
}

TEST(SignDll, ExportsCallbacksAndTheReaderOutlivingFreeLibrary)
{
    std::wstring path = ScriptedLibraryPath();
    Exports x;
    x.module = LoadLibraryW(path.c_str());
    ASSERT_NE(x.module, nullptr) << "error " << GetLastError();
    Resolve(x.module, "GetErrorMessage", &x.getErrorMessage);
    Resolve(x.module, "GetDeviceStatus", &x.getDeviceStatus);
    Resolve(x.module, "GetDeviceInfo", &x.getDeviceInfo);
    Resolve(x.module, "RegisterDeviceStatusCallBack", &x.registerStatus);
    Resolve(x.module, "UnregisterDeviceStatusCallBack", &x.unregisterStatus);
    Resolve(x.module, "RegisterTouchInfoCallBack", &x.registerTouch);
    Resolve(x.module, "UnregisterTouchInfoCallBack", &x.unregisterTouch);
    Resolve(x.module, "RegisterKeyPressCallback", &x.registerKey);
    Resolve(x.module, "UnregisterKeyPressCallback", &x.unregisterKey);
    Resolve(x.module, "SetRunInDriverMode", &x.setRunInDriverMode);
    Resolve(x.module, "SignSim_Run", &x.simRun);
    Resolve(x.module, "SignSim_Requests", &x.simRequests);
    // Besides the plain exports, the library must export the same nine calls under names built as
    // the prefix plus the method name. Only their presence is checked; none is called.
    for (const char* method : {"GetErrorMessage", "GetDeviceInfo", "GetDeviceStatus",
                               "RegisterDeviceStatusCallBack", "UnregisterDeviceStatusCallBack",
                               "RegisterTouchInfoCallBack", "UnregisterTouchInfoCallBack",
                               "RegisterKeyPressCallback", "UnregisterKeyPressCallback"}) {
        std::string name = std::string("Java_com_zorun_api_ZorunApiNoneDriver_") + method;
        EXPECT_NE(GetProcAddress(x.module, name.c_str()), nullptr) << name;
    }
    // Stops here if any lookup failed, because calling through a null pointer below would crash
    // the test run.
    ASSERT_FALSE(HasFailure());

    char text[512];
    // The message is written into the caller's buffer and the count returned includes the
    // terminator. "device disconnected" has 19 characters and returns 20; the empty text for -1
    // returns 1.
    EXPECT_EQ(x.getErrorMessage(-2, text), 20);
    EXPECT_STREQ(text, "device disconnected");
    EXPECT_EQ(x.getErrorMessage(-1, text), 1);
    EXPECT_STREQ(text, "");

    // No pad yet: the reader's open attempts fail.
    for (int i = 0; i < 200 && x.getDeviceStatus() != 1; ++i)
        Sleep(5);
    EXPECT_EQ(x.getDeviceStatus(), 1);

    EXPECT_EQ(x.registerStatus(&OnStatus), SIGN_SUCCESS);
    // A second registration of the same function is refused. Unregistering a key callback that was
    // never registered (OnTouch cast to the key type) is not found, and OnKey stays registered.
    EXPECT_EQ(x.registerStatus(&OnStatus), SIGN_CALLBACK_EXISTS);
    EXPECT_EQ(x.registerTouch(&OnTouch), SIGN_SUCCESS);
    EXPECT_EQ(x.registerKey(&OnKey), SIGN_SUCCESS);
    EXPECT_EQ(x.unregisterKey(reinterpret_cast<KeyPressCallback>(&OnTouch)),
              SIGN_CALLBACK_NOT_FOUND);

    ASSERT_EQ(x.simRun("model RemoteGo A5; params 42000 29600 8191; attach"), 0);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(Events()[0], "status 0");
    EXPECT_NE(g_callbackThread.load(), GetCurrentThreadId());

    DeviceInfo info;
    // Filling the struct with 0x5A first makes any field that GetDeviceInfo leaves unwritten or
    // unterminated fail the checks below.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(x.getDeviceInfo(&info), 0);
    EXPECT_STREQ(info.ProductName, "RemoteGo A5");
    EXPECT_STREQ(info.VendorName, "ZORUN");
    EXPECT_EQ(info.MonitorBounds[2], 42000);
    EXPECT_EQ(info.MonitorBounds[3], 29600);
    EXPECT_EQ(info.pressureLevel, 8191);
    EXPECT_EQ(info.vendorID, 0x256C);
    EXPECT_EQ(info.productID, 0x006E);

    // The detach status is later expected as the fourth event. That means the pen report with
    // pressure 0 must produce no touch event.
    ASSERT_EQ(x.simRun("pen 1000 2000 300; key 0x1000; pen 1000 2000 0"), 0);
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(Events()[1], "touch 1000 2000 300 -1");
    EXPECT_EQ(Events()[2], "key 4320");

    EXPECT_EQ(x.setRunInDriverMode(0), 0);
    // Waits up to about one second (200 tries of 5 ms) for the request to reach the pad, then
    // expects it exactly once.
    for (int i = 0; i < 200 && x.simRequests(205) == 0; ++i)
        Sleep(5);
    EXPECT_EQ(x.simRequests(205), 1);
    EXPECT_EQ(x.setRunInDriverMode(1), 1);

    // A client that releases the library does not stop its reader: the module stays loaded
    // and the loss of the pad still reaches the registered callback.
    auto simRun = x.simRun;
    EXPECT_TRUE(FreeLibrary(x.module));
    // The module is still mapped after FreeLibrary, so the library holds a reference of its own.
    // That is why the copied simRun pointer can still be called.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), x.module);
    ASSERT_EQ(simRun("detach"), 0);
    ASSERT_TRUE(WaitEvents(4));
    EXPECT_EQ(Events()[3], "status -2");
}

}  // namespace
