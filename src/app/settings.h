// The settings record, the interface texts and how a changed setting is applied.
// Platform-neutral: the file itself is reached through IProfileStore.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Decimal text to int32 the way the C run-time's _wtoi reads it: leading blanks and one
// sign allowed, stops at the first non-digit, no digits gives 0; out of range saturates.
int ParseProfileInt(const std::wstring& text);

// Reads and writes single keys of an INI file. The Windows implementation uses the
// private-profile functions; tests use an in-memory one.
class IProfileStore {
public:
    virtual ~IProfileStore() = default;
    // Value of section/key, or an empty text when the file, section or key is missing.
    virtual std::wstring Read(const std::wstring& path, const std::wstring& section,
                              const std::wstring& key) = 0;
    // Returns 1 on success, otherwise the system error code.
    virtual int Write(const std::wstring& path, const std::wstring& section,
                      const std::wstring& key, const std::wstring& value) = 0;
};

using SettingValues = std::map<std::wstring, int32_t>;
using TextTable = std::map<std::wstring, std::wstring>;

struct TextKey {
    const wchar_t* key;
    const wchar_t* builtIn;
};

// The 28 text keys in reading order, with their built-in (Chinese) texts.
extern const TextKey kTextKeys[28];
constexpr const wchar_t* kOfficeLabelKey = L"sts_office_state";

// Pen colours as COLORREF values (0x00BBGGRR), indexed by "pen_clr".
extern const uint32_t kPenColors[12];
uint32_t PenColorFromIndex(int index);  // above 11 gives entry 11, negative gives black
inline float PenWidthFromIndex(int index) { return static_cast<float>(index * 5 + 1); }

struct SettingsRecord {
    int32_t language = 0;
    int32_t penSize = 0;
    int32_t penColorIndex = 0;
    float penWidth = 8.4f;
    uint32_t penColor = 0;
    bool timeStamp = false;
    int32_t fpQuality = 0;
    int32_t appType = 0;
    bool fingerprintEnabled = false;
    std::wstring settingsPath;
    std::wstring officeLabel;
    // "evidence" / "public_key": the examiner's RSA public key file for the signatures'
    // evidence records, as written (a relative path is taken from the cfg folder); empty: none.
    std::wstring evidenceKey;
};

// What the window has to do after ApplySetting changed the record.
enum class SettingEffect {
    None,
    TextsReloaded,      // kind 0: re-apply all texts
    FingerprintOff,     // kind 6, value 0
    FingerprintOnly,    // kind 6, value 1
    FingerprintAndSign  // kind 6, value 2
};

class Settings {
public:
    explicit Settings(IProfileStore& store) : store_(store) {}

    // Builds the path from the working directory and reads the six settings, then the texts.
    void LoadSettings(const std::wstring& workingDirectory);
    void LoadTexts();
    int WriteSetting(const std::wstring& section, const std::wstring& key, const std::wstring& text);
    SettingEffect ApplySetting(int kind, int value);

    // The colour a stroke gets: the UG05 (device kind 3) looks the index up in SettingValues.
    uint32_t PenColorForDevice(int activeDevice) const;
    // Never misses for the 27 keys of the table.
    const std::wstring& Text(const std::wstring& key) const;
    // "cn" or "en"; a language value other than 1 reads as Chinese.
    const wchar_t* LanguageCode() const;

    SettingsRecord record;
    SettingValues values;
    TextTable texts;

private:
    int ReadInt(const wchar_t* section, const wchar_t* key);
    IProfileStore& store_;
};

// Settings file location under the working directory.
std::wstring SettingsPathFor(const std::wstring& workingDirectory);
