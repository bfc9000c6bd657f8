// The settings file through the real private-profile functions, and the signing window's
// use of it.
#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/profile_store_win.h"
#include "app/resource.h"
#include "signing/dlg_sign.h"
#include "win_driver.h"

using testing_win::TempFolder;

namespace {

// If the UTF-16LE byte-order mark is present, the remaining bytes are read as wide characters; an
// odd trailing byte is dropped by the division by 2. Otherwise each byte becomes one character,
// which is only good enough for searching ASCII.
std::wstring Utf16FileText(const std::wstring& path) {
    std::string bytes = testing_win::ReadFileBytes(path);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return std::wstring(bytes.begin(), bytes.end());
}

// Without a file, the built-in defaults apply. A single change must create the file holding only
// that key, under [sign], and a fresh Settings must read it back.
TEST(SettingsFile, NoFileThenOneChangeCreatesItWithThatKey) {
    TempFolder work;
    CreateDirectoryW((work / L"cfg").c_str(), nullptr);
    PrivateProfileStore store;
    Settings settings(store);
    settings.LoadSettings(work.Path());
    EXPECT_EQ(settings.record.appType, 0);
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"确认");

    // As the expectations show, setting index 1 with value 3 is written as pen_size=3.
    settings.ApplySetting(1, 3);
    std::wstring text = Utf16FileText(work / L"cfg\\vq_sign.ini");
    EXPECT_NE(text.find(L"[sign]"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"pen_size=3"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L"lang"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L"pen_clr"), std::wstring::npos) << text;

    Settings again(store);
    again.LoadSettings(work.Path());
    EXPECT_EQ(again.record.penSize, 3);
}

// Without the cfg folder, writes fail: WriteSetting returns something other than 1 and no folder
// is created. Values applied in memory must still hold, as the expectations show for index 2 value
// 5 and index 6 value 2.
TEST(SettingsFile, MissingFolderLosesNoInMemoryChange) {
    TempFolder work;  // no cfg folder
    PrivateProfileStore store;
    Settings settings(store);
    settings.LoadSettings(work.Path());
    settings.ApplySetting(2, 5);
    settings.ApplySetting(6, 2);
    EXPECT_EQ(settings.record.penColor, 0x2880FAu);
    EXPECT_TRUE(settings.record.fingerprintEnabled);
    EXPECT_NE(settings.WriteSetting(L"sign", L"pen_clr", L"5"), 1);
    EXPECT_EQ(GetFileAttributesW((work / L"cfg").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The stored value is 400 characters long; the reader is expected to return only the first 259.
TEST(SettingsFile, LongValueIsCutTo259Characters) {
    TempFolder work;
    CreateDirectoryW((work / L"cfg").c_str(), nullptr);
    std::wstring longText(400, L'签');
    testing_win::WriteUtf16File(work / L"cfg\\vq_sign.ini",
                                L"[lang_cn]\r\nopt_btn_ok=" + longText + L"\r\n");
    PrivateProfileStore store;
    Settings settings(store);
    settings.LoadSettings(work.Path());
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), std::wstring(259, L'签'));
}

TEST(SettingsFile, DeliveredFileCarriesEnglishTextsAndNoSettings) {
    // The delivered file is looked for in dist beside the executable's folder. It is copied to a
    // temporary folder so the writes below leave the delivered copy unchanged.
    std::wstring delivered = testing_win::ExecutableFolder() + L"\\..\\dist\\cfg\\vq_sign.ini";
    std::wstring text = Utf16FileText(delivered);
    ASSERT_FALSE(text.empty()) << "delivery folder not built";
    TempFolder work;
    CreateDirectoryW((work / L"cfg").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(delivered.c_str(), (work / L"cfg\\vq_sign.ini").c_str(), FALSE));

    PrivateProfileStore store;
    Settings settings(store);
    settings.LoadSettings(work.Path());
    for (const auto& [key, value] : settings.values) EXPECT_EQ(value, 0) << key;
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"确认");  // Chinese until English is chosen

    // Index 0 with value 1 switches to English. Every text must then differ from its built-in
    // Chinese value and be pure ASCII. The office label is checked through its record field rather
    // than Text.
    settings.ApplySetting(0, 1);
    for (const TextKey& entry : kTextKeys) {
        std::wstring value = std::wstring(entry.key) == kOfficeLabelKey ? settings.record.officeLabel
                                                                       : settings.Text(entry.key);
        EXPECT_NE(value, entry.builtIn) << entry.key;
        for (wchar_t c : value) EXPECT_LT(c, 0x80) << entry.key;
    }
    // The title's prefix keeps its blank before the document's name.
    EXPECT_EQ(settings.record.officeLabel, L"Document: ");
    // Concatenating a sample document title shows the label's trailing blank survives loading.
    EXPECT_EQ(settings.record.officeLabel + L"Document1 - Word", L"Document: Document1 - Word");
    // The change was written into the UTF-16 file without spoiling it.
    Settings again(store);
    // Reloading from disk after the language change shows the written UTF-16 file can still be
    // read.
    again.LoadSettings(work.Path());
    EXPECT_EQ(again.Text(L"opt_btn_ok"), L"Confirm");
}

// The profile reader trims blanks around a value; quotes around it keep them and are
// themselves dropped.
TEST(SettingsFile, QuotedTextKeepsItsBlanks) {
    TempFolder work;
    CreateDirectoryW((work / L"cfg").c_str(), nullptr);
    testing_win::WriteUtf16File(work / L"cfg\\vq_sign.ini",
                                L"[lang]\r\nlang=1\r\n[lang_en]\r\n"
                                L"sts_office_state=\"Document: \"\r\n"
                                L"opt_btn_ok=Confirm \r\n"
                                L"opt_btn_clear=' Clear '\r\n");
    PrivateProfileStore store;
    Settings settings(store);
    settings.LoadSettings(work.Path());
    EXPECT_EQ(settings.record.officeLabel, L"Document: ");
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"Confirm");
    EXPECT_EQ(settings.Text(L"opt_btn_clear"), L" Clear ");
}

// The window finds cfg\\vq_sign.ini relative to the current directory, so each test moves into its
// own temporary folder and TearDown moves back.
class SigningWindowSettings : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        SetCurrentDirectoryW(work_.Path().c_str());
    }
    void TearDown() override { SetCurrentDirectoryW(previous_); }
    TempFolder work_;
    wchar_t previous_[MAX_PATH] = {};
};

TEST_F(SigningWindowSettings, StartsHiddenWithTheStoredTexts) {
    // lang=1 selects [lang_en]. The empty opt_btn_cancel and the missing autofit text are expected
    // to fall back to the built-in Chinese texts.
    testing_win::WriteUtf16File(work_ / L"cfg\\vq_sign.ini",
                                L"[lang]\r\nlang=1\r\n[lang_en]\r\nopt_btn_ok=Sign it\r\n"
                                L"opt_btn_cancel=\r\n[other]\r\napp_type=2\r\n");
    PrivateProfileStore store;
    CDlgSign window(store, CreateProgramDevices());
    ASSERT_TRUE(window.Create(nullptr));
    HWND hwnd = window.Hwnd();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(testing_win::ControlText(hwnd, IDC_CONFIRM), L"Sign it");
    EXPECT_EQ(testing_win::ControlText(hwnd, IDC_CANCEL_SIGN), L"取消");
    EXPECT_EQ(testing_win::ControlText(hwnd, IDC_AUTOFIT), L"自适应");
    // Confirm starts disabled, while the fingerprint control starts enabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_CONFIRM)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_FINGERPRINT)));

    // The template's geometry: 277 x 190 dialog units, no caption.
    RECT units = {0, 0, 277, 190};
    // MapDialogRect turns the template's dialog units into pixels for this window's font, so the
    // client size can be compared with the template's.
    MapDialogRect(hwnd, &units);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION, 0);

    // A setting change arrives as a message and lands in the file.
    SendMessageW(hwnd, WM_SETTING_CHANGED, 6, 0);
    // Message 6 turns the fingerprint control off. Message 0 with value 0 returns to Chinese
    // texts. The file is then expected to hold app_type=0 and lang=0.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_FINGERPRINT)));
    SendMessageW(hwnd, WM_SETTING_CHANGED, 0, 0);
    EXPECT_EQ(testing_win::ControlText(hwnd, IDC_CONFIRM), L"确认");
    std::wstring text = Utf16FileText(work_ / L"cfg\\vq_sign.ini");
    EXPECT_NE(text.find(L"app_type=0"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"lang=0"), std::wstring::npos) << text;
}

}  // namespace
