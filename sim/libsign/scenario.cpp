/*
 * Turns scenario text into a Scenario. Each line is one statement: a leading word, then name=value
 * fields. The parser fills the device lists and the export answers, and adds report steps in file
 * order. ReadScenarioFile chooses the path, from an environment variable or else the fallback
 * folder, and reads the raw bytes; LoadScenario passes that text to ParseScenario. A line that
 * cannot be read is added to errors instead of ending the parse, so a partly wrong file still
 * gives the statements that could be read.
 */
#include "scenario.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace libsign_sim {

namespace {

// Converts UTF-8 to UTF-16 with two calls. The first passes a null buffer and gets the length in
// wide characters; the second fills a string of exactly that length. Empty input returns at once,
// because a zero source length makes the conversion fail.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Splits `name=value` words; values may be quoted ("a b").
std::map<std::string, std::string> Fields(const std::string& rest) {
    std::map<std::string, std::string> fields;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
        // A word without '=' ends the scan, so the rest of the line is dropped. For ` a=1 junk
        // b=2`, the search from `junk` finds the '=' of `b=2`, which gives the name `junk b` with
        // the value 2.
        size_t eq = rest.find('=', i);
        if (i >= rest.size() || eq == std::string::npos) break;
        std::string name = rest.substr(i, eq - i);
        i = eq + 1;
        std::string value;
        // A quoted value runs to the next quote, so it may hold blanks and '='. An unclosed quote
        // takes the rest of the line, and a quote cannot appear inside a value.
        if (i < rest.size() && rest[i] == '"') {
            size_t end = rest.find('"', i + 1);
            if (end == std::string::npos) end = rest.size();
            value = rest.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = rest.find_first_of(" \t", i);
            if (end == std::string::npos) end = rest.size();
            value = rest.substr(i, end - i);
            i = end;
        }
        // When a name repeats on one line, its last value is kept.
        fields[name] = value;
    }
    return fields;
}

// Base 0 accepts decimal, 0x hex and leading-zero octal, so `010` reads as 8. The whole text must
// be used up, so `12ms` fails.
bool Number(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 0);
    return end && *end == '\0';
}

// "a..b"
bool Range(const std::string& text, uint32_t& lo, uint32_t& hi) {
    // For `0..32000`, lo is 0 and hi is 32000. On failure lo and hi keep their earlier values, so
    // the device defaults stay in place.
    size_t dots = text.find("..");
    long long a, b;
    if (dots == std::string::npos || !Number(text.substr(0, dots), a) ||
        !Number(text.substr(dots + 2), b))
        return false;
    lo = static_cast<uint32_t>(a);
    hi = static_cast<uint32_t>(b);
    return true;
}

}  // namespace

Scenario ParseScenario(const std::string& text) {
    Scenario s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits only on LF, so the CR of a CRLF line end is removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t hash = line.find('#');
        // A '#' cuts the line only when no quote comes before it; find returns npos when there is
        // no quote, and npos is greater than any position. Once a quote comes before the '#', the
        // whole line is kept.
        if (hash != std::string::npos && line.find('"') > hash) line.resize(hash);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        size_t wordEnd = line.find_first_of(" \t", start);
        const std::string word =
            line.substr(start, wordEnd == std::string::npos ? std::string::npos : wordEnd - start);
        const auto f = Fields(wordEnd == std::string::npos ? std::string() : line.substr(wordEnd));
        // A missing field quietly gives the fallback. An unreadable field adds the line to errors
        // and also gives the fallback.
        auto num = [&](const char* name, int32_t fallback) {
            auto it = f.find(name);
            long long v;
            if (it == f.end()) return fallback;
            if (!Number(it->second, v)) {
                s.errors.push_back(line);
                return fallback;
            }
            return static_cast<int32_t>(v);
        };
        // Holds the error count from before this line, so push can tell whether any field on this
        // line failed.
        const size_t errorsBefore = s.errors.size();
        // A statement with a value that cannot be read is left out whole.
        auto push = [&](const Step& st) {
            if (s.errors.size() == errorsBefore) s.steps.push_back(st);
        };
        // A missing field reads as an empty string; count() is used where a missing field must be
        // told apart from an empty one.
        auto text_ = [&](const char* name) {
            auto it = f.find(name);
            return it == f.end() ? std::string() : it->second;
        };
        if (word == "hid") {
            HidEntry h;
            h.vendorId = static_cast<uint16_t>(num("vid", 0x28BD));
            h.productId = static_cast<uint16_t>(num("pid", 0));
            h.product = Widen(text_("product"));
            h.description = Widen(text_("description"));
            h.serial = Widen(text_("serial"));
            h.path = Widen(text_("path"));
            // Unlike steps, a hid entry is kept even when a field fails, with the fallback in that
            // field.
            s.hid.push_back(h);
        } else if (word == "device") {
            // Several device lines merge: each one sets only the fields it names, and pressure
            // uses its current value as the fallback.
            s.hasDevice = true;
            if (f.count("product")) s.product = text_("product");
            if (f.count("serial")) s.serial = text_("serial");
            if (f.count("x") && !Range(text_("x"), s.xMin, s.xMax)) s.errors.push_back(line);
            if (f.count("y") && !Range(text_("y"), s.yMin, s.yMax)) s.errors.push_back(line);
            s.pressureMax =
                static_cast<uint32_t>(num("pressure", static_cast<int32_t>(s.pressureMax)));
        } else if (word == "result") {
            // Each field names an export. Every bad value adds the line to errors once, while the
            // good fields on the same line still apply.
            for (const auto& kv : f) {
                long long v;
                if (Number(kv.second, v))
                    s.results[kv.first] = static_cast<int32_t>(v);
                else
                    s.errors.push_back(line);
            }
        } else if (word == "nowait") {
            s.waitForCallbacks = false;
        } else if (word == "once") {
            // Each once line adds one answer per export it names, so the answers queue in file
            // order.
            for (const auto& kv : f) {
                long long v;
                if (Number(kv.second, v))
                    s.once[kv.first].push_back(static_cast<int32_t>(v));
                else
                    s.errors.push_back(line);
            }
        } else if (word == "instance") {
            if (f.count("id"))
                s.instanceIds.push_back(Widen(text_("id")));
            else
                s.errors.push_back(line);
        } else if (word == "screen") {
            // A side that is not given becomes 0, replacing what an earlier screen line set.
            s.screenLeft = num("left", 0);
            s.screenTop = num("top", 0);
            s.screenRight = num("right", 0);
            s.screenBottom = num("bottom", 0);
        } else if (word == "gate") {
            Step st;
            st.kind = Step::Gate;
            st.file = Widen(text_("file"));
            push(st);
        } else if (word == "wait") {
            Step st;
            st.kind = Step::Wait;
            st.waitMs = num("ms", 0);
            push(st);
        } else if (word == "pace") {
            Step st;
            // Pace keeps its pause in waitMs, the same field that Wait uses.
            st.kind = Step::Pace;
            st.waitMs = num("ms", 0);
            push(st);
        } else if (word == "pen") {
            Step st;
            st.kind = Step::Pen;
            // Defaults: status 2, a single report and no x step.
            st.status = num("status", 2);
            st.x = num("x", 0);
            st.y = num("y", 0);
            st.pressure = num("pressure", 0);
            st.repeat = num("repeat", 1);
            st.stepX = num("step", 0);
            push(st);
        } else if (word == "key") {
            Step st;
            st.kind = Step::Key;
            st.code = num("code", 0);
            st.state = num("state", 1);
            push(st);
        } else if (word == "aim") {
            Step st;
            st.kind = Step::Aim;
            st.control = num("control", 0);
            st.width = num("width", 32000);
            st.height = num("height", 20000);
            push(st);
        } else if (word == "touch") {
            Step st;
            st.kind = Step::Touch;
            st.control = num("control", 0);
            st.pressure = num("pressure", 3000);
            // The only accepted window value is "owned"; any other value is an error, and push
            // then drops the step.
            if (f.count("window")) {
                if (text_("window") == "owned")
                    st.owned = true;
                else
                    s.errors.push_back(line);
            }
            push(st);
        } else if (word == "stream") {
            Step st;
            st.kind = Step::Stream;
            st.rate = num("rate", 1000);
            st.count = num("count", 0);
            st.x = num("x", 0);
            st.y = num("y", 100);
            st.pressure = num("pressure", 500);
            push(st);
        } else {
            s.errors.push_back(line);
        }
    }
    return s;
}

ScenarioFile ReadScenarioFile(const std::wstring& fallbackFolder) {
    ScenarioFile file;
    wchar_t path[1024];
    DWORD n = GetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", path, 1024);
    // n is the length without the terminator when the value fits. A result of 0 means the variable
    // is unset, and 1024 or more is the buffer size that would be needed; both cases fall back to
    // the folder's file.
    if (n > 0 && n < 1024)
        file.path.assign(path, n);
    else
        file.path = fallbackFolder + L"\\libSign.scenario";
    // FILE_SHARE_WRITE allows the open to succeed while another process has the file open for
    // writing.
    HANDLE h = CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file gives its path with empty text, which parses to a default Scenario.
    if (h == INVALID_HANDLE_VALUE) return file;
    char buffer[4096];
    DWORD got = 0;
    // Reads until ReadFile fails or reports 0 bytes at end of file.
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        file.text.append(buffer, got);
    CloseHandle(h);
    return file;
}

Scenario LoadScenario(const std::wstring& fallbackFolder) {
    return ParseScenario(ReadScenarioFile(fallbackFolder).text);
}

}  // namespace libsign_sim
