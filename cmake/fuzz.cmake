# sigvane_fuzz_target(NAME SOURCES ... [LIBS ...] [INCLUDES ...] SEEDS DIR)
#
# One libFuzzer target over outside input, in two builds:
# - every native build replays the seed files through the same entry point as an ordinary
#   test (NAME_seeds), so a seed that once crashed stays fixed under ASan, UBSan and TSan;
# - a clang build configured with -DSIGVANE_FUZZ=ON (scripts/fuzz does it) links the
#   libFuzzer executable NAME itself.
option(SIGVANE_FUZZ "Build the libFuzzer executables (clang only)" OFF)
if(NOT WIN32)
  find_package(Threads REQUIRED)
endif()

function(sigvane_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(WIN32)
    return()
  endif()
  if(NOT F_SEEDS OR NOT IS_DIRECTORY ${F_SEEDS})
    message(FATAL_ERROR "fuzz target ${name}: seed folder '${F_SEEDS}' missing")
  endif()
  sigvane_test(${name}_seeds SOURCES ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay.cpp
    LIBS ${F_LIBS})
  if(TARGET ${name}_seeds)
    target_include_directories(${name}_seeds PRIVATE ${F_INCLUDES})
    target_compile_definitions(${name}_seeds PRIVATE SIGVANE_FUZZ_SEEDS="${F_SEEDS}")
  endif()
  if(SIGVANE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${F_INCLUDES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz finds the targets and their seeds here.
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${F_SEEDS}\n")
  endif()
endfunction()
