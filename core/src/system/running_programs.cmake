# Running programs: the process snapshot, the play matcher, the "Add Game" program list and the
# rule for the paths it may bind.
target_sources(playtally_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bindable_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${PLAYTALLY_OS}/bindable_path_${PLAYTALLY_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_matcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_location.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_list.cpp)

if(PLAYTALLY_OS STREQUAL "win32")
  target_sources(playtally_system PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/win32/process_source_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/system_process_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/native_program_rules_win32.cpp)
else()
  # XCB for the window list: its errors are values, where Xlib's end the process.
  find_package(X11 REQUIRED)
  if(NOT X11_xcb_FOUND)
    message(FATAL_ERROR "libxcb headers not found: install libx11-dev (it brings libxcb1-dev)")
  endif()
  target_sources(playtally_system PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/process_source_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/native_program_rules_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/wine_program_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/x11_window_owners.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/wayland_window_owners.cpp)
  target_link_libraries(playtally_system PRIVATE X11::xcb)
endif()
