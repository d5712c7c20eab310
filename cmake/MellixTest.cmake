# mellix_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [TIMEOUT s] [RESOURCE_LOCK r])
# Tests that share a RESOURCE_LOCK never run at the same time (the private
# sound servers of the real-output tests compete for the CPU).
# Builds a GoogleTest program into build/bin/tests and registers its cases.
function(mellix_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/tests)
  target_compile_definitions(${name} PRIVATE
    MELLIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MELLIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MELLIX_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
include(GoogleTest)
