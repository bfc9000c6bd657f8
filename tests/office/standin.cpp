#include "standin.h"

#include <cstdio>
#include <sstream>

using namespace testing_win;

StandIn::~StandIn() { Stop(); }

bool StandIn::Start(const std::wstring& arguments) {
    log_ = folder_ / L"calls.log";
    std::wstring exe = ExecutableFolder() + L"\\OfficeStandIn.exe";
    // The log path is quoted as a single switch so a folder name with spaces stays one argument.
    if (!process_.Start(exe, folder_.Path(), L"\"log=" + log_ + L"\" " + arguments)) return false;
    // The wait also ends when the process exits; then no ready line is found below and Start
    // returns false.
    if (!WaitUntil([&] { return IndexOf("state ready") >= 0 || !process_.Running(); }, 10000))
        return false;
    std::string ready;
    // If several lines match, the last one is kept.
    for (const std::string& line : Lines())
        if (line.find("state ready") != std::string::npos) ready = line;
    if (ready.empty()) return false;
    void* frame = nullptr;
    void* document = nullptr;
    // Both handles must parse as pointers, or Start fails.
    if (sscanf(ready.c_str(), "state ready frame=%p document=%p", &frame, &document) != 2) return false;
    frame_ = static_cast<HWND>(frame);
    document_ = static_cast<HWND>(document);
    // Activation settles asynchronously under an X server: wait for a steady foreground.
    int steady = 0;
    return WaitUntil(
        [&] {
            // Five checks in a row must see the frame in front. Any other foreground window resets
            // the count and asks for the frame again.
            if (GetForegroundWindow() == frame_) return ++steady >= 5;
            steady = 0;
            SetForegroundWindow(frame_);
            return false;
        },
        5000, 40);
}

void StandIn::Stop() {
    if (process_.Running()) {
        process_.Kill();
        process_.WaitExit(5000);
    }
}

std::vector<std::string> StandIn::Lines() const {
    std::vector<std::string> lines;
    // Each call reads the log file afresh, so two calls can return different lines.
    std::istringstream in(ReadFileBytes(log_));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> StandIn::Matching(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

int StandIn::IndexOf(const std::string& text) const {
    std::vector<std::string> lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

bool WritePictureHeader(const std::wstring& path, int width, int height, int dpi) {
    auto be32 = [](std::string& s, unsigned long v) {
        s += static_cast<char>((v >> 24) & 0xFF);
        s += static_cast<char>((v >> 16) & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
        s += static_cast<char>(v & 0xFF);
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    be32(png, 13);
    png += "IHDR";
    be32(png, static_cast<unsigned long>(width));
    be32(png, static_cast<unsigned long>(height));
    png += std::string("\x08\x06\x00\x00\x00", 5);
    be32(png, 0);  // checksum: the stand-in does not look
    if (dpi) {
        be32(png, 9);
        png += "pHYs";
        // Pixels per metre, rounded: 96 dpi gives 96 / 0.0254 = 3779.53, plus 0.5 truncates to
        // 3780, written for both axes.
        unsigned long ppm = static_cast<unsigned long>(dpi / 0.0254 + 0.5);
        be32(png, ppm);
        be32(png, ppm);
        png += '\x01';
        be32(png, 0);
    }
    be32(png, 0);
    png += "IEND";
    be32(png, 0);
    return WriteFileBytes(path, png);
}

// The first call measures the UTF-8 length and the second fills a string of exactly that size. An
// empty text gives an empty string.
std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}
