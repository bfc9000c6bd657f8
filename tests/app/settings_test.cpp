/*
 * Checks how Settings loads settings and interface texts through an IProfileStore, writes one key
 * per change, and derives pen width and colour from stored indices. MemoryStore plays the INI
 * file: values sit in nested maps and every write attempt is logged. A test presets values with
 * Set, calls LoadSettings with the program folder, optionally calls ApplySetting, and then
 * inspects record, values, texts and the write log.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

// An INI file in memory: path -> section -> key -> value.
class MemoryStore : public IProfileStore {
public:
    // Looks up path, then section, then key; a missing level at any depth gives an empty string,
    // the same as an absent key. files[path] inserts an empty map for an unseen path.
    std::wstring Read(const std::wstring& path, const std::wstring& section,
                      const std::wstring& key) override {
        auto& sections = files[path];
        auto s = sections.find(section);
        if (s == sections.end()) return L"";
        auto k = s->second.find(key);
        return k == s->second.end() ? L"" : k->second;
    }
    // The attempt is logged before failWrites is checked, so a refused write still appears in
    // writes.
    int Write(const std::wstring& path, const std::wstring& section, const std::wstring& key,
              const std::wstring& value) override {
        writes.emplace_back(section, key, value);
        if (failWrites) return 3;  // ERROR_PATH_NOT_FOUND
        files[path][section][key] = value;
        return 1;
    }
    // Stores a value under kPath directly, bypassing Write, so preset values never appear in
    // writes.
    void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
        files[kPath][section][key] = value;
    }

    // The folder every test passes to LoadSettings plus cfg\vq_sign.ini; values that Set stores
    // reach Settings only because it asks for this path.
    static inline const std::wstring kPath = L"C:\\app\\cfg\\vq_sign.ini";
    std::map<std::wstring, std::map<std::wstring, std::map<std::wstring, std::wstring>>> files;
    std::vector<std::tuple<std::wstring, std::wstring, std::wstring>> writes;
    bool failWrites = false;
};

// The expected values follow base-10 reading. Leading blanks and one sign are taken, and reading
// stops at the first non-digit. A blank after the sign gives 0, 0x10 stops at the x, and anything
// past the int range saturates to INT_MAX or INT_MIN.
TEST(ParseProfileInt, ReadsLikeTheRuntimeConversion) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"", 0},          {L"7", 7},         {L"  42", 42},       {L"-3", -3},
        {L"+5", 5},        {L"12abc", 12},    {L"abc", 0},         {L"- 4", 0},
        {L"\t9", 9},       {L"99999999999", 2147483647},           {L"-99999999999", -2147483647 - 1},
        {L"2147483647", 2147483647},          {L"0x10", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseProfileInt(text), expected) << text;
}

// With nothing stored, all six values are 0 and texts holds 27 built-in entries; sts_office_state
// is not among them, yet officeLabel still gets a built-in value. Loading alone writes nothing.
TEST(Settings, MissingFileGivesDefaultsAndChineseTexts) {
    MemoryStore store;
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");

    EXPECT_EQ(settings.record.settingsPath, MemoryStore::kPath);
    EXPECT_EQ(settings.record.language, 0);
    EXPECT_EQ(settings.record.penSize, 0);
    EXPECT_EQ(settings.record.penColorIndex, 0);
    EXPECT_FALSE(settings.record.timeStamp);
    EXPECT_EQ(settings.record.appType, 0);
    EXPECT_FALSE(settings.record.fingerprintEnabled);
    // Width and colour only change once the indices are applied.
    EXPECT_FLOAT_EQ(settings.record.penWidth, 8.4f);
    EXPECT_EQ(settings.record.penColor, 0u);

    EXPECT_EQ(settings.values.size(), 6u);
    for (const auto& [key, value] : settings.values) EXPECT_EQ(value, 0) << key;
    EXPECT_EQ(settings.texts.size(), 27u);
    EXPECT_EQ(settings.texts.count(L"sts_office_state"), 0u);
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"确认");
    EXPECT_EQ(settings.Text(L"sts_fpcap_dev_not_found"), L"找不到指纹设备！请先连接设备再重新采集");
    EXPECT_EQ(settings.record.officeLabel, L"当前文档：");
    EXPECT_TRUE(store.writes.empty());
}

// app_type is clamped into 0..2 at load: 7 gives 2, while -3 and the unreadable x give 0. The
// clamped value lands in both record and values, and fingerprint use is on whenever it is
// non-zero.
TEST(Settings, SignatureTypeIsClampedWhenRead) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"7", 2}, {L"-3", 0}, {L"1", 1}, {L"2", 2}, {L"x", 0}};
    for (const auto& [stored, expected] : cases) {
        MemoryStore store;
        store.Set(L"other", L"app_type", stored);
        Settings settings(store);
        settings.LoadSettings(L"C:\\app");
        EXPECT_EQ(settings.record.appType, expected) << stored;
        EXPECT_EQ(settings.values[L"app_type"], expected) << stored;
        EXPECT_EQ(settings.record.fingerprintEnabled, expected != 0) << stored;
    }
}

// Apart from app_type, values keep what was read: pen_size 9 and pen_clr 15 are not clamped, while
// time_stamp 3 becomes 1.
TEST(Settings, StoredValuesAreTakenAsRead) {
    MemoryStore store;
    store.Set(L"sign", L"pen_size", L"9");
    store.Set(L"sign", L"pen_clr", L"15");
    store.Set(L"sign", L"time_stamp", L"3");
    store.Set(L"fingerprint", L"fp_quality", L"60");
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    EXPECT_EQ(settings.values[L"pen_size"], 9);
    EXPECT_EQ(settings.values[L"pen_clr"], 15);
    EXPECT_EQ(settings.values[L"time_stamp"], 1);
    EXPECT_TRUE(settings.record.timeStamp);
    EXPECT_EQ(settings.record.fpQuality, 60);
}

// Language 1 reads texts only from lang_en; with that section absent each text falls back to the
// built-in one, and lang_cn is not consulted.
TEST(Settings, EnglishWithoutItsSectionFallsBackToBuiltInTexts) {
    MemoryStore store;
    store.Set(L"lang", L"lang", L"1");
    store.Set(L"lang_cn", L"opt_btn_ok", L"好");  // another language's text is not used
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    EXPECT_STREQ(settings.LanguageCode(), L"en");
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"确认");
    EXPECT_EQ(settings.Text(L"opt_setting"), L"设置");
}

// Text by text: a stored non-empty value wins, an empty one counts as missing, and
// sts_office_state feeds officeLabel.
TEST(Settings, StoredTextsWinAndEmptyOnesFallBack) {
    MemoryStore store;
    store.Set(L"lang", L"lang", L"1");
    store.Set(L"lang_en", L"opt_btn_ok", L"Confirm");
    store.Set(L"lang_en", L"opt_btn_clear", L"");
    store.Set(L"lang_en", L"sts_office_state", L"Document: ");
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"Confirm");
    EXPECT_EQ(settings.Text(L"opt_btn_clear"), L"清空");
    EXPECT_EQ(settings.record.officeLabel, L"Document: ");
}

// Any language number other than 1 selects lang_cn, whose stored texts override the built-in ones.
TEST(Settings, UnknownLanguageReadsAsChinese) {
    MemoryStore store;
    store.Set(L"lang", L"lang", L"4");
    store.Set(L"lang_cn", L"opt_btn_ok", L"确定!");
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    EXPECT_STREQ(settings.LanguageCode(), L"cn");
    EXPECT_EQ(settings.Text(L"opt_btn_ok"), L"确定!");
}

// kind and value are the ApplySetting arguments; section, key and written describe the single
// write expected in the store's log.
struct ApplyCase {
    int kind;
    int value;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* written;
};

TEST(Settings, EachChangeWritesItsOneKey) {
    const ApplyCase cases[] = {
        {0, 1, L"lang", L"lang", L"1"},
        {1, 3, L"sign", L"pen_size", L"3"},
        {2, 4, L"sign", L"pen_clr", L"4"},
        {4, 75, L"fingerprint", L"fp_quality", L"75"},
        {5, 1, L"sign", L"time_stamp", L"1"},
        {6, 2, L"other", L"app_type", L"2"},
    };
    for (const ApplyCase& c : cases) {
        MemoryStore store;
        Settings settings(store);
        settings.LoadSettings(L"C:\\app");
        settings.ApplySetting(c.kind, c.value);
        ASSERT_EQ(store.writes.size(), 1u) << c.kind;
        EXPECT_EQ(std::get<0>(store.writes[0]), c.section);
        EXPECT_EQ(std::get<1>(store.writes[0]), c.key);
        EXPECT_EQ(std::get<2>(store.writes[0]), c.written);
    }
}

// Each change shows twice: in record in its derived form and in values as the index. Pen size 2
// gives width 11.0, and time_stamp 7 is stored as 1.
TEST(Settings, ApplyUpdatesRecordAndValues) {
    MemoryStore store;
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");

    settings.ApplySetting(1, 2);
    EXPECT_FLOAT_EQ(settings.record.penWidth, 11.0f);
    EXPECT_EQ(settings.values[L"pen_size"], 2);

    settings.ApplySetting(2, 4);
    EXPECT_EQ(settings.record.penColor, 0x321EF0u);
    EXPECT_EQ(settings.values[L"pen_clr"], 4);

    settings.ApplySetting(5, 7);
    EXPECT_TRUE(settings.record.timeStamp);
    EXPECT_EQ(settings.values[L"time_stamp"], 1);

    // The returned effect depends on the new app_type, and fingerprintEnabled follows it.
    EXPECT_EQ(settings.ApplySetting(6, 1), SettingEffect::FingerprintOnly);
    EXPECT_TRUE(settings.record.fingerprintEnabled);
    EXPECT_EQ(settings.ApplySetting(6, 0), SettingEffect::FingerprintOff);
    EXPECT_FALSE(settings.record.fingerprintEnabled);
    EXPECT_EQ(settings.values[L"app_type"], 0);

    // A language change reloads the texts and leaves SettingValues alone.
    store.Set(L"lang_en", L"opt_btn_exit", L"Exit");
    // The text stored after loading shows up, so the language change reads the store again.
    EXPECT_EQ(settings.ApplySetting(0, 1), SettingEffect::TextsReloaded);
    EXPECT_EQ(settings.Text(L"opt_btn_exit"), L"Exit");
    EXPECT_EQ(settings.values[L"lang"], 0);
}

TEST(Settings, UnknownKindsDoNothing) {
    MemoryStore store;
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    for (int kind : {3, 7, 100, -1}) EXPECT_EQ(settings.ApplySetting(kind, 5), SettingEffect::None);
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(settings.record.penSize, 0);
}

TEST(Settings, FailedWriteStillChangesTheRecord) {
    MemoryStore store;
    store.failWrites = true;
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    // The store refuses the write, yet width (21.0 for size 4) and values still change;
    // WriteSetting passes the store's code 3 through.
    settings.ApplySetting(1, 4);
    EXPECT_FLOAT_EQ(settings.record.penWidth, 21.0f);
    EXPECT_EQ(settings.values[L"pen_size"], 4);
    EXPECT_EQ(settings.WriteSetting(L"sign", L"pen_size", L"4"), 3);
}

// Index 40 yields the same colour as index 11, a negative index yields 0, and app_type 9 is
// clamped to 2 in both record and the written text.
TEST(Settings, OutOfRangeValuesAreHandledSafely) {
    MemoryStore store;
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    settings.ApplySetting(2, 40);  // would index past the colour table
    EXPECT_EQ(settings.record.penColor, 0xC8AFFFu);
    settings.ApplySetting(2, -2);
    EXPECT_EQ(settings.record.penColor, 0u);
    settings.ApplySetting(6, 9);
    EXPECT_EQ(settings.record.appType, 2);
    EXPECT_EQ(std::get<2>(store.writes.back()), L"2");
}

// PenColorForDevice(3) reads pen_clr from values at call time, clamping above 11 to entry 11 and
// below 0 to 0. PenColorForDevice(6) returns record.penColor, which only ApplySetting sets, so
// both agree after ApplySetting(2, 9).
TEST(Settings, Ug05TakesTheColourFromSettingValues) {
    MemoryStore store;
    store.Set(L"sign", L"pen_clr", L"15");
    Settings settings(store);
    settings.LoadSettings(L"C:\\app");
    EXPECT_EQ(settings.PenColorForDevice(3), 0xC8AFFFu);  // above 11 gives entry 11
    EXPECT_EQ(settings.PenColorForDevice(6), 0u);          // raw colour until applied
    settings.values[L"pen_clr"] = -4;
    EXPECT_EQ(settings.PenColorForDevice(3), 0u);
    settings.ApplySetting(2, 9);
    EXPECT_EQ(settings.PenColorForDevice(3), 0xC8483Fu);
    EXPECT_EQ(settings.PenColorForDevice(6), 0xC8483Fu);
}

}  // namespace
