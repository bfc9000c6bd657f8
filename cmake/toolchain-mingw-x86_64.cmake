# Cross build for 64-bit Windows; the tests that matter for 64-bit (the libraries the sdk ships
# for x64) run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The same Wine as the 32-bit build's tests (the WoW64 Wine runs 64-bit programs as well), so
# that one kind of prefix serves both; Debian's 64-bit loader only where that Wine is missing
# (the plain `wine` launcher would pick the 32-bit loader).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-wow64-path
    OUTPUT_VARIABLE _sigvane_wow64 OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _sigvane_wow64_rc)
  if(_sigvane_wow64_rc EQUAL 0 AND EXISTS "${_sigvane_wow64}/bin/wine")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${_sigvane_wow64}/bin/wine")
  else()
    find_program(WINE64_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
    if(NOT WINE64_LOADER)
      find_program(WINE64_LOADER NAMES wine64)
    endif()
    if(WINE64_LOADER)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_LOADER})
    endif()
  endif()
endif()
