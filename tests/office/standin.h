// Runs the Office stand-in for one test and reads its call log.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "office/office_target.h"
#include "win_driver.h"

class StandIn {
public:
    StandIn() = default;
    ~StandIn();
    // `arguments`: the stand-in's switches, e.g. L"app=excel active=C5". Waits until its
    // windows exist and brings its frame to the foreground.
    bool Start(const std::wstring& arguments);
    void Stop();

    HWND Frame() const { return frame_; }
    HWND Document() const { return document_; }
    const testing_win::TempFolder& Folder() const { return folder_; }

    // The call log, one entry per line (UTF-8).
    std::vector<std::string> Lines() const;
    // Lines that contain `text`.
    std::vector<std::string> Matching(const std::string& text) const;
    size_t Count(const std::string& text) const { return Matching(text).size(); }
    // Index of the first line that contains `text`, or -1.
    int IndexOf(const std::string& text) const;

private:
    testing_win::TempFolder folder_;
    testing_win::Process process_;
    std::wstring log_;
    HWND frame_ = nullptr;
    HWND document_ = nullptr;
};

// A PNG header of the given pixel size (all the stand-in reads of a picture), with a
// resolution when `dpi` is not 0.
bool WritePictureHeader(const std::wstring& path, int width, int height, int dpi = 0);

// UTF-8 of a wide text, for comparing with log lines.
std::string Utf8(const std::wstring& text);
