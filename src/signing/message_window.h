// A modal notice: one text in large bold type, closing itself after a given time.
#pragma once

#include <string>

#include "app/ui/dialog.h"

class CKOMSGDialog : public ui::Dialog {
public:
    CKOMSGDialog();
    void SetMessage(const std::wstring& text, int durationMs);
    const std::wstring& Message() const { return message_; }

    // Paints the notice onto a device context: white, the text centred and wrapped.
    static void PaintNotice(HDC dc, int width, int height, const std::wstring& text);

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::wstring message_;
    int durationMs_ = 0;
};
