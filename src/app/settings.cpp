/*
 * Keeps the program's settings in a SettingsRecord loaded from the INI file under the cfg folder,
 * and writes single changes back through the IProfileStore given to Settings. LoadSettings must
 * run first: it fixes record.settingsPath, which every later read and write uses, fills the values
 * map whose keys ApplySetting later updates, and ends by loading the texts. Texts come from the
 * section lang_cn or lang_en, each missing one falling back to its built-in text. ApplySetting
 * changes the record for one setting kind, saves it as decimal text and tells the caller what to
 * redo.
 */
#include "app/settings.h"

#include <climits>

// Read in this order by LoadTexts; the last entry is the one LoadTexts puts into
// record.officeLabel instead of the text table.
const TextKey kTextKeys[28] = {
    {L"sts_sign_first", L"请先签名"},
    {L"opt_btn_autosz", L"自适应"},
    {L"sts_open_file_first", L"请先打开Office文档"},
    {L"opt_btn_recap", L"重新采集"},
    {L"sts_cap_ing", L"正在采集"},
    {L"sts_cap_success", L"采集成功"},
    {L"sts_fpcap_first", L"请先采集指纹！"},
    {L"sts_fpcap_dev_not_found", L"找不到指纹设备！请先连接设备再重新采集"},
    {L"sts_fpcap_func_failed", L"打开采集功能失败！请检查设备是否正常并重新使用采集功能"},
    {L"opt_setting", L"设置"},
    {L"opt_lang", L"语言"},
    {L"opt_lang0", L"简体中文"},
    {L"opt_lang1", L"英语"},
    {L"opt_sign", L"签名"},
    {L"opt_pen_size", L"笔迹粗细"},
    {L"opt_pen_clr", L"笔迹颜色"},
    {L"opt_time_stamp", L"时间戳"},
    {L"opt_hr", L"笔迹颜色"},
    {L"opt_fp", L"指纹"},
    {L"opt_fingerprint", L"指纹采集"},
    {L"opt_fp_quality", L"指纹质量"},
    {L"opt_other", L"签名类型"},
    {L"opt_sign_fp", L"签名 & 指纹"},
    {L"opt_btn_cancel", L"取消"},
    {L"opt_btn_clear", L"清空"},
    {L"opt_btn_ok", L"确认"},
    {L"opt_btn_exit", L"退出"},
    {L"sts_office_state", L"当前文档："},
};

const uint32_t kPenColors[12] = {
    0x000000, 0x323232, 0x646464, 0x140087, 0x321EF0, 0x2880FA,
    0xE6A200, 0xBE966E, 0xE9DC9B, 0xC8483F, 0xA549A3, 0xC8AFFF,
};

// Clamps instead of failing: -3 gives 0 (black), 14 gives entry 11 (0xC8AFFF), 5 gives 0x2880FA.
uint32_t PenColorFromIndex(int index) {
    if (index < 0) return 0;
    if (index > 11) return kPenColors[11];
    return kPenColors[index];
}

int ParseProfileInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    // The running value is held at INT_MAX+1, so a long digit run cannot overflow long long, and
    // after the sign that value becomes exactly INT_MIN or clamps to INT_MAX. Example:
    // "-2147483650" stays at 2147483648 and returns INT_MIN; "99999999999" returns INT_MAX; "
    // 12ab" returns 12.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;  // saturate, keep scanning digits
        }
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Example: "C:\app" gives "C:\app\cfg\vq_sign.ini"; nothing is trimmed, so a working directory
// ending in a backslash gives a doubled one.
std::wstring SettingsPathFor(const std::wstring& workingDirectory) {
    return workingDirectory + L"\\cfg\\vq_sign.ini";
}

// A missing file, section or key reads as empty text, which parses to 0.
int Settings::ReadInt(const wchar_t* section, const wchar_t* key) {
    return ParseProfileInt(store_.Read(record.settingsPath, section, key));
}

void Settings::LoadSettings(const std::wstring& workingDirectory) {
    record.settingsPath = SettingsPathFor(workingDirectory);
    // Cleared first so a second load keeps no entry from an earlier file; ApplySetting only
    // updates keys that exist here.
    values.clear();

    record.language = ReadInt(L"lang", L"lang");
    values[L"lang"] = record.language;
    record.penSize = ReadInt(L"sign", L"pen_size");
    values[L"pen_size"] = record.penSize;
    record.penColorIndex = ReadInt(L"sign", L"pen_clr");
    values[L"pen_clr"] = record.penColorIndex;
    // Any positive number counts as on; the values map keeps it as 0 or 1.
    record.timeStamp = ReadInt(L"sign", L"time_stamp") > 0;
    values[L"time_stamp"] = record.timeStamp ? 1 : 0;
    record.fpQuality = ReadInt(L"fingerprint", L"fp_quality");
    values[L"fp_quality"] = record.fpQuality;
    // Clamped into 0..2 before use: 7 becomes 2, -1 becomes 0; 1 and 2 both turn
    // fingerprintEnabled on.
    int appType = ReadInt(L"other", L"app_type");
    if (appType > 2) appType = 2;
    if (appType < 0) appType = 0;
    record.appType = appType;
    values[L"app_type"] = appType;
    record.fingerprintEnabled = appType == 1 || appType == 2;
    // Not one of the settings the dialogs show: the administrator's examiner key.
    record.evidenceKey = store_.Read(record.settingsPath, L"evidence", L"public_key");

    // Last, because the text section depends on the language just read.
    LoadTexts();
}

const wchar_t* Settings::LanguageCode() const { return record.language == 1 ? L"en" : L"cn"; }

void Settings::LoadTexts() {
    texts.clear();
    const std::wstring section = std::wstring(L"lang_") + LanguageCode();
    for (const TextKey& entry : kTextKeys) {
        std::wstring text = store_.Read(record.settingsPath, section, entry.key);
        // An empty text in the file counts as missing, so a key cannot be blanked through the
        // file.
        if (text.empty()) text = entry.builtIn;
        // The office label goes only to record.officeLabel, so Text never finds kOfficeLabelKey
        // and texts holds the other 27 keys.
        if (std::wstring(entry.key) == kOfficeLabelKey) {
            record.officeLabel = text;
        } else {
            texts[entry.key] = text;
        }
    }
}

int Settings::WriteSetting(const std::wstring& section, const std::wstring& key,
                           const std::wstring& text) {
    return store_.Write(record.settingsPath, section, key, text);
}

const std::wstring& Settings::Text(const std::wstring& key) const {
    auto it = texts.find(key);
    if (it != texts.end()) return it->second;
    // For a missing key the reference points at a function-local static, so it stays valid for the
    // whole run.
    static const std::wstring empty;
    return empty;
}

// Device kind 3 takes the colour from the values map (the index last loaded or applied, 0 when
// absent); any other kind takes record.penColor, which this file sets only in ApplySetting kind 2.
uint32_t Settings::PenColorForDevice(int activeDevice) const {
    if (activeDevice == 3) {
        auto it = values.find(L"pen_clr");
        return PenColorFromIndex(it != values.end() ? it->second : 0);
    }
    return record.penColor;
}

// kind selects the setting: 0 language, 1 pen size, 2 pen colour, 4 fingerprint quality, 5 time
// stamp, 6 application type; any other kind changes and writes nothing.
SettingEffect Settings::ApplySetting(int kind, int value) {
    const wchar_t* section = nullptr;
    const wchar_t* key = nullptr;
    SettingEffect effect = SettingEffect::None;
    switch (kind) {
    case 0:
        record.language = value;
        // Texts reload before the write, from the new language's section.
        LoadTexts();
        section = L"lang", key = L"lang";
        effect = SettingEffect::TextsReloaded;
        break;
    case 1:
        record.penSize = value;
        // Width grows by 5 per step: index 0 gives 1, index 2 gives 11.
        record.penWidth = PenWidthFromIndex(value);
        section = L"sign", key = L"pen_size";
        break;
    case 2:
        record.penColorIndex = value;
        record.penColor = PenColorFromIndex(value);
        section = L"sign", key = L"pen_clr";
        break;
    case 4:
        record.fpQuality = value;
        section = L"fingerprint", key = L"fp_quality";
        break;
    case 5:
        record.timeStamp = value > 0;
        section = L"sign", key = L"time_stamp";
        break;
    case 6:
        // Only 0..2 exist; anything else is read back clamped at the next start anyway.
        if (value < 0) value = 0;
        if (value > 2) value = 2;
        record.appType = value;
        record.fingerprintEnabled = value != 0;
        section = L"other", key = L"app_type";
        effect = value == 0   ? SettingEffect::FingerprintOff
                 : value == 1 ? SettingEffect::FingerprintOnly
                              : SettingEffect::FingerprintAndSign;
        break;
    default:
        return SettingEffect::None;
    }
    // Mirrors the new value into the values map only when LoadSettings created the key; the time
    // stamp is kept there as 0 or 1, as at load.
    if (kind != 0) {
        auto it = values.find(key);
        if (it != values.end()) it->second = kind == 5 ? (value > 0 ? 1 : 0) : value;
    }
    // The value goes to the file as given: time stamp 3 is written as 3 though the record holds
    // true; the application type is written after clamping.
    WriteSetting(section, key, std::to_wstring(value));
    return effect;
}
