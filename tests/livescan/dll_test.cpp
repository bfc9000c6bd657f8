// Ridgeon.dll as any caller sees it: loaded by name, bound through its exports. The release
// library runs on this machine's drives (no scanner); its demo variant over a simulated one.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "livescan/Ridgeon.h"
#include "livescan/ridgeon_resource.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// Binds the LIVESCAN exports by name, each typed with decltype of the header's declaration so the
// signatures match it. A failed load leaves every pointer null, so tests check `module` first. A
// missing export leaves only its own pointer null.
struct Api {
    HMODULE module = nullptr;
    decltype(&LIVESCAN_Init) Init = nullptr;
    decltype(&LIVESCAN_Close) Close = nullptr;
    decltype(&LIVESCAN_GetChannelCount) GetChannelCount = nullptr;
    decltype(&LIVESCAN_SetBright) SetBright = nullptr;
    decltype(&LIVESCAN_GetCaptWindow) GetCaptWindow = nullptr;
    decltype(&LIVESCAN_SetCaptWindow) SetCaptWindow = nullptr;
    decltype(&LIVESCAN_Setup) Setup = nullptr;
    decltype(&LIVESCAN_BeginCapture) BeginCapture = nullptr;
    decltype(&LIVESCAN_GetFPRawData) GetFPRawData = nullptr;
    decltype(&LIVESCAN_GetFPBmpData) GetFPBmpData = nullptr;
    decltype(&LIVESCAN_EndCapture) EndCapture = nullptr;
    decltype(&LIVESCAN_GetVersion) GetVersion = nullptr;
    decltype(&LIVESCAN_GetDesc) GetDesc = nullptr;
    decltype(&LIVESCAN_GetErrorInfo) GetErrorInfo = nullptr;

    explicit Api(const wchar_t* name) {
        // The DLL is loaded by full path from the test executable's folder.
        module = LoadLibraryW((ExecutableFolder() + L"\\" + name).c_str());
        if (!module) return;
        Bind(Init, "LIVESCAN_Init");
        Bind(Close, "LIVESCAN_Close");
        Bind(GetChannelCount, "LIVESCAN_GetChannelCount");
        Bind(SetBright, "LIVESCAN_SetBright");
        Bind(GetCaptWindow, "LIVESCAN_GetCaptWindow");
        Bind(SetCaptWindow, "LIVESCAN_SetCaptWindow");
        Bind(Setup, "LIVESCAN_Setup");
        Bind(BeginCapture, "LIVESCAN_BeginCapture");
        Bind(GetFPRawData, "LIVESCAN_GetFPRawData");
        Bind(GetFPBmpData, "LIVESCAN_GetFPBmpData");
        Bind(EndCapture, "LIVESCAN_EndCapture");
        Bind(GetVersion, "LIVESCAN_GetVersion");
        Bind(GetDesc, "LIVESCAN_GetDesc");
        Bind(GetErrorInfo, "LIVESCAN_GetErrorInfo");
    }
    // Unloads the library when the test's Api goes out of scope.
    ~Api() {
        if (module) FreeLibrary(module);
    }
    template <typename F>
    void Bind(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// Checks all twenty names, more than the fourteen that Api binds, each by its plain undecorated
// name.
TEST(RidgeonDll, ExportsAllTwentyFunctionsByPlainName) {
    Api api(L"Ridgeon.dll");
    ASSERT_NE(api.module, nullptr) << GetLastError();
    const char* names[] = {
        "LIVESCAN_Init", "LIVESCAN_Close", "LIVESCAN_GetChannelCount", "LIVESCAN_SetBright",
        "LIVESCAN_SetContrast", "LIVESCAN_GetBright", "LIVESCAN_GetContrast",
        "LIVESCAN_GetMaxImageSize", "LIVESCAN_GetCaptWindow", "LIVESCAN_SetCaptWindow",
        "LIVESCAN_Setup", "LIVESCAN_IsSupportSetup", "LIVESCAN_BeginCapture",
        "LIVESCAN_GetFPRawData", "LIVESCAN_GetFPBmpData", "LIVESCAN_EndCapture",
        "LIVESCAN_GetVersion", "LIVESCAN_GetDesc", "LIVESCAN_GetErrorInfo",
        "LIVESCAN_SetBufferEmpty"};
    for (const char* name : names) EXPECT_NE(GetProcAddress(api.module, name), nullptr) << name;
}

// The release library on a machine with no scanner. GetVersion works before and after. Init finds
// no device, so calls that need a device report not initialised, while GetDesc and Close report no
// device.
TEST(RidgeonDll, WithoutAScannerNothingInitialises) {
    Api api(L"Ridgeon.dll");
    ASSERT_NE(api.module, nullptr);
    EXPECT_EQ(api.GetVersion(), 211);
    EXPECT_EQ(api.Init(), LIVESCAN_ERR_NO_DEVICE);
    EXPECT_EQ(api.GetChannelCount(), LIVESCAN_ERR_NOT_INITIALISED);
    EXPECT_EQ(api.SetBright(0, 10), LIVESCAN_ERR_NOT_INITIALISED);
    EXPECT_EQ(api.BeginCapture(0), LIVESCAN_ERR_NOT_INITIALISED);
    EXPECT_EQ(api.Setup(), LIVESCAN_ERR_NOT_INITIALISED);
    // 256 x 360 = 92160 bytes, room for a full sensor image.
    std::vector<unsigned char> image(92160);
    EXPECT_EQ(api.GetFPRawData(0, image.data()), LIVESCAN_ERR_NOT_INITIALISED);
    EXPECT_EQ(api.EndCapture(0), LIVESCAN_ERR_NOT_INITIALISED);
    unsigned char desc[1024] = {};
    EXPECT_EQ(api.GetDesc(desc), LIVESCAN_ERR_NO_DEVICE);
    // Even without a device, the description begins with '+'.
    EXPECT_EQ(desc[0], '+');
    EXPECT_EQ(api.Close(), LIVESCAN_ERR_NO_DEVICE);
    EXPECT_EQ(api.GetVersion(), 211);
}

TEST(RidgeonDll, ErrorTextsInUtf16) {
    Api api(L"Ridgeon.dll");
    ASSERT_NE(api.module, nullptr);
    struct Text { int code; const wchar_t* text; };
    const Text texts[] = {{1, L"没有错误"}, {-4, L"设备不存在"}, {-5, L"设备未初始化"},
                          {-6, L"非法错误号"}, {-101, L"其它错误(和设备交互失败)"},
                          {-105, L"其它错误(设备忙碌)"}, {-102, L"其它错误"}, {0, L"其它错误"}};
    // The buffer is first filled with '#', so the comparison passes only if the library writes the
    // whole text and its terminator. Codes -102 and 0 both get the generic text.
    for (const Text& t : texts) {
        wchar_t buffer[LIVESCAN_ERROR_TEXT_UNITS];
        wmemset(buffer, L'#', LIVESCAN_ERROR_TEXT_UNITS);
        EXPECT_EQ(api.GetErrorInfo(t.code, buffer), 1);
        EXPECT_EQ(std::wstring(buffer), std::wstring(t.text)) << t.code;
    }
}

// The demo variant over a simulated scanner at E:.
class RidgeonSimDll : public ::testing::Test {
protected:
    // Set before any test loads RidgeonSim.dll, which then places its simulated scanner at E:.
    static void SetUpTestSuite() { SetEnvironmentVariableW(L"RIDGEON_SIM", L"E"); }
};

TEST_F(RidgeonSimDll, CapturesImagesThroughTheExports) {
    Api api(L"RidgeonSim.dll");
    ASSERT_NE(api.module, nullptr);
    ASSERT_EQ(api.Init(), 1);
    EXPECT_EQ(api.GetChannelCount(), 1);
    unsigned char desc[1024] = {};
    ASSERT_EQ(api.GetDesc(desc), 1);
    EXPECT_EQ(desc[0], '+');
    std::wstring text;
    // After the leading '+', the description is read as UTF-16LE: each pair desc[i] | desc[i+1] <<
    // 8 forms one unit, until a zero unit or byte 255.
    for (int i = 1; i + 1 < 256; i += 2) {
        wchar_t u = static_cast<wchar_t>(desc[i] | (desc[i + 1] << 8));
        if (!u) break;
        text += u;
    }
    EXPECT_NE(text.find(L",岚曜身份证指纹采集器,KT_9900"), std::wstring::npos);

    // A window 156 wide from x 100 reaches x 256, the sensor's right edge, and is 360 high.
    ASSERT_EQ(api.SetCaptWindow(0, 100, 0, 156, 360), 1);
    ASSERT_EQ(api.BeginCapture(0), 1);
    // A second begin without an end is refused.
    EXPECT_EQ(api.BeginCapture(0), LIVESCAN_ERR_NOT_ENDED);
    // One extra 0xAB byte past header plus pixels must survive, proving the library writes no
    // further than 156 x 360 after the header.
    std::vector<unsigned char> bmp(LIVESCAN_BMP_HEADER_SIZE + 156 * 360 + 1, 0xAB);
    ASSERT_EQ(api.GetFPBmpData(0, bmp.data()), 1);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // Byte 18 of a BMP file is the low byte of the width, 156.
    EXPECT_EQ(bmp[18], 156);
    EXPECT_EQ(bmp.back(), 0xAB);
    int dark = 0;
    // The loop stops before the guard byte. Pixels below 100 count as dark.
    for (size_t i = LIVESCAN_BMP_HEADER_SIZE; i + 1 < bmp.size(); ++i) dark += bmp[i] < 100;
    EXPECT_GT(dark, 1000) << "the simulated finger shows";
    EXPECT_EQ(api.EndCapture(0), 1);
    EXPECT_EQ(api.Close(), 1);
}

// Finds the setup dialog (by its caption) or a message box of this process.
HWND FindOwnWindow(const std::wstring& title, DWORD ms) {
    // Polls for visible dialog-class (#32770) windows of this process with the given caption. It
    // returns null if none appears within `ms`.
    HWND found = nullptr;
    WaitUntil([&] {
        auto windows = WindowsOfProcess(GetCurrentProcessId(), L"#32770", title);
        for (HWND w : windows)
            if (IsWindowVisible(w)) found = w;
        return found != nullptr;
    }, ms);
    return found;
}

std::wstring AllTexts(HWND w) {
    std::wstring all;
    // Joins all child texts with "|", so a text can be searched for anywhere in the window.
    for (const std::wstring& t : ChildTexts(w)) all += t + L"|";
    return all;
}

TEST_F(RidgeonSimDll, SetupDialogChecksTheGammaValue) {
    Api api(L"RidgeonSim.dll");
    ASSERT_NE(api.module, nullptr);
    ASSERT_EQ(api.Init(), 1);
    // Setup blocks until its dialog closes, so it runs on its own thread. The value -1000 shows
    // that it never returned.
    std::atomic<int> result{-1000};
    std::thread shower([&] { result = api.Setup(); });

    HWND dialog = FindOwnWindow(L"采集器属性设置", 10000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(ControlText(dialog, IDC_RIDGEON_GAMMA), L"0");
    EXPECT_EQ(ControlText(dialog, IDOK), L"确定");
    EXPECT_EQ(ControlText(dialog, IDCANCEL), L"取消");
    std::wstring texts = AllTexts(dialog);
    EXPECT_NE(texts.find(L"GAMMA值："), std::wstring::npos) << "texts";
    EXPECT_NE(texts.find(L"(范围0到15)"), std::wstring::npos);
    RECT r;
    GetWindowRect(dialog, &r);
    // Centred horizontally to within 2 pixels.
    EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2) << "centred";

    // 16 and -1 lie outside the 0 to 15 range the dialog states, so each gets an error box and the
    // dialog stays open. A value of 5 is accepted, and the dialog closes after its box.
    struct Step { const wchar_t* value; const wchar_t* message; bool closes; };
    const Step steps[] = {{L"16", L"参数错误！", false},
                          {L"-1", L"参数错误！", false},
                          {L"5", L"设置GAMMA值成功！", true}};
    for (const Step& step : steps) {
        SetDlgItemTextW(dialog, IDC_RIDGEON_GAMMA, step.value);
        PostCommand(dialog, IDOK);
        // Each answer appears as a message box captioned Ridgeon, which must be dismissed before
        // the next step.
        HWND box = FindOwnWindow(L"Ridgeon", 10000);
        ASSERT_NE(box, nullptr) << "no message for " << step.value;
        EXPECT_NE(AllTexts(box).find(step.message), std::wstring::npos)
            << "value " << step.value;
        PostCommand(box, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 10000));
        if (step.closes) {
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 10000));
        } else {
            // The dialog's thread has gone on from the message box once it answers a message
            // sent to it; a dialog that closes has done so by then.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &ignored);
            EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open after " << step.value;
        }
    }
    // The first Setup returns 1 once the accepted value has closed the dialog.
    shower.join();
    EXPECT_EQ(result.load(), 1);

    // Cancel closes without a message.
    std::thread again([&] { result = api.Setup(); });
    dialog = FindOwnWindow(L"采集器属性设置", 10000);
    ASSERT_NE(dialog, nullptr);
    PostCommand(dialog, IDCANCEL);
    again.join();
    EXPECT_EQ(result.load(), 1);
    // A box would have appeared within 300 ms, so none is expected after Cancel.
    EXPECT_EQ(FindOwnWindow(L"Ridgeon", 300), nullptr);
    EXPECT_EQ(api.Close(), 1);
}

}  // namespace
