/*
 * Holds the window-free rules of the settings pages: checking a typed quality, mapping stored
 * quality, pen index and signature type onto what a page shows, and placing the signature page's
 * controls for a given DPI and font.
 */
#include "settings_ui/settings_pages.h"

#include <algorithm>
#include <cstdint>

namespace settings_ui {

// Only exactly two decimal digits are accepted, so "7", "060" and "6a" fail, as does "59". The
// value pointer may be null to test only.
bool ParseQualityEntry(const std::wstring& text, int* value) {
    if (text.size() != 2) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    int v = (text[0] - L'0') * 10 + (text[1] - L'0');
    if (v < kQualityMin || v > kQualityMax) return false;
    if (value) *value = v;
    return true;
}

int ClampQuality(int stored) { return std::min(kQualityMax, std::max(kQualityMin, stored)); }

int PenIndexOrZero(int stored, int count) { return stored >= 0 && stored < count ? stored : 0; }

int RadioForType(int type) {
    switch (type) {
    case 0:
        return kRadioSignOnly;
    case 1:
        return kRadioFingerprintOnly;
    case 2:
        return kRadioSignAndFingerprint;
    default:
        return 0;
    }
}

int TypeForRadio(int id) {
    switch (id) {
    case kRadioSignOnly:
        return 0;
    case kRadioFingerprintOnly:
        return 1;
    case kRadioSignAndFingerprint:
        return 2;
    default:
        return -1;
    }
}

// Rounds half away from zero: 3 at 144 dpi is 432, and (432 + 48) / 96 = 5 for 4.5, while -3 gives
// -5. The 64-bit product keeps large inputs from overflowing.
int ScaleForDpi(int v, int dpi) {
    if (dpi <= 0) dpi = 96;
    const int64_t product = static_cast<int64_t>(v) * dpi;
    const int64_t half = 48;
    const int64_t rounded = product >= 0 ? (product + half) / 96 : -((-product + half) / 96);
    return static_cast<int>(rounded);
}

SignPageLayout LayoutSignPage(int clientWidth, int dpi, int fontHeight, int checkBoxHeight) {
    auto s = [dpi](int v) { return ScaleForDpi(v, dpi); };
    SignPageLayout out;
    const int margin = s(8), gap = s(4), sectionGap = s(10);
    int labelHeight = s(14);
    // Labels are 14 scaled pixels high unless the font plus 2 is taller: at 96 dpi a 16-pixel font
    // gives 18.
    if (fontHeight + s(2) >= s(14)) labelHeight = fontHeight + s(2);
    const int width = std::max(0, clientWidth - 2 * margin);

    out.widthLabel = {margin, margin, width, labelHeight};
    int y = margin + gap + labelHeight;
    const int buttonW = s(30), buttonH = s(28), buttonGap = s(4);
    for (int j = 0; j < kPenWidthCount; ++j) {
        out.widthButtons[j] = {margin + j * (buttonW + buttonGap), y, buttonW, buttonH};
        out.dotRadius[j] = s(3 + j);
    }

    const int colorTop = y + buttonH + sectionGap;
    out.colorLabel = {margin, colorTop, width, labelHeight};
    const int rowY = colorTop + gap + labelHeight;
    int side = s(25), spacing = s(2);
    // Twelve swatches of 25 with 11 gaps of 2 need 322 pixels at 96 dpi. A narrower row drops the
    // gaps and splits the width evenly: a clientWidth of 316 leaves 300, so the swatches are 25
    // wide with no spacing.
    if (width < 11 * spacing + 12 * side) {
        spacing = 0;
        side = std::max(1, width / 12);
    }
    for (int i = 0; i < kPenColorCount; ++i)
        out.colorButtons[i] = {margin + i * (side + spacing), rowY, side, side};

    out.timeStamp = {margin, rowY + side + sectionGap, width,
                     std::max(checkBoxHeight, labelHeight + s(2))};
    return out;
}

}  // namespace settings_ui
