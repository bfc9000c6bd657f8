// A stand-in's script: "key=v1,v2,...;key=..." with lists of integers (or one text). A list is
// taken from the front; its last entry repeats.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace fpscan {

struct Script {
    std::map<std::string, std::vector<long long>> lists;
    std::map<std::string, std::string> texts;
    std::map<std::string, size_t> positions;

    void Parse(const char* text) {
        lists.clear();
        texts.clear();
        positions.clear();
        std::string all = text ? text : "";
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find(';', start);
            if (end == std::string::npos) end = all.size();
            const std::string item = all.substr(start, end - start);
            start = end + 1;
            const size_t eq = item.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            texts[key] = value;
            std::vector<long long> numbers;
            size_t p = 0;
            while (p < value.size()) {
                size_t q = value.find(',', p);
                if (q == std::string::npos) q = value.size();
                numbers.push_back(std::strtoll(value.substr(p, q - p).c_str(), nullptr, 0));
                p = q + 1;
            }
            lists[key] = numbers;
        }
    }
    // The next value of a list, or `fallback` when the script has none.
    long long Next(const std::string& key, long long fallback) {
        auto it = lists.find(key);
        if (it == lists.end() || it->second.empty()) return fallback;
        size_t& pos = positions[key];
        const long long v = it->second[pos < it->second.size() ? pos : it->second.size() - 1];
        ++pos;
        return v;
    }
    std::string Text(const std::string& key) const {
        auto it = texts.find(key);
        return it == texts.end() ? std::string() : it->second;
    }
};

}  // namespace fpscan
