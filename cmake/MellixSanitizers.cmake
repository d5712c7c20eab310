# Sanitizer and fuzzing builds, chosen at configure time:
#   -DMELLIX_SANITIZE=address,undefined   the whole build under ASan and UBSan
#   -DMELLIX_SANITIZE=thread              the whole build under TSan
#   -DMELLIX_FUZZ=ON                      (clang) ASan and UBSan plus the libFuzzer targets in fuzz/
# Every report halts the program, so a test or a fuzz run fails on the first one.
set(MELLIX_SANITIZE "" CACHE STRING "Sanitizers for the whole build (address,undefined or thread)")
option(MELLIX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(MELLIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MELLIX_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  if(NOT MELLIX_SANITIZE)
    set(MELLIX_SANITIZE address,undefined)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The public headers keep GNU C++ forms that only clang remarks on.
  add_compile_options(-Wno-nested-anon-types -Wno-inconsistent-missing-override)
endif()

if(MELLIX_SANITIZE)
  add_compile_options(-fsanitize=${MELLIX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Code that must know: libraries stay loaded for the leak and race checkers,
  # and the export-list tests skip (instrumentation exports symbols of its own).
  add_compile_definitions(MELLIX_SANITIZED_BUILD)
  add_link_options(-fsanitize=${MELLIX_SANITIZE} -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang leaves the sanitizer runtime out of shared libraries (the program
    # brings it), so their --no-undefined cannot hold; placed among the
    # libraries, this comes after each target's own link options.
    link_libraries(-Wl,-z,undefs)
  endif()
endif()
