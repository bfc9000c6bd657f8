#include <cerrno>
#include <cstdio>
#include <cstring>

#include "verifier/verifier_io.h"

namespace sigverify {

bool ReadWholeFile(const std::string& path, size_t limit, Bytes& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[64 * 1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (bytes.size() + n > limit) {
            std::fclose(f);
            error = "the file is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (failed) error = std::strerror(saved);
    return !failed;
}

bool WriteWholeFile(const std::string& path, ByteView bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data, 1, bytes.size, f) == bytes.size;
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) error = std::strerror(written ? errno : saved);
    return written && closed;
}

void PrintOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void PrintError(const std::string& text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace sigverify
