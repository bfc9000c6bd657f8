// Loading and unloading of the shared library on POSIX systems (the native build of the
// library that the Java bindings are tested with): the reader starts when the library is
// loaded and is stopped, with the dispatcher, when the process exits normally.
#include "sign_library.h"

namespace {

__attribute__((constructor)) void SignLibraryLoaded() { sign::TheLibrary().Start(); }

__attribute__((destructor)) void SignLibraryUnloaded() { sign::TheLibrary().Stop(); }

}  // namespace
