# Start at login: the rules, the Run-key entry and the XDG autostart entry (both portable, so
# both are tested on both builds), and the wiring to this machine.
target_sources(playtally_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_at_login_xdg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${PLAYTALLY_OS}/start_at_login_${PLAYTALLY_OS}.cpp)
