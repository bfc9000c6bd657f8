/*
 * Merges two INI texts by parsing each into sections of lines that keep their written text,
 * editing the user's sections in place and printing them back. Parse puts everything before the
 * first header into a nameless section 0, which Find never matches, so shipped lines above the
 * first header are not merged, except comments directly above a new first section. Keys are
 * recognised by KeyOf and compared lower-cased. Line ends are cut while parsing and written back
 * uniformly at the end.
 */
#include "app/settings_merge.h"

#include <cstddef>
#include <vector>

namespace {

// Only spaces and tabs are trimmed; a carriage return was already cut off by Parse.
std::wstring Trim(const std::wstring& text) {
    size_t begin = text.find_first_not_of(L" \t");
    if (begin == std::wstring::npos) return L"";
    size_t end = text.find_last_not_of(L" \t");
    return text.substr(begin, end - begin + 1);
}

// ASCII letters only; every other character stays as it is.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

struct Line {
    std::wstring text;  // as written, without its line end
    std::wstring key;   // lower-case key of a "key=value" line, else empty
};

struct Section {
    std::wstring name;  // lower-case; empty for the lines before the first section
    std::vector<Line> lines;  // the header line first (except for the leading part)
};

// "[name]" -> name, else false.
bool SectionName(const std::wstring& line, std::wstring& name) {
    std::wstring t = Trim(line);
    if (t.size() < 2 || t.front() != L'[') return false;
    // Text after the first ']' is ignored: "[ Lang_EN ] ;x" gives "lang_en"; a line without ']'
    // stays an ordinary line.
    size_t close = t.find(L']');
    if (close == std::wstring::npos) return false;
    name = Lower(Trim(t.substr(1, close - 1)));
    return true;
}

std::wstring KeyOf(const std::wstring& line) {
    std::wstring t = Trim(line);
    // Comment lines and lines without '=' have no key, so the merge never matches or copies them
    // as keys.
    if (t.empty() || t[0] == L';' || t[0] == L'#') return L"";
    size_t eq = t.find(L'=');
    if (eq == std::wstring::npos) return L"";
    return Lower(Trim(t.substr(0, eq)));
}

// Splits on \n only, and section 0 exists even for empty text. A final line end yields no empty
// last line, so "a\nb\n" gives two lines; one \r\n line anywhere sets *crlf.
std::vector<Section> Parse(const std::wstring& text, bool* crlf) {
    std::vector<Section> sections(1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        std::wstring line = text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        pos = end == std::wstring::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
            if (crlf) *crlf = true;
        }
        std::wstring name;
        if (SectionName(line, name)) {
            // The header line is kept as written; only the stored name is lower-cased.
            sections.push_back(Section{name, {Line{line, L""}}});
        } else {
            sections.back().lines.push_back(Line{line, KeyOf(line)});
        }
    }
    return sections;
}

// Names shorter than five characters compare whole and never match.
bool IsTextSection(const std::wstring& name) { return name.compare(0, 5, L"lang_") == 0; }

Section* Find(std::vector<Section>& sections, const std::wstring& name) {
    // Starts at 1 so the nameless leading part is never taken for a section.
    for (size_t i = 1; i < sections.size(); ++i) {
        if (sections[i].name == name) return &sections[i];
    }
    return nullptr;
}

Line* FindKey(Section& section, const std::wstring& key) {
    for (Line& line : section.lines) {
        // Returns the first of duplicate keys, so later duplicates are never updated.
        if (!line.key.empty() && line.key == key) return &line;
    }
    return nullptr;
}

bool IsComment(const Line& line) {
    std::wstring t = Trim(line.text);
    return !t.empty() && (t[0] == L';' || t[0] == L'#');
}

}  // namespace

std::wstring MergeSettingsFile(const std::wstring& user, const std::wstring& shipped) {
    bool userCrlf = false;
    std::vector<Section> result = Parse(user, &userCrlf);
    // An empty user file gets \r\n; otherwise one \r\n line anywhere in it makes every output line
    // end in \r\n.
    const bool crlf = user.empty() || userCrlf;
    std::vector<Section> incoming = Parse(shipped, nullptr);

    // Section 0 of shipped is skipped: its key lines are never merged.
    for (size_t s = 1; s < incoming.size(); ++s) {
        Section& from = incoming[s];
        Section* into = Find(result, from.name);
        if (!into) {
            // A new section, with the comments that introduce it in the shipped file.
            Section added{from.name, {}};
            // Walks back over the comment lines directly above the header, which Parse left at the
            // end of the previous shipped section; a blank or key line stops the walk.
            std::vector<Line>& before = incoming[s - 1].lines;
            size_t first = before.size();
            while (first > 0 && IsComment(before[first - 1])) --first;
            for (size_t i = first; i < before.size(); ++i) added.lines.push_back(before[i]);
            // The shipped section's trailing comments belong to the next section.
            size_t last = from.lines.size();
            // The last shipped section has nothing after it, so its trailing comments are kept;
            // last > 1 always keeps the header line.
            if (s + 1 < incoming.size()) {
                while (last > 1 && IsComment(from.lines[last - 1])) --last;
            }
            for (size_t i = 0; i < last; ++i) added.lines.push_back(from.lines[i]);
            // Keep a blank line between the user's last section and the new one.
            Section& tail = result.back();
            if (!tail.lines.empty() && !Trim(tail.lines.back().text).empty()) {
                tail.lines.push_back(Line{L"", L""});
            }
            result.push_back(added);
            continue;
        }
        const bool texts = IsTextSection(from.name);
        for (const Line& line : from.lines) {
            if (line.key.empty()) continue;
            Line* existing = FindKey(*into, line.key);
            if (existing) {
                // In a lang_ section the whole shipped line replaces the user's, its spacing
                // included; settings keys keep the user's line.
                if (texts) existing->text = line.text;
                continue;
            }
            // After the section's last key, before its trailing blank lines.
            size_t at = into->lines.size();
            while (at > 1 && Trim(into->lines[at - 1].text).empty()) --at;
            // Example: header, a=1, blank, blank gives at = 2, so the new key lands right after
            // a=1; keys inserted one after another keep shipped order, and at > 1 keeps them below
            // the header.
            into->lines.insert(into->lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        }
    }

    const std::wstring eol = crlf ? L"\r\n" : L"\n";
    std::wstring out;
    // Every line gets eol, and section 0 comes out first as it was.
    for (const Section& section : result) {
        for (const Line& line : section.lines) {
            out += line.text;
            out += eol;
        }
    }
    // Example: user "[a]\nx=1" ends without \n, so the final eol is taken off again.
    if (!user.empty() && user.back() != L'\n' && !out.empty()) {
        out.erase(out.size() - eol.size());  // the user's file ended without a line end
    }
    return out;
}
