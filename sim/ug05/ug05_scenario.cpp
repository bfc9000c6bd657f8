#include "ug05_scenario.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>

namespace ug05_sim {

namespace {

// Splits the remaining words into key/value pairs: "ms=8 x" gives {ms:"8", x:""}. When a key
// repeats, the last value wins.
std::map<std::string, std::string> Fields(std::istringstream& in) {
    std::map<std::string, std::string> fields;
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos)
            fields[word] = "";
        else
            fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

}  // namespace

Scenario ParseScenario(const std::string& text) {
    Scenario s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        // Anything from the first '#' on is dropped, including a '#' inside a value.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        // Blank and comment-only lines add nothing.
        if (!(in >> word)) continue;
        if (word == "result" || word == "delay") {
            // strtol with base 0 reads decimal, 0x hex and leading-0 octal, so
            // "UgeeOpenDevice=0x10" stores 16; text that is not a number stores 0.
            auto& into = word == "result" ? s.results : s.delays;
            for (const auto& kv : Fields(in))
                into[kv.first] = static_cast<int32_t>(std::strtol(kv.second.c_str(), nullptr, 0));
        } else if (word == "picture") {
            auto f = Fields(in);
            if (f.count("text")) s.pictureText = f["text"];
            // Only the exact word "none" stops the PNG, and only "start" stops the wait for
            // confirm; only "strokes" selects drawing the pen reports.
            if (f.count("png")) s.writePng = f["png"] != "none";
            if (f.count("repeat")) s.repeat = std::atoi(f["repeat"].c_str());
            if (f.count("after")) s.afterConfirm = f["after"] != "start";
            if (f.count("draw")) s.drawStrokes = f["draw"] == "strokes";
        } else if (word == "report") {
            std::string what;
            in >> what;
            auto f = Fields(in);
            // A missing key takes the fallback, while a key that is present but not a number gives
            // 0.
            auto num = [&](const char* name, int32_t fallback) {
                return f.count(name)
                           ? static_cast<int32_t>(std::strtol(f[name].c_str(), nullptr, 0))
                           : fallback;
            };
            ReportStep st;
            static const std::map<std::string, ReportStep::Kind> kinds = {
                {"pace", ReportStep::Pace},      {"wait", ReportStep::Wait},
                {"gate", ReportStep::Gate},
                {"pen", ReportStep::Pen},        {"clear", ReportStep::Clear},
                {"cancel", ReportStep::Cancel},  {"confirm", ReportStep::Confirm},
                {"error", ReportStep::Error},    {"unplug", ReportStep::Unplug},
                {"session", ReportStep::Session}};
            auto kind = kinds.find(what);
            // The whole line, with its comment already cut off, is kept in errors and no step is
            // added.
            if (kind == kinds.end()) {
                s.errors.push_back(line);
                continue;
            }
            st.kind = kind->second;
            st.ms = num("ms", 0);
            // A pen report without status counts as status 1, unlike ReportStep's own default of
            // 0.
            st.status = num("status", 1);
            st.x = num("x", 0);
            st.y = num("y", 0);
            st.pressure = num("pressure", 0);
            st.repeat = num("repeat", 1);
            st.step = num("step", 0);
            if (f.count("file")) st.file = f["file"];
            // A gate must name the file to wait for, so a gate without one is an error.
            if (st.kind == ReportStep::Gate && st.file.empty()) {
                s.errors.push_back(line);
                continue;
            }
            s.reports.push_back(st);
        } else {
            s.errors.push_back(line);
        }
    }
    return s;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // Keeps everything up to and including the last separator, so "C:\app\x.exe" becomes
    // "C:\app\". A path without a separator gives ".\".
    const size_t cut = folder.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".\\") : folder.substr(0, cut + 1);
}

Scenario LoadScenario() {
    wchar_t named[1024];
    std::wstring file;
    const DWORD n = GetEnvironmentVariableW(L"SIGVANE_UG05_SCENARIO", named, 1024);
    // GetEnvironmentVariableW returns 0 when the variable is missing and at least 1024 when it
    // does not fit; both cases fall back to the file beside the program.
    if (n > 0 && n < 1024)
        file.assign(named, n);
    else
        file = ProgramFolder() + L"UG05Sign.scenario";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // With no file the defaults hold: every result is 0, the picture is valid and there are no
    // reports.
    if (h == INVALID_HANDLE_VALUE) return Scenario();
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(h);
    return ParseScenario(text);
}

std::wstring ConfirmEventName() {
    return L"Local\\SigvaneUg05Confirm-" + std::to_wstring(GetCurrentProcessId());
}

}  // namespace ug05_sim
