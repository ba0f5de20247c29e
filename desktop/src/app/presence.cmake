# Time away: the input and lock sources the tracker reads while "Don't count time away" is on.
add_library(playtally_presence STATIC
  ${CMAKE_CURRENT_LIST_DIR}/presence_source.cpp)
target_include_directories(playtally_presence PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
target_link_libraries(playtally_presence PUBLIC playtally_state)

if(PLAYTALLY_OS STREQUAL "win32")
  target_sources(playtally_presence PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32/presence_win32.cpp)
endif()
if(PLAYTALLY_OS STREQUAL "linux")
  find_package(X11 REQUIRED)
  if(NOT X11_Xss_FOUND)
    message(FATAL_ERROR "libXss headers not found: install libxss-dev")
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PLAYTALLY_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  target_sources(playtally_presence PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/input_idle_x11.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/input_idle_dbus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/controllers_evdev.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/screen_lock_dbus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/presence_linux.cpp)
  target_link_libraries(playtally_presence PRIVATE playtally_platform X11::X11 X11::Xss
                        PkgConfig::PLAYTALLY_GIO)
endif()
