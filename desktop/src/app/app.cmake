# The app: the app-wide record, the tracker loop, the status, the commands and the tray menu.
add_library(playtally_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disconnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_turns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token_recovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracker_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_away_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/work_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${PLAYTALLY_OS}/priority_${PLAYTALLY_OS}.cpp)
target_include_directories(playtally_app PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
# The start line in the log names the version.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/app.cpp PROPERTIES
  COMPILE_DEFINITIONS "PLAYTALLY_VERSION=\"${PROJECT_VERSION}\"")
target_link_libraries(playtally_app
  PUBLIC playtally_shell_api playtally_pairing_app playtally_presence playtally_pairing playtally_api playtally_system
         playtally_state playtally_text playtally_ui_assets
  PRIVATE nlohmann_json_headers)

# The program itself needs a shell for this OS.
if(TARGET playtally_shell)
  add_executable(playtally-desktop ${CMAKE_CURRENT_LIST_DIR}/app_main.cpp)
  target_link_libraries(playtally-desktop PRIVATE playtally_app playtally_shell)
  if(WIN32)
    set_target_properties(playtally-desktop PROPERTIES WIN32_EXECUTABLE ON)
    playtally_report_size(playtally-desktop)
  endif()
  # The same program for the time-away test, away after 20 s without input in place of 15 min.
  if(PLAYTALLY_BUILD_TESTS AND PLAYTALLY_OS STREQUAL "linux")
    add_executable(playtally-desktop-short-away ${CMAKE_CURRENT_LIST_DIR}/app_main.cpp)
    target_link_libraries(playtally-desktop-short-away PRIVATE playtally_app playtally_shell)
    target_compile_definitions(playtally-desktop-short-away PRIVATE
      PLAYTALLY_TEST_AWAY_AFTER_MS=20000)
  endif()
endif()

if(PLAYTALLY_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/desktop/tests/app ${CMAKE_CURRENT_BINARY_DIR}/app_tests)
endif()

# The whole program against the service stand-in: needs a build pointed at the stand-in's port
# and trusting its certificate folder, as the linux preset is.
if(PLAYTALLY_BUILD_TESTS AND PLAYTALLY_END_TO_END AND TARGET playtally-desktop
   AND TARGET playtally-service-stand-in)
  string(REGEX MATCH "[0-9]+$" _port "${PLAYTALLY_BASE_URL}")
  get_filename_component(_cert_dir "${PLAYTALLY_EXTRA_CA_FILE}" DIRECTORY)
  # Each run on a display, a session bus and a loopback of its own: its screenshots show only
  # its window while other tests run, and its stand-in has the program's fixed port to itself.
  function(playtally_add_linux_e2e name script timeout)
    add_test(NAME ${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/lib/own-loopback.sh
              xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --
              bash ${PROJECT_SOURCE_DIR}/scripts/${script} ${ARGN})
    # Started first: they mostly wait for the tracker while the other tests run beside them.
    set_tests_properties(${name} PROPERTIES LABELS "e2e;linux" TIMEOUT ${timeout} COST 1000)
  endfunction()
  set(_stand_in $<TARGET_FILE:playtally-service-stand-in> ${_cert_dir} ${_port})
  playtally_add_linux_e2e(end_to_end_linux e2e-linux.sh 400
    $<TARGET_FILE:playtally-desktop> ${_stand_in} ${CMAKE_BINARY_DIR}/screenshots)
  # Time away, with the program's test build that is away after 20 s.
  playtally_add_linux_e2e(end_to_end_linux_away e2e-linux-away.sh 600
    $<TARGET_FILE:playtally-desktop-short-away> ${_stand_in} ${CMAKE_BINARY_DIR}/screenshots)
  # As a Wayland client only, of a weston nested in the display (which gives weston a seat that
  # the test's keys reach).
  playtally_add_linux_e2e(end_to_end_linux_wayland e2e-linux-wayland.sh 240
    $<TARGET_FILE:playtally-desktop> ${_stand_in})
  # The program's wall clock set back an hour while a game plays (libfaketime).
  playtally_add_linux_e2e(end_to_end_linux_clock e2e-linux-clock.sh 400
    $<TARGET_FILE:playtally-desktop> ${_stand_in})
  # The tray watcher the Wayland run registers with, held to the documented interface.
  add_test(NAME status_notifier_watcher
    COMMAND dbus-run-session -- /usr/bin/python3
            ${PROJECT_SOURCE_DIR}/scripts/lib/test_status_notifier_watcher.py)
  set_tests_properties(status_notifier_watcher PROPERTIES LABELS "linux" TIMEOUT 30)
endif()

# The Windows program under Wine, against a host copy of the stand-in.
if(PLAYTALLY_BUILD_TESTS AND PLAYTALLY_END_TO_END AND TARGET playtally-desktop
   AND TARGET playtally_stand_in_host AND PLAYTALLY_OS STREQUAL "win32")
  add_subdirectory(${PROJECT_SOURCE_DIR}/desktop/tests/e2e ${CMAKE_CURRENT_BINARY_DIR}/e2e_tests)
endif()
