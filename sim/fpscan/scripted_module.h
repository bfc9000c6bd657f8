// What both scanner stand-ins keep about their script: the script in force (the environment's,
// taken the first time any export runs, until one is given through the stand-in's own export),
// how many scripts were given, the call counters with the file the script names with "counts="
// that mirrors them for drivers outside the process, and the scripted hangs.
#pragma once

#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "script.h"

namespace fpscan {

class ScriptedModule {
public:
    // `environment` names the variable that scripts a program driven from outside; `counted`
    // the counters the "counts=" file lists, in its order.
    ScriptedModule(const char* environment, std::initializer_list<const char*> counted)
        : environment_(environment), counted_(counted) {}

    // Guards everything below except HangIfScripted, which takes it itself.
    std::mutex mutex;

    // The script in force; called with `mutex` held.
    Script& script() {
        TakeEnvironmentScript();
        return script_;
    }

    // Puts `text` in force, ends a scripted hang and starts the counters anew; called with
    // `mutex` held.
    void Replace(const char* text) {
        script_.Parse(text);
        scripted_ = true;
        ++scriptNumber_;
        counts_.clear();
    }

    // Called with `mutex` held.
    int Count(const char* name) {
        TakeEnvironmentScript();
        return counts_[name];
    }

    // Called with `mutex` held.
    void Bump(const char* name, int by = 1) {
        counts_[name] += by;
        const std::string path = script().Text("counts");
        if (path.empty()) return;
        std::string text;
        for (const char* key : counted_) {
            char item[48];
            std::snprintf(item, sizeof(item), "%s%s=%d", text.empty() ? "" : " ", key,
                          counts_[key]);
            text += item;
        }
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }

    // A module that stops answering: the export the script names with "hang=" does not
    // return until another script is given or the file named with "release=" exists. Called
    // without `mutex`.
    void HangIfScripted(const char* call) {
        unsigned number;
        std::string release;
        {
            std::lock_guard<std::mutex> lock(mutex);
            TakeEnvironmentScript();
            if (script_.Text("hang") != call) return;
            Bump("hung");
            number = scriptNumber_;
            release = script_.Text("release");
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (scriptNumber_ != number) return;
            }
            if (!release.empty() && GetFileAttributesA(release.c_str()) != INVALID_FILE_ATTRIBUTES)
                return;
            Sleep(10);
        }
    }

private:
    void TakeEnvironmentScript() {
        if (scripted_) return;
        scripted_ = true;
        const DWORD n = GetEnvironmentVariableA(environment_, nullptr, 0);
        if (n == 0) return;
        std::vector<char> text(n);
        if (GetEnvironmentVariableA(environment_, text.data(), n) + 1 == n)
            script_.Parse(text.data());
    }

    const char* environment_;
    std::vector<const char*> counted_;
    Script script_;
    bool scripted_ = false;      // a script is in force
    unsigned scriptNumber_ = 0;  // counts the scripts given; a new one ends a scripted hang
    std::map<std::string, int> counts_;
};

}  // namespace fpscan
