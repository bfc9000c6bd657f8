/*
 * Builds the settings dialog: a tab control with language, signature, fingerprint and
 * signature-type pages created as its children. CDlgSetting lays out the tabs, shows one page at a
 * time, and hands the text tables and stored values to each page. Each page turns a user change
 * into SendSetting, which posts WM_SETTING_CHANGED with a kind number and a value. The message
 * goes to the signing window, found by climbing from page to tab control to dialog. ApplyValues
 * sets the controls, and the signature and fingerprint pages also report the applied values back.
 */
#include "settings_ui/dlg_setting.h"

#include <commctrl.h>

#include <string>

#include "app/messages.h"
#include "settings_ui/dlg_setting_ids.h"
#include "settings_ui/settings_pages.h"
#include "signing/window_layout_win.h"

using namespace settings_ui;

namespace {

// A key missing from the values reads as 0.
int ValueOf(const SettingValues& values, const wchar_t* key) {
    auto it = values.find(key);
    return it == values.end() ? 0 : it->second;
}

// A missing text comes back as a shared static empty string, so the returned reference stays
// valid.
const std::wstring& TextOf(const TextTable& texts, const wchar_t* key) {
    static const std::wstring empty;
    auto it = texts.find(key);
    return it == texts.end() ? empty : it->second;
}

// Button texts show '&' as it stands instead of underlining the next character.
void SetButtonText(HWND dialog, int id, const std::wstring& text) {
    // Example: "R&D" is passed as "R&&D", which the button displays as R&D.
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text) {
        shown += c;
        if (c == L'&') shown += L'&';
    }
    SetDlgItemTextW(dialog, id, shown.c_str());
}

void Place(HWND control, const Box& box) {
    // A null handle, as for a control the page lacks, is skipped.
    if (control) MoveWindow(control, box.x, box.y, box.width, box.height, TRUE);
}

}  // namespace

// --- Pages ------------------------------------------------------------------------------

void CSettingsPage::SendSetting(int kind, int value) {
    // Page, tab control, dialog and signing window must form this parent chain; if any link is
    // missing or the signing window is gone, the setting is dropped silently.
    HWND tabs = GetParent(Hwnd());
    HWND dialog = tabs ? GetParent(tabs) : nullptr;
    HWND signingWindow = dialog ? GetParent(dialog) : nullptr;
    if (signingWindow && IsWindow(signingWindow))
        PostMessageW(signingWindow, WM_SETTING_CHANGED, static_cast<WPARAM>(kind),
                     static_cast<LPARAM>(value));
}

// Language page.

CDlgSLang::CDlgSLang() : CSettingsPage(IDD_SETTING_LANG) {}

void CDlgSLang::ApplyTexts(const TextTable& texts) {
    const std::wstring& chinese = TextOf(texts, L"opt_lang0");
    const std::wstring& english = TextOf(texts, L"opt_lang1");
    // An empty text leaves the button's current text in place.
    if (!chinese.empty()) SetButtonText(Hwnd(), IDC_LANG_CHINESE, chinese);
    if (!english.empty()) SetButtonText(Hwnd(), IDC_LANG_ENGLISH, english);
}

void CDlgSLang::ApplyValues(const SettingValues& values) {
    // The page starts from the stored language, so that choosing the other one sends it.
    language_ = ValueOf(values, L"lang");
    // Any stored value other than 1 checks the Chinese button.
    CheckDlgButton(Hwnd(), IDC_LANG_ENGLISH, language_ == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(Hwnd(), IDC_LANG_CHINESE, language_ == 1 ? BST_UNCHECKED : BST_CHECKED);
}

void CDlgSLang::OnCommand(int id, int notifyCode, HWND control) {
    if (notifyCode != BN_CLICKED) return CSettingsPage::OnCommand(id, notifyCode, control);
    // 0 for Chinese, 1 for English; any other button goes to the base handler.
    int chosen = id == IDC_LANG_CHINESE ? 0 : id == IDC_LANG_ENGLISH ? 1 : -1;
    if (chosen < 0) return CSettingsPage::OnCommand(id, notifyCode, control);
    // Clicking the language that is already chosen sends nothing.
    if (language_ == chosen) return;
    language_ = chosen;
    SendSetting(0, chosen);
}

// Signature page.

CDlgSSign::CDlgSSign() : CSettingsPage(IDD_SETTING_SIGN) {}

bool CDlgSSign::OnInitDialog() {
    // The colour and width buttons are bound to consecutive control ids starting at their FIRST
    // ids.
    for (int i = 0; i < kPenColorCount; ++i) {
        colors_[i].Attach(Hwnd(), IDC_PEN_COLOR_FIRST + i);
        colors_[i].SetFillColor(kPenColors[i]);
        colors_[i].SetMarginColor(RGB(255, 255, 255));
    }
    for (int j = 0; j < kPenWidthCount; ++j) {
        widths_[j].Attach(Hwnd(), IDC_PEN_WIDTH_FIRST + j);
        widths_[j].SetDotColor(RGB(0, 0, 0));
        widths_[j].SetFillColor(RGB(240, 240, 240));
        widths_[j].SetBorderColor(RGB(240, 240, 240));
        widths_[j].SetSelectedBorderColor(RGB(255, 255, 255));
    }
    // Positions the buttons now that they are attached; Layout runs again on size and dpi changes.
    Layout();
    return true;
}

void CDlgSSign::ApplyTexts(const TextTable& texts) {
    SetItemText(IDC_PEN_SIZE_LABEL, TextOf(texts, L"opt_pen_size").c_str());
    SetItemText(IDC_PEN_COLOR_LABEL, TextOf(texts, L"opt_pen_clr").c_str());
    SetButtonText(Hwnd(), IDC_TIME_STAMP, TextOf(texts, L"opt_time_stamp"));
    Layout();
}

void CDlgSSign::ApplyValues(const SettingValues& values) {
    // Like a click: the page selects the buttons and reports both back.
    int color = PenIndexOrZero(ValueOf(values, L"pen_clr"), kPenColorCount);
    // Posted rather than handled at once, so the selection and the report back happen when the
    // page processes its queue; lParam 0 marks a colour button, 1 a width button.
    PostMessageW(Hwnd(), WM_STYLE_PICKED, reinterpret_cast<WPARAM>(colors_[color].Hwnd()), 0);
    int width = PenIndexOrZero(ValueOf(values, L"pen_size"), kPenWidthCount);
    PostMessageW(Hwnd(), WM_STYLE_PICKED, reinterpret_cast<WPARAM>(widths_[width].Hwnd()), 1);
    CheckDlgButton(Hwnd(), IDC_TIME_STAMP,
                   ValueOf(values, L"time_stamp") ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgSSign::Layout() {
    HWND page = Hwnd();
    if (!page) return;
    RECT client;
    GetClientRect(page, &client);
    // The page's own dpi, that of the monitor it is on: the dialog manager scales the labels
    // and the font for it, and the buttons drawn here must match them.
    const int dpi = WindowDpi(page);
    int fontHeight = 0;
    // Measures the line height of the page's font; without a DC or metrics fontHeight stays 0 and
    // the layout is computed with 0.
    if (HDC dc = GetDC(page)) {
        HGDIOBJ previous = nullptr;
        if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0)))
            previous = SelectObject(dc, font);
        TEXTMETRICW metrics;
        if (GetTextMetricsW(dc, &metrics)) fontHeight = metrics.tmHeight;
        if (previous) SelectObject(dc, previous);
        ReleaseDC(page, dc);
    }
    RECT box = {};
    // Only the check box's client height is used, taken from its current size.
    GetClientRect(Item(IDC_TIME_STAMP), &box);
    const SignPageLayout layout = LayoutSignPage(client.right, dpi, fontHeight, box.bottom);

    Place(Item(IDC_PEN_SIZE_LABEL), layout.widthLabel);
    for (int j = 0; j < kPenWidthCount; ++j) {
        Place(widths_[j].Hwnd(), layout.widthButtons[j]);
        widths_[j].SetDotRadius(layout.dotRadius[j]);
    }
    Place(Item(IDC_PEN_COLOR_LABEL), layout.colorLabel);
    for (int i = 0; i < kPenColorCount; ++i) Place(colors_[i].Hwnd(), layout.colorButtons[i]);
    Place(Item(IDC_TIME_STAMP), layout.timeStamp);
    // Repaints the whole page so that the old button positions are erased.
    InvalidateRect(page, nullptr, TRUE);
}

void CDlgSSign::OnStylePicked(HWND button, LPARAM kind) {
    if (kind == 1) {
        // A handle that matches no button leaves all of them unselected and still sends index 0.
        int index = 0;
        for (int j = 0; j < kPenWidthCount; ++j) {
            bool chosen = widths_[j].Hwnd() == button;
            if (chosen) index = j;
            widths_[j].SetSelected(chosen);
        }
        // Width goes out as kind 1 and colour as kind 2, so the signing window can tell them apart
        // although both carry an index.
        SendSetting(1, index);
    } else if (kind == 0) {
        int index = 0;
        for (int i = 0; i < kPenColorCount; ++i) {
            bool chosen = colors_[i].Hwnd() == button;
            if (chosen) index = i;
            colors_[i].SetSelected(chosen);
        }
        SendSetting(2, index);
    }
}

bool CDlgSSign::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_STYLE_PICKED:
        OnStylePicked(reinterpret_cast<HWND>(wParam), lParam);
        return true;
    case WM_SIZE:
    // A dpi change that follows the parent's is handled like a resize: the page is laid out again
    // for the new font and dpi.
    case kWmDpiChangedAfterParent:
        Layout();
        return true;
    default:
        return false;
    }
}

void CDlgSSign::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDC_TIME_STAMP && notifyCode == BN_CLICKED) {
        // Sends 1 or 0 as kind 5, read from the box's state after the click.
        SendSetting(5, IsDlgButtonChecked(Hwnd(), IDC_TIME_STAMP) == BST_CHECKED ? 1 : 0);
        return;
    }
    CSettingsPage::OnCommand(id, notifyCode, control);
}

// Fingerprint page.

CDlgSFp::CDlgSFp() : CSettingsPage(IDD_SETTING_FP) {}

void CDlgSFp::ApplyTexts(const TextTable& texts) {
    SetItemText(IDC_FP_QUALITY_LABEL, TextOf(texts, L"opt_fp_quality").c_str());
}

void CDlgSFp::ApplyValues(const SettingValues& values) {
    // Written as text, which runs the box's change handling: the value is taken and sent.
    SetItemText(IDC_FP_QUALITY,
                std::to_wstring(ClampQuality(ValueOf(values, L"fp_quality"))).c_str());
}

void CDlgSFp::OnCommand(int id, int notifyCode, HWND control) {
    if (id != IDC_FP_QUALITY) return CSettingsPage::OnCommand(id, notifyCode, control);
    wchar_t buffer[64] = {};
    GetDlgItemTextW(Hwnd(), IDC_FP_QUALITY, buffer, ARRAYSIZE(buffer));
    int value = 0;
    const bool accepted = ParseQualityEntry(buffer, &value);
    // Only an accepted entry is stored and sent; restoring_ keeps the value written back on
    // leaving the box from being sent again through its own EN_CHANGE.
    if (notifyCode == EN_CHANGE && accepted && !restoring_) {
        lastQuality_ = value;
        SendSetting(4, value);
    } else if (notifyCode == EN_KILLFOCUS && !accepted) {
        // Leaving the box with anything but an accepted entry brings back the value taken;
        // it is already stored, so putting it back sends nothing.
        restoring_ = true;
        // Setting an edit box's text raises EN_CHANGE while this call runs, which is why
        // restoring_ is set around it.
        SetItemText(IDC_FP_QUALITY, std::to_wstring(lastQuality_).c_str());
        restoring_ = false;
    }
}

// Signature-type page.

CDlgSOther::CDlgSOther() : CSettingsPage(IDD_SETTING_OTHER) {}

void CDlgSOther::ApplyTexts(const TextTable& texts) {
    SetButtonText(Hwnd(), IDC_TYPE_SIGN, TextOf(texts, L"opt_sign"));
    SetButtonText(Hwnd(), IDC_TYPE_FINGERPRINT, TextOf(texts, L"opt_fp"));
    SetButtonText(Hwnd(), IDC_TYPE_SIGN_FP, TextOf(texts, L"opt_sign_fp"));
}

void CDlgSOther::ApplyValues(const SettingValues& values) {
    type_ = ValueOf(values, L"app_type");
    const int checked = RadioForType(type_);  // none for a type outside 0..2
    for (int id : {IDC_TYPE_SIGN, IDC_TYPE_FINGERPRINT, IDC_TYPE_SIGN_FP})
        CheckDlgButton(Hwnd(), id, id == checked ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgSOther::OnCommand(int id, int notifyCode, HWND control) {
    const int chosen = TypeForRadio(id);
    if (chosen < 0 || notifyCode != BN_CLICKED)
        return CSettingsPage::OnCommand(id, notifyCode, control);
    // While type_ holds -1 no click is sent, and a click on the type already chosen sends nothing
    // either.
    if (type_ == -1 || type_ == chosen) return;
    type_ = chosen;
    SendSetting(6, chosen);
}

// --- The dialog -------------------------------------------------------------------------

CDlgSetting::CDlgSetting() : ui::Dialog(IDD_SETTING_DIALOG) {}

// Maps a tab index to its page in tab order; an index outside 0..3, such as -1 for no selection,
// gives null.
CSettingsPage* CDlgSetting::Page(int index) {
    switch (index) {
    case 0:
        return &language_;
    case 1:
        return &sign_;
    case 2:
        return &fingerprint_;
    case 3:
        return &type_;
    default:
        return nullptr;
    }
}

void CDlgSetting::InsertTabs(const wchar_t* const captions[4]) {
    HWND tab = tabs();
    // The items are removed and inserted again, so callers that keep a selection read it first and
    // select it again afterwards.
    TabCtrl_DeleteAllItems(tab);
    for (int i = 0; i < 4; ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(captions[i]);
        // The control copies the caption text, so the pointers only need to live through this
        // call.
        SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

bool CDlgSetting::OnInitDialog() {
    HWND tab = tabs();
    // Tab and arrow keys reach into the pages.
    SetWindowLongPtrW(tab, GWL_EXSTYLE, GetWindowLongPtrW(tab, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    const wchar_t* const captions[4] = {L"语言", L"签名", L"指纹", L"签名类型"};
    InsertTabs(captions);
    // Each page is created with the tab control as its parent, the chain that SendSetting climbs.
    for (int i = 0; i < 4; ++i) Page(i)->Create(tab);
    ShowWindow(language_.Hwnd(), SW_SHOW);
    LayoutPages();
    SelectTab(0);
    return true;
}

int CDlgSetting::selectedTab() const { return TabCtrl_GetCurSel(tabs()); }

void CDlgSetting::SelectTab(int index) {
    TabCtrl_SetCurSel(tabs(), index);
    ShowSelectedPage();
}

void CDlgSetting::ShowSelectedPage() {
    const int selected = selectedTab();
    for (int i = 0; i < 4; ++i) ShowWindow(Page(i)->Hwnd(), SW_HIDE);
    if (CSettingsPage* page = Page(selected)) ShowWindow(page->Hwnd(), SW_SHOW);
}

void CDlgSetting::LayoutPages() {
    HWND tab = tabs();
    if (!tab) return;
    RECT client;
    GetClientRect(Hwnd(), &client);
    // The tab control fills the dialog; AdjustRect with FALSE then shrinks its client area to the
    // display area below the tab row, where every page is placed in the tab control's coordinates.
    MoveWindow(tab, 0, 0, client.right, client.bottom, TRUE);
    RECT display;
    GetClientRect(tab, &display);
    TabCtrl_AdjustRect(tab, FALSE, &display);
    for (int i = 0; i < 4; ++i)
        MoveWindow(Page(i)->Hwnd(), display.left, display.top, display.right - display.left,
                   display.bottom - display.top, TRUE);
}

void CDlgSetting::ApplySettingTexts(const TextTable& texts) {
    if (!Hwnd()) return;
    SetWindowTextW(Hwnd(), TextOf(texts, L"opt_setting").c_str());
    // Saved before InsertTabs resets the items; -1, nothing selected, falls back to the first tab.
    int selected = selectedTab();
    // The captions point into `texts` or the shared empty string, both of which outlive
    // InsertTabs.
    const wchar_t* const captions[4] = {
        TextOf(texts, L"opt_lang").c_str(), TextOf(texts, L"opt_hr").c_str(),
        TextOf(texts, L"opt_fp").c_str(), TextOf(texts, L"opt_other").c_str()};
    InsertTabs(captions);
    SelectTab(selected < 0 ? 0 : selected);

    language_.ApplyTexts(texts);
    sign_.ApplyTexts(texts);
    fingerprint_.ApplyTexts(texts);
    type_.ApplyTexts(texts);
    // Laid out again because new captions can change the tab row and so the display area.
    LayoutPages();
}

void CDlgSetting::ApplySettingValues(const SettingValues& values) {
    if (!Hwnd()) return;
    language_.ApplyValues(values);
    sign_.ApplyValues(values);
    fingerprint_.ApplyValues(values);
    type_.ApplyValues(values);
}

bool CDlgSetting::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_SIZE:
        LayoutPages();
        return true;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only a selection change of this tab control is handled; other notifications go to
        // default processing.
        if (header->idFrom == IDC_SETTING_TABS && header->code == TCN_SELCHANGE) {
            ShowSelectedPage();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
