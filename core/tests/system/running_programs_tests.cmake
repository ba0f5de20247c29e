# Running programs: logic against the fake process source, and each adapter against the real OS.

playtally_add_test(NAME running_programs_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bindable_path_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_snapshot_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/play_matcher_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program_list_tests.cpp
  LIBS playtally_system)

if(PLAYTALLY_OS STREQUAL "win32")
  # A program for the adapter test to start from a folder of its own; it only waits.
  add_executable(running_programs_probe_child ${CMAKE_CURRENT_LIST_DIR}/win32/probe_child.cpp)
  playtally_add_test(NAME process_source_win32_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/win32/process_source_win32_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/win32/system_process_list_tests.cpp
    LIBS playtally_system
    LABELS adapter)
  add_dependencies(process_source_win32_tests running_programs_probe_child)
else()
  playtally_add_test(NAME process_source_linux_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/linux/process_source_linux_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/wine_program_path_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/linux_player_tests.cpp
    LIBS playtally_system X11::xcb
    LABELS adapter)
endif()
