// The settings dialog of the signing window: a tab control with four pages (language,
// signature pen, fingerprint quality, signature type). The pages never write the settings
// file: every change is posted to the signing window as WM_SETTING_CHANGED (wParam kind,
// lParam value), which stores and applies it; the signing window hands the pages the
// current values and the interface texts.
#pragma once

#include <windows.h>

#include "app/settings.h"
#include "app/ui/dialog.h"
#include "settings_ui/owner_drawn_buttons.h"

// A page of the settings dialog: a frameless child of the tab control. Enter and Escape
// do nothing here.
class CSettingsPage : public ui::Dialog {
public:
    using ui::Dialog::Dialog;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    // Posts WM_SETTING_CHANGED to the signing window (page -> tab control -> settings
    // dialog -> its owner), only while that window exists.
    void SendSetting(int kind, int value);
};

class CDlgSLang : public CSettingsPage {
public:
    CDlgSLang();
    void ApplyTexts(const TextTable& texts);
    void ApplyValues(const SettingValues& values);
    int language() const { return language_; }

protected:
    void OnCommand(int id, int notifyCode, HWND control) override;

private:
    int language_ = 0;
};

class CDlgSSign : public CSettingsPage {
public:
    CDlgSSign();
    void ApplyTexts(const TextTable& texts);
    void ApplyValues(const SettingValues& values);
    void Layout();
    CButtonColor& colorButton(int index) { return colors_[index]; }
    CButtonCircle& widthButton(int index) { return widths_[index]; }

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnCommand(int id, int notifyCode, HWND control) override;

private:
    void OnStylePicked(HWND button, LPARAM kind);
    CButtonColor colors_[12];
    CButtonCircle widths_[5];
};

class CDlgSFp : public CSettingsPage {
public:
    CDlgSFp();
    void ApplyTexts(const TextTable& texts);
    void ApplyValues(const SettingValues& values);
    int lastQuality() const { return lastQuality_; }

protected:
    void OnCommand(int id, int notifyCode, HWND control) override;

private:
    int lastQuality_ = 60;
    bool restoring_ = false;
};

class CDlgSOther : public CSettingsPage {
public:
    CDlgSOther();
    void ApplyTexts(const TextTable& texts);
    void ApplyValues(const SettingValues& values);
    int type() const { return type_; }

protected:
    void OnCommand(int id, int notifyCode, HWND control) override;

private:
    int type_ = -1;  // -1 until values are applied
};

class CDlgSetting : public ui::Dialog {
public:
    CDlgSetting();

    void ApplySettingTexts(const TextTable& texts);
    void ApplySettingValues(const SettingValues& values);

    HWND tabs() const { return Item(1000); }
    int selectedTab() const;
    void SelectTab(int index);
    CDlgSLang& languagePage() { return language_; }
    CDlgSSign& signPage() { return sign_; }
    CDlgSFp& fingerprintPage() { return fingerprint_; }
    CDlgSOther& typePage() { return type_; }

protected:
    bool OnInitDialog() override;
    // Enter, Escape and the close box hide the dialog; it lives as long as the signing window.
    void OnOK() override { ShowWindow(Hwnd(), SW_HIDE); }
    void OnCancel() override { ShowWindow(Hwnd(), SW_HIDE); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void InsertTabs(const wchar_t* const captions[4]);
    void LayoutPages();
    void ShowSelectedPage();
    CSettingsPage* Page(int index);

    CDlgSLang language_;
    CDlgSSign sign_;
    CDlgSFp fingerprint_;
    CDlgSOther type_;
};
