# GoogleTest for both builds, and one CTest entry per test executable (one process each, which
# matters under Wine where every process start is expensive).

if(NOT PLAYTALLY_BUILD_TESTS)
  return()
endif()
enable_testing()

if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as sources; build them with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its CMake project already defines the GTest:: aliases.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()

# The in-memory doubles of the seams (transport, registry, processes, credentials, shell), for
# tests only: included as "api/fake_http_transport.h", "support/fake_shell.h" and so on.
add_library(playtally_test_doubles INTERFACE)
target_include_directories(playtally_test_doubles INTERFACE
  ${PROJECT_SOURCE_DIR}/core/tests ${PROJECT_SOURCE_DIR}/desktop/tests)

# playtally_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
function(playtally_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} playtally_test_doubles GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS};${PLAYTALLY_OS}")
  if(CMAKE_CROSSCOMPILING)
    # Give each test's Wine process the shared prefix and a quiet log.
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT
      "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
  endif()
endfunction()
