# Start at login: the rules over each entry (the Run key in memory, the XDG file in a temporary
# folder) on every build, and the wiring to this machine against the real registry or home.

playtally_add_test(NAME start_at_login_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/start_at_login_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/start_at_login_contract.cpp
  LIBS playtally_system)
target_include_directories(start_at_login_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

if(PLAYTALLY_OS STREQUAL "win32")
  # The Run-key entry meets the same contract over the real registry of the test's Wine prefix.
  playtally_add_test(NAME start_at_login_win32_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/win32/start_at_login_win32_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/start_at_login_contract.cpp
    LIBS playtally_system advapi32
    LABELS adapter)
  target_include_directories(start_at_login_win32_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
else()
  playtally_add_test(NAME start_at_login_linux_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/start_at_login_linux_tests.cpp
    LIBS playtally_system
    LABELS adapter)
endif()
