// The command line of sigvane-verify: options, the files, the report and the exit code.
// Platform-neutral; main_posix.cpp and main_win.cpp hand it the arguments as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace sigverify {

// args without the program's name; returns the exit code.
int RunVerifier(const std::vector<std::string>& args);

// Text from a record made safe for a terminal: control characters and the characters that
// reorder text are shown as \xHH or \u{HHHH}.
std::string Printable(const std::string& utf8);

}  // namespace sigverify
