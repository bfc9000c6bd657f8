// Files and the console for the verifier: paths and texts are UTF-8 inside the program;
// verifier_io_posix.cpp and verifier_io_win.cpp meet the system.
#pragma once

#include <string>
#include <vector>

#include "verifier/evidence_bytes.h"

namespace sigverify {

constexpr size_t kInputFileMax = 1024u * 1024 * 1024;

// The whole file; false with the reason when it cannot be read or is larger than `limit`.
bool ReadWholeFile(const std::string& path, size_t limit, Bytes& bytes, std::string& error);
bool WriteWholeFile(const std::string& path, ByteView bytes, std::string& error);

// UTF-8 text to standard output or standard error, shown correctly on a console.
void PrintOut(const std::string& text);
void PrintError(const std::string& text);

}  // namespace sigverify
