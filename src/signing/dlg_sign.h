// The signing window: the program's one window for its whole life.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "app/settings.h"
#include "app/ui/dialog.h"

class CDlgSign : public ui::Dialog {
public:
    // The settings file is reached through `store`; it must outlive the window.
    explicit CDlgSign(IProfileStore& store);
    ~CDlgSign() override;

    // Settings (the record, SettingValues and TextTable live in `settings_`).
    void LoadSettings();
    void LoadTexts() { settings_.LoadTexts(); }
    int WriteSetting(const std::wstring& section, const std::wstring& key, const std::wstring& text) {
        return settings_.WriteSetting(section, key, text);
    }
    void ApplySetting(int kind, int value);
    const Settings& settings() const { return settings_; }

    void ApplyTexts();
    void ShowSigningWindow();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override {}  // Enter never closes the window
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void AddTrayIcon();
    void RemoveTrayIcon();
    void OnTrayNotify(LPARAM mouseMessage);

    Settings settings_;
    HMENU trayMenu_ = nullptr;
    NOTIFYICONDATAW trayIcon_ = {};
    bool trayIconAdded_ = false;
    SIZE buttonSize_ = {};
    int viewWidth_ = 0;
    int viewHeight_ = 0;
    bool autoFit_ = false;
};
