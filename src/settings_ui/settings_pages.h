// The rules of the settings pages that need no window: which quality entries count, how
// stored values map onto the pages, and where the signature page puts its controls.
#pragma once

#include <string>

namespace settings_ui {

constexpr int kPenWidthCount = 5;
constexpr int kPenColorCount = 12;
constexpr int kQualityMin = 60;
constexpr int kQualityMax = 99;

// A quality entry is taken only when it is exactly two digits reading 60 to 99.
bool ParseQualityEntry(const std::wstring& text, int* value);
// A stored quality shown in the box: limited to 60..99.
int ClampQuality(int stored);
// A stored pen index outside 0..count-1 (negative included) shows and sends index 0.
int PenIndexOrZero(int stored, int count);

// Signature-type radio ids and the types they stand for (0, 1, 2); -1 / 0 for others.
constexpr int kRadioSignOnly = 1017;
constexpr int kRadioFingerprintOnly = 1021;
constexpr int kRadioSignAndFingerprint = 1019;
int RadioForType(int type);  // 0 for a type outside 0..2: no radio is checked
int TypeForRadio(int id);    // -1 for another id

// v x dpi / 96, rounded to nearest with halves away from zero (an integer multiply-divide).
// A dpi that is not positive counts as 96.
int ScaleForDpi(int v, int dpi);

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};
inline bool operator==(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct SignPageLayout {
    Box widthLabel;            // 1003
    Box widthButtons[5];       // 1019..1023
    int dotRadius[5] = {};     // of each width button
    Box colorLabel;            // 1004
    Box colorButtons[12];      // 1007..1018
    Box timeStamp;             // 1024
};

// The signature page for a client width, the page's horizontal pixels per inch, the font's
// character height and the time-stamp box's present client height (all in pixels).
SignPageLayout LayoutSignPage(int clientWidth, int dpi, int fontHeight, int checkBoxHeight);

}  // namespace settings_ui
