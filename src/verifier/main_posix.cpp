// sigvane-verify on Linux.
#include <string>
#include <vector>

#include "verifier/verifier_cli.h"

// Passes every argument after the program name to RunVerifier; its result becomes the exit code.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return sigverify::RunVerifier(args);
}
