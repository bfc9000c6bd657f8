// Merging a newer settings file into a user's: the user's settings stay, the texts are renewed.
#include <gtest/gtest.h>

#include <string>

#include "app/settings_merge.h"

namespace {

// One row of the table: the user's file as it is on disk, the file a new version ships, and the
// exact text the merge must return; name is only printed when the row fails.
struct Case {
    const char* name;
    std::wstring user;
    std::wstring shipped;
    std::wstring expected;
};

// The rows pin the rules down together: in [lang_en] the shipped value replaces the user's, while
// in [lang], [sign], [other] and [fingerprint] the user's value stays, even when empty. Keys and
// sections the user lacks are added: in the second row pen_clr=4 lands after pen_size=3 but before
// the blank line closing [sign], and in the third the missing section comes after one blank line,
// with the comment line above it in the shipped file.
const Case kCases[] = {
    {"user's settings stay, shipped texts replace old ones",
     L"[lang]\r\nlang=1\r\n[lang_en]\r\nopt_btn_ok=OK\r\n",
     L"[lang]\r\nlang=0\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[lang]\r\nlang=1\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n"},
    {"new texts and new settings keys are added at the end of their section",
     L"[sign]\r\npen_size=3\r\n\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[sign]\r\npen_size=0\r\npen_clr=4\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\nopt_btn_exit=Exit\r\n",
     L"[sign]\r\npen_size=3\r\npen_clr=4\r\n\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\nopt_btn_exit=Exit\r\n"},
    {"a text section the user lacks arrives with its comment",
     L"[lang]\r\nlang=1\r\n",
     L"; English texts\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[lang]\r\nlang=1\r\n\r\n; English texts\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n"},
    {"names compare without case; the user's spelling stays",
     L"[Sign]\r\nPEN_SIZE=2\r\n[LANG_EN]\r\nOpt_Btn_Ok=OK\r\n",
     L"[sign]\r\npen_size=0\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[Sign]\r\nPEN_SIZE=2\r\n[LANG_EN]\r\nopt_btn_ok=Confirm\r\n"},
    {"a text the user added under a key the shipped file lacks stays",
     L"[lang_en]\r\nmy_key=mine\r\nopt_btn_ok=OK\r\n",
     L"[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[lang_en]\r\nmy_key=mine\r\nopt_btn_ok=Confirm\r\n"},
    {"the user's comments, blank lines and unknown sections stay",
     L"; mine\r\n[other]\r\napp_type=2\r\n\r\n[custom]\r\nx=1\r\n",
     L"[other]\r\napp_type=0\r\n",
     L"; mine\r\n[other]\r\napp_type=2\r\n\r\n[custom]\r\nx=1\r\n"},
    {"an empty user file takes the shipped one",
     L"",
     L"; head\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"; head\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n"},
    {"the same file is left as it is",
     L"; c\r\n[lang]\r\nlang=0\r\n\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"; c\r\n[lang]\r\nlang=0\r\n\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"; c\r\n[lang]\r\nlang=0\r\n\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n"},
    {"line ends and a missing last line end follow the user's file",
     L"[lang]\nlang=1",
     L"[lang]\r\nlang=0\r\n[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[lang]\nlang=1\n\n[lang_en]\nopt_btn_ok=Confirm"},
    {"an empty user value is the user's choice and stays",
     L"[fingerprint]\r\nfp_quality=\r\n",
     L"[fingerprint]\r\nfp_quality=50\r\n",
     L"[fingerprint]\r\nfp_quality=\r\n"},
    {"blanks around names and a value holding '=' are read as the profile functions read them",
     L"[ lang_en ]\r\n opt_btn_ok = OK\r\n",
     L"[lang_en]\r\nopt_btn_ok=a=b\r\n",
     L"[ lang_en ]\r\nopt_btn_ok=a=b\r\n"},
    {"a section written twice: the first one counts, as for the profile functions",
     L"[lang_en]\r\nopt_btn_ok=OK\r\n[lang_en]\r\nopt_btn_ok=Second\r\n",
     L"[lang_en]\r\nopt_btn_ok=Confirm\r\n",
     L"[lang_en]\r\nopt_btn_ok=Confirm\r\n[lang_en]\r\nopt_btn_ok=Second\r\n"},
};

// A value-parameterised fixture with no state of its own; each row of kCases reaches the test
// through GetParam.
class SettingsMerge : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsMerge, Merges) {
    const Case& c = GetParam();
    // Argument order matters: the first file's settings are kept and the second file's texts win.
    std::wstring merged = MergeSettingsFile(c.user, c.shipped);
    // The whole merged text is compared, so line ends, blank lines and key order count, not only
    // the values read back.
    EXPECT_TRUE(merged == c.expected) << c.name;
    // Merging again changes nothing: a second installation of the same version keeps the file.
    EXPECT_TRUE(MergeSettingsFile(merged, c.shipped) == merged) << c.name;
}

// Creates one Merges instance for each row of kCases under the prefix Table.
INSTANTIATE_TEST_SUITE_P(Table, SettingsMerge, ::testing::ValuesIn(kCases));

}  // namespace
