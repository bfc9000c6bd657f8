# Cross build for 32-bit Windows (the release).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The tests run the 32-bit programs under a Wine built for WoW64 (32-bit Windows code inside
# 64-bit Linux processes; this machine's kernel may refuse 32-bit Linux programs). scripts/setup
# installs it to /opt/wine-wow64 or builds it into the cache (scripts/wine-wow64-path says where).
# Without it the tests are built but not registered.
# SSE floating point (-msse2 -mfpmath=sse) is switched on for every target in the top-level
# CMakeLists.txt, where it also reaches build folders configured before.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-wow64-path
    OUTPUT_VARIABLE _sigvane_wow64 OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _sigvane_wow64_rc)
  if(_sigvane_wow64_rc EQUAL 0 AND EXISTS "${_sigvane_wow64}/bin/wine")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${_sigvane_wow64}/bin/wine")
  endif()
endif()
